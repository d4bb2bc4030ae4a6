/*
 * Checks the history kept beside the result list, run through the real import against a database
 * in a folder of its own. The fixture attaches the history step to the data module, so a download
 * writes list and history together and leaves a tally of new and known results. On top of that the
 * tests cover what makes two results the same, rollback, removal, periods, the patient row and the
 * shorter pass used for readings.
 */
#include "HistoryStore.h"
#include "CaseName.h"
#include "DataModule.h"
#include "HistoryReading.h"
#include "PersonStore.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <array>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Results told apart by their test day: `first` up to `first + count - 1`
// of May 2013 and on into June.
TFakeRecordQueue Days(int first, int count, const QByteArray& sn = "SN: A1234",
                      const QByteArray& time = "14:05") {
    TFakeRecordQueue queue;
    for (int i = first; i < first + count; ++i) {
        // Day 1 is 1 May and day 32 is 1 June. The remaining fields come from TypicalRecord, so
        // two calls with the same arguments give the same results again, which is what the tests
        // for known results build on.
        const QDate day = QDate(2013, 5, 1).addDays(i - 1);
        TImportRecord r =
            TypicalRecord(day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1(), time);
        r.SNLine = sn;
        queue.Push(r);
    }
    return queue;
}

class HistoryStoreTest : public testing::Test {
protected:
    // The step fills Tally while a batch is written. Attaching it in the constructor body is late
    // enough, as the members, Tally included, exist by then.
    HistoryStoreTest() { Dm.AfterBatchWritten = HistoryBatchStep(Tally); }

    // One download: the list is emptied first, as Download does.
    THistoryTally Download(TFakeRecordQueue queue) {
        // Cleared first so that the returned numbers belong to this download alone.
        Tally = {};
        StoreAsDownload(Dm, std::move(queue));
        return Tally;
    }
    // Unlike Download, this leaves the rows already in the list where they are and adds to them.
    THistoryTally Import(TFakeRecordQueue queue) {
        Tally = {};
        StoreAsDownload(Dm, std::move(queue), false);
        return Tally;
    }
    qint64 Count(const QString& table) {
        TSqlStatement s = Dm.adoConn.Prepare(QStringLiteral("SELECT count(*) FROM %1").arg(table));
        return s.Step() ? s.ColumnInteger(0) : -1;
    }
    // The empty period sets no bounds. Rows come newest test first, so index 0 is the latest day;
    // several tests below pick rows by that position.
    std::vector<THistoryRecord> All(bool withRemoved = false) {
        return THistoryStore(Dm.adoConn).Records({}, withRemoved);
    }

    // Members are built in this order and destroyed in reverse, so the folder is there before the
    // data module opens its database and goes only after it.
    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
    THistoryTally Tally;
};

TEST_F(HistoryStoreTest, KeepsEachResultOnceAcrossDownloads) {
    THistoryTally first = Download(Days(1, 20));
    EXPECT_EQ(first.New, 20);
    EXPECT_EQ(first.Known, 0);
    THistoryTally again = Download(Days(1, 20));
    EXPECT_EQ(again.New, 0);
    EXPECT_EQ(again.Known, 20);
    THistoryTally more = Download(Days(1, 25));
    EXPECT_EQ(more.New, 5);
    EXPECT_EQ(more.Known, 20);
    // The list was emptied before each download and holds just the last 25. The history was never
    // emptied, so its 25 show that repeated results were not stored twice.
    EXPECT_EQ(Count(QStringLiteral("Result_Log")), 25);
    EXPECT_EQ(Count(QStringLiteral("Result_Log_His")), 25);
}

struct TSameCase {
    const char* Name;
    QByteArray SN;
    QByteArray Time;
};

// The fixture is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SameResultTest : public HistoryStoreTest, public testing::WithParamInterface<TSameCase> {};

// Empty parts need cases of their own: in SQL a comparison of NULL with NULL is not true, so a
// match that met NULL in an empty part would store the result again on every download.
TEST_P(SameResultTest, IsRecognisedWithEmptyParts) {
    const TSameCase& c = GetParam();
    EXPECT_EQ(Download(Days(1, 3, c.SN, c.Time)).New, 3);
    EXPECT_EQ(Download(Days(1, 3, c.SN, c.Time)).New, 0);
    EXPECT_EQ(Count(QStringLiteral("Result_Log_His")), 3);
}

INSTANTIATE_TEST_SUITE_P(Parts, SameResultTest,
                         testing::Values(TSameCase{"Typical", "SN: A1234", "14:05"},
                                         TSameCase{"EmptySerial", "", "14:05"},
                                         TSameCase{"EmptyTime", "SN: A1234", ""},
                                         TSameCase{"BothEmpty", "", ""}),
                         TCaseName());

TEST_F(HistoryStoreTest, AnotherMeterTimeOrLineIsAnotherResult) {
    Download(Days(1, 1));
    TFakeRecordQueue others;
    TImportRecord base = TypicalRecord();
    // The same day as the result stored above. Each record starts again from this base and alters
    // one part, so each of the five must be new through that part alone.
    base.DateStr = "2013-05-01";
    TImportRecord r = base;
    r.SNLine = "SN: B9";
    others.Push(r);
    r = base;
    r.TimeStr = "14:06";
    others.Push(r);
    r = base;
    r.CholesterolLine = "Cholesterol: 5.3 mmol/L";
    others.Push(r);
    r = base;
    r.ControlLine = "Control: 4.9 mmol/L";
    others.Push(r);
    r = base;
    r.MeterTypeLine = "Meter Type: TELVO-C2";
    others.Push(r);
    EXPECT_EQ(Download(others).New, 5);
}

TEST_F(HistoryStoreTest, NewRowsGetNumbersOfTheirOwnAndKeepTheirFirstDownload) {
    Download(Days(1, 2));
    const std::vector<THistoryRecord> before = All();
    // Moves the list's numbers far from those in the history, so a history number taken from or
    // matched by the list's would show up below.
    Dm.adoConn.Execute(QStringLiteral("UPDATE Result_Log SET fID = fID + 1000"));
    Download(Days(1, 3));
    const std::vector<THistoryRecord> after = All();
    ASSERT_EQ(after.size(), 3u);
    // Newest test first; the two known ones kept number and download time.
    EXPECT_EQ(after[1].Id, before[0].Id);
    EXPECT_EQ(after[1].Downloaded, before[0].Downloaded);
    EXPECT_EQ(after[2].Id, before[1].Id);
    EXPECT_GT(after[0].Id, std::max(before[0].Id, before[1].Id));
    EXPECT_EQ(after[0].Key, after[0].Id);
    EXPECT_EQ(after[0].SerialNumber, QStringLiteral("A1234"));
    EXPECT_EQ(after[0].CholesterolLine, QStringLiteral("Cholesterol: 5.2 mmol/L"));
    EXPECT_EQ(after[0].Cholesterol, 5.2);
    EXPECT_EQ(after[0].TimeText, QStringLiteral("14:05"));
}

TEST_F(HistoryStoreTest, AFailingStepLeavesListAndHistoryAsTheyWere) {
    Download(Days(1, 2));
    // Replaces the fixture's step. It writes the history rows first and throws afterwards, so
    // there is something in both tables to roll back.
    Dm.AfterBatchWritten = [this](TSqlConnection& c, const std::vector<qint64>& keys) {
        WriteHistoryBatch(c, keys);
        throw std::runtime_error("disk gone");
    };
    // Import and not Download, because the two earlier rows must still be in the list for its
    // count to prove anything. Had the batch stayed, the counts would be 6.
    EXPECT_ANY_THROW(Import(Days(3, 4)));
    EXPECT_EQ(Count(QStringLiteral("Result_Log")), 2);
    EXPECT_EQ(Count(QStringLiteral("Result_Log_His")), 2);
}

TEST_F(HistoryStoreTest, ARemovedResultStaysRemovedUntilRestored) {
    Download(Days(1, 3));
    THistoryStore store(Dm.adoConn);
    const qint64 key = All()[0].Key;
    // The return value counts the rows whose state changed, so removing the same key again gives
    // 0.
    EXPECT_EQ(store.SetRemoved({key}, true), 1);
    EXPECT_EQ(store.SetRemoved({key}, true), 0);
    // The download brings the removed result once more. It has to be recognised as known, and must
    // neither add a second row nor bring the removed one back.
    const THistoryTally again = Download(Days(1, 3));
    EXPECT_EQ(again.New, 0);
    EXPECT_EQ(All().size(), 2u);
    const std::vector<THistoryRecord> shown = All(true);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].Removed);
    EXPECT_EQ(store.SetRemoved({key}, false), 1);
    EXPECT_EQ(All().size(), 3u);
}

// An unset end leaves the period open on that side, and a set end belongs to the period. A start
// after the end gives an empty list, not an error.
struct TPeriodCase {
    const char* Name;
    std::optional<QDate> From;
    std::optional<QDate> To;
    std::vector<int> Days; // of May 2013, newest first
};

class PeriodTest : public HistoryStoreTest, public testing::WithParamInterface<TPeriodCase> {};

TEST_P(PeriodTest, ListsTheDaysInItNewestFirst) {
    const TPeriodCase& c = GetParam();
    Download(Days(1, 5));
    std::vector<int> days;
    for (const THistoryRecord& r : THistoryStore(Dm.adoConn).Records({c.From, c.To}, false)) {
        TDateTimeParts parts;
        ASSERT_TRUE(TryDecodeDateTime(r.TestDateTime, parts));
        days.push_back(parts.Day);
    }
    EXPECT_EQ(days, c.Days);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, PeriodTest,
    testing::Values(TPeriodCase{"All", std::nullopt, std::nullopt, {5, 4, 3, 2, 1}},
                    TPeriodCase{
                        "BothEndsIncluded", QDate(2013, 5, 2), QDate(2013, 5, 4), {4, 3, 2}},
                    TPeriodCase{"FromOnly", QDate(2013, 5, 4), std::nullopt, {5, 4}},
                    TPeriodCase{"ToOnly", std::nullopt, QDate(2013, 5, 1), {1}},
                    TPeriodCase{"OneDay", QDate(2013, 5, 3), QDate(2013, 5, 3), {3}},
                    TPeriodCase{"FromAfterTo", QDate(2013, 5, 4), QDate(2013, 5, 2), {}},
                    TPeriodCase{"Outside", QDate(2014, 1, 1), std::nullopt, {}}),
    TCaseName());

TEST_F(HistoryStoreTest, PatientRowIsWrittenReadAndNotedByEachDownload) {
    THistoryStore store(Dm.adoConn);
    // With no row stored yet, reading gives a blank patient rather than failing.
    EXPECT_EQ(store.ReadPatient().Name, QString());
    TPatient patient;
    patient.Name = QStringLiteral("Łucja Ñúñez 李小龙 🙂");
    patient.BirthDate = QDate(1961, 2, 28);
    patient.TargetLow = 3.5;
    patient.TargetHigh = 5.2;
    patient.TargetUnit = QStringLiteral("mmol/L");
    store.WritePatient(patient);
    // The second write must go into the same row and must also clear a value: an upper target that
    // was reset may not survive from the first write.
    patient.TargetHigh.reset();
    patient.TargetUnit = QStringLiteral("mg/dL");
    store.WritePatient(patient);
    EXPECT_EQ(Count(QStringLiteral("Patient_info")), 1);
    TPatient read = store.ReadPatient();
    EXPECT_EQ(read.Name, patient.Name);
    EXPECT_EQ(read.BirthDate, patient.BirthDate);
    EXPECT_EQ(read.TargetLow, 3.5);
    EXPECT_FALSE(read.TargetHigh.has_value());
    EXPECT_EQ(read.TargetUnit, QStringLiteral("mg/dL"));
    EXPECT_FALSE(read.LastTransferDate.has_value());

    // A download is noted on the person who owns the meter.
    read.Meters = {QStringLiteral("A1234")};
    TPersonStore(Dm.adoConn).Save(read);
    const TDateTime before = Now();
    Download(Days(1, 2));
    read = store.ReadPatient();
    ASSERT_TRUE(read.LastTransferDate.has_value());
    // Times count in days, so 1.0 / 86400 is one second. The allowance lets a moment stored
    // without its fraction of a second pass.
    EXPECT_GE(*read.LastTransferDate, before - 1.0 / 86400);
    EXPECT_EQ(read.LastTransferMeter, QStringLiteral("TELVO"));
    EXPECT_EQ(read.Name, patient.Name);
}

TEST_F(HistoryStoreTest, ADownloadMakesNoPersonAndItsResultsAreNobodysWhenThereIsNone) {
    // With no person on file the result is still stored, under the number for results not
    // assigned, and no patient row appears as a side effect.
    EXPECT_EQ(Download(Days(1, 1)).NotAssigned, 1);
    EXPECT_EQ(Count(QStringLiteral("Patient_info")), 0);
    EXPECT_EQ(All().front().PersonId, NotAssignedPatientID);
}

} // namespace

// The pass the figures and the chart read hands over the period's rows in
// the full pass's order with the same key, moment and readings.
TEST_F(HistoryStoreTest, TheReadingsPassGivesTheFullPassReadings) {
    const std::array<QByteArray, 5> lines = {"Cholesterol: 5.2 mmol/L", "Cholesterol: HI mg/dL",
                                             "Cholesterol: <2.6 mmol/L", "NA",
                                             "Cholesterol: 212 mg/dL"};
    TFakeRecordQueue queue;
    // The lines rotate by day % 5, so day 1 takes the HI line and day 5 the first one. Days 3, 6,
    // 9 and 12 have no control line, so the passes are also compared where that reading is
    // missing.
    for (int day = 1; day <= 12; ++day) {
        TImportRecord r =
            TypicalRecord(QDate(2013, 5, day).toString(QStringLiteral("yyyy-MM-dd")).toLatin1(),
                          "09:3" + QByteArray::number(day % 10), lines[day % lines.size()]);
        if (day % 3 == 0)
            r.ControlLine.clear();
        queue.Push(r);
    }
    Download(std::move(queue));
    THistoryStore store(Dm.adoConn);
    ASSERT_EQ(store.SetRemoved({All()[3].Key}, true), 1); // 9 May
    // 3 to 10 May are eight days; without the removed 9 May seven rows are left.
    const THistoryFilter filter{{QDate(2013, 5, 3), QDate(2013, 5, 10)}, false};
    std::vector<THistoryRecord> full;
    std::vector<THistoryRecord> lean;
    // Both callbacks return true to let the pass run on to its end. Given true as its second
    // argument, the full pass runs oldest first, which the last check confirms.
    store.ForEach(filter, true, [&](const THistoryRecord& r) {
        full.push_back(r);
        return true;
    });
    store.ForEachReading(filter, [&](const THistoryRecord& r) {
        lean.push_back(r);
        return true;
    });
    // The sizes are settled before the loop, which uses one index for both lists.
    ASSERT_EQ(lean.size(), 7u);
    ASSERT_EQ(lean.size(), full.size());
    for (std::size_t i = 0; i < lean.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lean[i].Key, full[i].Key);
        EXPECT_EQ(lean[i].TestDateTime, full[i].TestDateTime);
        // Compares the readings derived from the rows and not the rows themselves, so the shorter
        // pass may leave other columns unfilled.
        for (const auto& [a, b] :
             {std::pair{CholesterolReading(lean[i]), CholesterolReading(full[i])},
              std::pair{ControlReading(lean[i]), ControlReading(full[i])}}) {
            EXPECT_EQ(a.Line, b.Line);
            EXPECT_EQ(a.Value, b.Value);
            EXPECT_EQ(a.Unit, b.Unit);
            EXPECT_EQ(a.Flag, b.Flag);
        }
    }
    EXPECT_LT(full.front().TestDateTime, full.back().TestDateTime);
}
