/*
 * Checks that a batch cut off by the death of its process leaves the list and the history in step.
 * The test stores a few rows itself, closes the database, and lets a child process write a large
 * batch into the same folder. Depending on the mode it kills the child midway or lets it finish,
 * then reopens the database and counts both tables.
 */
#include "DataModule.h"
#include "HistoryStore.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

constexpr int BatchRows = 2000;
constexpr int StoredBefore = 3;
// Limits each single wait on the child, not the whole test.
constexpr int ChildTimeoutMs = 60000;

struct TKillCase {
    const char* Mode;
    int RowsAfter;
};

class HistoryKillTest : public testing::TestWithParam<TKillCase> {};

// Gives -1 when the query yields no row, which no expected count can equal.
qint64 Count(TSqlConnection& c, const QString& sql) {
    TSqlStatement s = c.Prepare(sql);
    return s.Step() ? s.ColumnInteger(0) : -1;
}

TEST_P(HistoryKillTest, ListAndHistoryHoldTheWholeBatchOrNoneOfIt) {
    const TKillCase& c = GetParam();
    TStoreFolder folder;
    {
        // The block ends before the child starts, so this process no longer has the database open
        // while the child writes.
        TScriptedDialogService dialogs;
        TDM dm;
        THistoryTally tally;
        TFakeRecordQueue queue;
        for (int i = 0; i < StoredBefore; ++i)
            queue.Push(TypicalRecord("2012-01-0" + QByteArray::number(i + 1)));
        TRecordQueueSource<TFakeRecordQueue> source(queue);
        int count = 0;
        dm.AfterBatchWritten = HistoryBatchStep(tally);
        ImportRecords(source, dm.qryCheckDataEntry, count, nullptr, [&] { dm.WriteResults(); });
    }

    QProcess child;
    child.start(BuildDir() + QStringLiteral("/tests/history/history-batch-child"),
                {folder.App.Dir(), QString::number(BatchRows), QString::fromLatin1(c.Mode)});
    ASSERT_TRUE(child.waitForStarted(ChildTimeoutMs));
    if (QLatin1String(c.Mode) != QLatin1String("finish")) {
        // Output is gathered over several reads because "midway" may arrive in pieces.
        QByteArray out;
        while (!out.contains("midway") && child.waitForReadyRead(ChildTimeoutMs))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.contains("midway")) << child.readAllStandardError().toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForFinished(ChildTimeoutMs));
        // A child that had ended by itself before the kill would report a normal exit, and the
        // test would prove nothing.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    } else {
        ASSERT_TRUE(child.waitForFinished(ChildTimeoutMs));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    }

    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.adoConn.Connected());
    TSqlStatement check = dm.adoConn.Prepare(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.ColumnText(0), QStringLiteral("ok"));
    check.Finalize();
    EXPECT_EQ(Count(dm.adoConn, QStringLiteral("SELECT count(*) FROM Result_Log")), c.RowsAfter);
    EXPECT_EQ(Count(dm.adoConn, QStringLiteral("SELECT count(*) FROM Result_Log_His")),
              c.RowsAfter);
}

// Both interrupted modes expect the 3 earlier rows; the finished one expects 3 + 2000 = 2003.
INSTANTIATE_TEST_SUITE_P(Batch, HistoryKillTest,
                         testing::Values(TKillCase{"list", StoredBefore},
                                         TKillCase{"history", StoredBefore},
                                         TKillCase{"finish", StoredBefore + BatchRows}),
                         [](const testing::TestParamInfo<TKillCase>& info) {
                             return std::string(info.param.Mode);
                         });

} // namespace
