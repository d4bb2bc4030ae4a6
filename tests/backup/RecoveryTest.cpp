// Results taken back from a transfer log go into the history the way a
// download's do, only where the history lacks them, and never into the list.
#include "BackupTestSupport.h"
#include "DatabasePassword.h"
#include "LogRecovery.h"
#include "SqlConnection.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The store is not filled here, so the history starts empty and the counts in the tests are what
// the tests themselves put in.
class Recovery : public testing::Test {
protected:
    void SetUp() override {
        Connection.Open(Folder.DatabasePath(), DatabasePassword(Folder.DataFolder()).toUtf8());
    }
    // A query without a row gives -1, which no COUNT can return.
    qint64 Count(const QString& sql) {
        TSqlStatement s = Connection.Prepare(sql);
        return s.Step() ? s.ColumnInteger(0) : -1;
    }
    // Every reading claims one unreadable block of its own, so a tally's Unreadable starts from 1
    // before any record is looked at.
    TRecoveryTally Recover(const std::vector<TImportRecord>& records) {
        return RecoverRecords(Connection, TLogReading{records, 1});
    }
    // Declared before the connection, so it is destroyed after it and the database is closed
    // before its folder goes.
    TStoreFolder Folder;
    TSqlConnection Connection;
};

TEST_F(Recovery, AddsWhatTheHistoryLacksAndLeavesTheListAndTheTransferAsTheyWere) {
    Connection.Execute(QStringLiteral("INSERT INTO Result_Log (fPatientID, fMeterType) VALUES "
                                      "(-1000, 'in the list')"));
    const TImportRecord a = TypicalRecord("2013-05-07", "14:05");
    const TImportRecord b = TypicalRecord("2013-05-08", "09:30");
    const TImportRecord c = TypicalRecord("2013-05-09", "07:00", "Cholesterol: HI mmol/L");
    const TImportRecord undated = TypicalRecord("20x3-05-09");

    TRecoveryTally tally = Recover({a, b});
    EXPECT_EQ(tally.Recovered, 2);
    EXPECT_EQ(tally.Known, 0);
    EXPECT_EQ(tally.Unreadable, 1);

    // Lost behind the program's back.
    Connection.Execute(QStringLiteral("DELETE FROM Result_Log_His WHERE fTime_String = '14:05'"));
    // Five records, traced: a was deleted and is recovered, b is known, the first c is recovered,
    // the second c is known by then, and the undated one joins the log's own unreadable block.
    // That makes 2, 2 and 2.
    tally = Recover({a, b, c, c, undated});
    EXPECT_EQ(tally.Recovered, 2);
    EXPECT_EQ(tally.Known, 2);
    EXPECT_EQ(tally.Unreadable, 2); // the log's own, and the record without a date
    EXPECT_EQ(RecoveryText(tally),
              QStringLiteral("2 results recovered, 2 already in the history, 2 blocks unreadable"));

    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His")), 3);
    // Only a and b carry the number 5.2; the third row is c, whose reading is the text HI.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fMeterType = "
                                   "'TELVO' AND fSN = 'A1234' AND fTELVO_v = 5.2")),
              2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Result_Log")), 1);
    // A recovery is no transfer: the patient row is not touched.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Patient_info")), 0);

    tally = Recover({a, b, c});
    EXPECT_EQ(tally.Recovered, 0);
    EXPECT_EQ(tally.Known, 3);
}

// The row is still there and only flagged, so it counts as known. A row that was deleted, as in
// the test above, is recovered.
TEST_F(Recovery, AResultRemovedFromTheHistoryStaysRemoved) {
    const TImportRecord a = TypicalRecord();
    Recover({a});
    Connection.Execute(QStringLiteral("UPDATE Result_Log_His SET fRemoved = 1"));
    const TRecoveryTally tally = Recover({a});
    EXPECT_EQ(tally.Recovered, 0);
    EXPECT_EQ(tally.Known, 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT SUM(fRemoved) FROM Result_Log_His")), 1);
}

// The trigger makes SQLite abort the insert, so the failure arises inside the write itself. The
// error must reach the caller, and neither table may keep a row.
TEST_F(Recovery, AFailedWriteLeavesTheHistoryAsItWas) {
    Connection.Execute(
        QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON Result_Log_His BEGIN SELECT "
                       "RAISE(ABORT, 'disk says no'); END"));
    EXPECT_ANY_THROW(Recover({TypicalRecord()}));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Result_Log")), 0);
}

} // namespace
