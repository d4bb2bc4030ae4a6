/*
 * Checks that a batch import survives the death of its process as a whole or not at all. Each case
 * stores a few rows here, closes the data module, and has a child process import a large batch
 * into the same folder, either killed midway or left to finish. A new data module then opens the
 * database. SQLite rolls back a leftover journal at the first read, so the integrity check and the
 * row counts must come after that reopening.
 */
#include "DataModule.h"
#include "RecordImport.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

constexpr int BatchRows = 2000;
constexpr int StoredBefore = 3;
constexpr int ChildTimeoutMs = 60000;

// Mode is handed to the child and also becomes the test's name suffix, so it has to be a valid
// gtest name. RowsAfter includes the rows stored beforehand: 3 after "stop", 3 + 2000 = 2003 after
// "finish".
struct TKillCase {
    const char* Mode;
    int RowsAfter;
};

class BatchKillTest : public testing::TestWithParam<TKillCase> {};

TEST_P(BatchKillTest, TheDatabaseHoldsTheWholeBatchOrNoneOfIt) {
    const TKillCase& c = GetParam();
    TStoreFolder folder;
    {
        // This inner scope destroys the data module before the child starts, since an open one
        // keeps the database locked.
        TScriptedDialogService dialogs;
        TDM dm;
        TFakeRecordQueue queue;
        for (int i = 0; i < StoredBefore; ++i)
            queue.Push(TypicalRecord());
        TRecordQueueSource<TFakeRecordQueue> source(queue);
        int count = 0;
        ImportRecords(source, dm.qryCheckDataEntry, count, nullptr);
    }

    QProcess child;
    child.start(BuildDir() + QStringLiteral("/tests/store/store-batch-child"),
                {folder.App.Dir(), QString::number(BatchRows), QString::fromLatin1(c.Mode)});
    ASSERT_TRUE(child.waitForStarted(ChildTimeoutMs));
    if (QLatin1String(c.Mode) == QLatin1String("stop")) {
        // Output may arrive in pieces, so it is gathered until the word is complete. The wait
        // gives false on a timeout or when the child ends, which leaves the loop and fails the
        // assertion.
        QByteArray out;
        while (!out.contains("midway") && child.waitForReadyRead(ChildTimeoutMs))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.contains("midway")) << child.readAllStandardError().toStdString();
        // Killed inside the write transaction: its journal lies beside the
        // database.
        EXPECT_TRUE(QFileInfo::exists(folder.DatabasePath() + QStringLiteral("-journal")));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(ChildTimeoutMs));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    } else {
        ASSERT_TRUE(child.waitForFinished(ChildTimeoutMs));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.readAllStandardOutput().trimmed(),
                  QByteArray("done ") + QByteArray::number(BatchRows));
    }

    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.adoConn.Connected());
    TSqlStatement check = dm.adoConn.Prepare(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.ColumnText(0), QStringLiteral("ok"));
    check.Finalize();
    TSqlStatement count = dm.adoConn.Prepare(QStringLiteral("SELECT count(*) FROM Result_Log"));
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.ColumnInteger(0), c.RowsAfter);
    EXPECT_EQ(dm.qryCheckDataEntry.RecordCount(), c.RowsAfter);
}

INSTANTIATE_TEST_SUITE_P(Batch, BatchKillTest,
                         testing::Values(TKillCase{"stop", StoredBefore},
                                         TKillCase{"finish", StoredBefore + BatchRows}),
                         [](const testing::TestParamInfo<TKillCase>& info) {
                             return std::string(info.param.Mode);
                         });

} // namespace
