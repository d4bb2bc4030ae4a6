#include "DataModule.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "Exception.h"
#include "FaultSupport.h"
#include "NumberedRecords.h"
#include "RecordImport.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "TempAppFolder.h"

#include <QFile>
#include <QList>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int StoredRows = 5;
constexpr int NewRows = 400;
constexpr int SmallDiskKiB = 1024;

QString DataFolder(const TTempAppFolder& app) {
    return app.Path(QStringLiteral("VEXADATA/Data"));
}

void CreateDatabase(const TTempAppFolder& app) {
    InitAppPaths();
    CreateResultDatabase(TDM::DatabaseFilePath(), DatabasePassword(DataFolder(app)));
}

void Import(TDM& dm, int first, int count) {
    TNumberedRecords records(first, count);
    int received = 0;
    ImportRecords(records, dm.qryCheckDataEntry, received, nullptr);
}

// Checks the database is sound; returns the stored serial numbers, sorted.
QStringList StoredSerials(TSqlConnection& c) {
    TSqlStatement check = c.Prepare(QStringLiteral("PRAGMA integrity_check"));
    EXPECT_TRUE(check.Step());
    EXPECT_EQ(check.ColumnText(0), QStringLiteral("ok"));
    check.Finalize();
    QStringList serials;
    TSqlStatement rows = c.Prepare(QStringLiteral("SELECT fSN FROM Result_Log ORDER BY fSN"));
    while (rows.Step())
        serials.append(rows.ColumnText(0));
    return serials;
}

// The same on a connection of its own.
QStringList StoredSerials(const TTempAppFolder& app) {
    TSqlConnection c;
    c.Open(TDM::DatabaseFilePath(), DatabasePassword(DataFolder(app)).toUtf8());
    return StoredSerials(c);
}

QStringList Serials(int first, int count) {
    QStringList serials;
    for (int i = first; i < first + count; ++i)
        serials.append(QStringLiteral("TV") + QString::number(i));
    serials.sort();
    return serials;
}

// A database the process may not write: the stored rows still list, a new
// batch fails with the engine's reason and stays in the list unwritten,
// clearing fails, and the file holds what it held.
TEST(StoreFaultTest, AReadOnlyDatabaseLosesNothing) {
    TTempAppFolder app;
    CreateDatabase(app);
    {
        TScriptedDialogService dialogs;
        TDM dm;
        Import(dm, 0, StoredRows);
    }
    const QByteArray before = [&] {
        QFile f(TDM::DatabaseFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        TReadOnlyPath readOnly(TDM::DatabaseFilePath());
        if (!readOnly.Failure().isEmpty())
            GTEST_SKIP() << "cannot make the database read-only here: "
                         << readOnly.Failure().toStdString();
        TScriptedDialogService dialogs;
        // Said once, at start; the list still shows what is stored.
        dialogs.ExpectMatching(
            QStringLiteral("Error"),
            QStringLiteral("^The database cannot be written\\..*\\r\\n.*readonly"));
        TDM dm;
        ASSERT_TRUE(dm.adoConn.Connected());
        EXPECT_FALSE(dm.WriteRefusal.isEmpty());
        EXPECT_EQ(dm.qryCheckDataEntry.RecordCount(), StoredRows);

        try {
            Import(dm, StoredRows, NewRows);
            ADD_FAILURE() << "a batch was reported written to a read-only database";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("readonly"),
                                                             Qt::CaseInsensitive))
                << e.what();
        }
        EXPECT_EQ(dm.qryCheckDataEntry.RecordCount(), StoredRows + NewRows);
        EXPECT_EQ(dm.qryCheckDataEntry.PendingCount(), NewRows);

        dm.qryUpdate.SetSQL({QStringLiteral("Delete From result_Log")});
        EXPECT_ANY_THROW(dm.qryUpdate.ExecSQL());
    }
    QFile after(TDM::DatabaseFilePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(StoredSerials(app), Serials(0, StoredRows));
}

// The disk fills up under a batch: the batch is not written, what was
// stored stays sound, and once there is room again the same batch is
// written whole.
TEST(StoreFaultTest, AFullDiskKeepsTheStoredRowsAndTheBatch) {
    TTempAppFolder app;
    TSmallDisk disk(DataFolder(app), SmallDiskKiB);
    if (!disk.Failure().isEmpty())
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.Failure().toStdString();
    CreateDatabase(app);
    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.adoConn.Connected());
    Import(dm, 0, StoredRows);

    const QString filler = disk.Fill();
    EXPECT_ANY_THROW(Import(dm, StoredRows, NewRows));
    EXPECT_EQ(dm.qryCheckDataEntry.PendingCount(), NewRows);
    EXPECT_EQ(StoredSerials(dm.adoConn), Serials(0, StoredRows));

    ASSERT_TRUE(QFile::remove(filler));
    dm.qryCheckDataEntry.UpdateBatch();
    EXPECT_EQ(dm.qryCheckDataEntry.PendingCount(), 0);
    dm.DataModuleDestroy();
    EXPECT_EQ(StoredSerials(app), Serials(0, StoredRows + NewRows));
}

// The one way results reach the database: a replacement deletes the old
// results in the batch that writes the new ones, a step of a library above
// runs in the same transaction with the new keys, and a step that raises
// takes the whole batch back, the old results included.
TEST(StoreFaultTest, AReplacementAndTheWriteStepShareTheBatchTransaction) {
    TTempAppFolder app;
    CreateDatabase(app);
    TScriptedDialogService dialogs;
    TDM dm;
    Import(dm, 0, StoredRows);
    dm.BeginReplacingResults();
    EXPECT_EQ(dm.qryCheckDataEntry.RecordCount(), 0);

    std::vector<qint64> seen;
    bool refuse = true;
    dm.AfterBatchWritten = [&](TSqlConnection& c, const std::vector<qint64>& keys) {
        EXPECT_TRUE(c.InTransaction());
        seen = keys;
        if (refuse)
            throw Exception(QStringLiteral("refused"));
    };
    TNumberedRecords records(StoredRows, 2);
    int received = 0;
    EXPECT_ANY_THROW(ImportRecords(records, dm.qryCheckDataEntry, received, nullptr,
                                   [&] { dm.WriteResults(); }));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(dm.PendingResults(), 2);
    EXPECT_TRUE(dm.ReplacingResults());
    EXPECT_EQ(StoredSerials(dm.adoConn), Serials(0, StoredRows));

    refuse = false;
    dm.WriteResults();
    EXPECT_FALSE(dm.ReplacingResults());
    EXPECT_EQ(StoredSerials(dm.adoConn), Serials(StoredRows, 2));
    TSqlStatement keys =
        dm.adoConn.Prepare(QStringLiteral("SELECT fID FROM Result_Log ORDER BY fID"));
    for (const qint64 key : seen) {
        ASSERT_TRUE(keys.Step());
        EXPECT_EQ(keys.ColumnInteger(0), key);
    }
}

// A replacement that brings nothing gives the old results back to the list.
TEST(StoreFaultTest, AReplacementThatBringsNothingListsTheOldResultsAgain) {
    TTempAppFolder app;
    CreateDatabase(app);
    TScriptedDialogService dialogs;
    TDM dm;
    Import(dm, 0, StoredRows);
    dm.BeginReplacingResults();
    dm.WriteResults(); // nothing pending: nothing deleted either
    EXPECT_EQ(dm.qryCheckDataEntry.RecordCount(), 0);
    EXPECT_TRUE(dm.EndReplacingResults());
    EXPECT_EQ(dm.qryCheckDataEntry.RecordCount(), StoredRows);
    EXPECT_EQ(StoredSerials(dm.adoConn), Serials(0, StoredRows));
}

} // namespace
