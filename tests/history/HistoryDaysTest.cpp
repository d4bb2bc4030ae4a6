/*
 * Checks that the facts kept by day agree with the facts read straight from the rows, under a list
 * of filters and after changes to the table. The fixture fills a database, FromRows and FromDays
 * read it along the two paths, and ExpectSame compares them key by key. Changes leave marks in
 * History_Day_Stale that Refresh clears, so a test of the days themselves refreshes first. The
 * tests with a second connection pass a filled THistoryDayCache to the window through Adopt and
 * use its Reading number to see whether days were read again. The format test needs no database.
 */
#include "HistoryDays.h"
#include "CaseName.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "EngineHandle.h"
#include "HistoryFiguresMemo.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A history of every kind of row the figures meet: plain results in both
// units and odd numbers, flags, NA, damaged readings, control tests,
// removed rows, three persons and none, fasting or not, and dates the
// program did not write (NULL, text, a number, a blob, a date without
// milliseconds, one at midnight).
class HistoryDaysTest : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so a test may change or delete rows without the
    // next one seeing it. The rows go in by plain SQL, which leaves the days stale until something
    // refreshes them.
    void SetUp() override {
        // These are SQL literals, quotes included, so NULL, the number and the blob reach the
        // column as such. The second and third lie one millisecond apart but on different days.
        // The last is on the final day that a four-digit year can write: the text of the day after
        // it would sort before it.
        const char* dates[] = {"'2024-03-01 08:00:00.000'",
                               "'2024-03-01 23:59:59.999'",
                               "'2024-03-02 00:00:00.000'",
                               "'2024-03-05 12:30:00.000'",
                               "'2024-03-09 07:00:00.000'",
                               "'2024-03-31 18:00:00.000'",
                               "NULL",
                               "'not a date'",
                               "'2024-03-05'",
                               "'2024-03-05 09:00:00'",
                               "20240305",
                               "X'323032342D30332D3035'",
                               "'2024-03-05T10:00:00.000'",
                               "'9999-12-31 23:59:59.999'"};
        // Each entry fills four columns: text, value, unit and flag. Text and value need not
        // agree: the 0.1 entry stores 0.30000000000000004, which would show any rounding on the
        // way through the days.
        const char* readings[] = {
            "'Cholesterol: 5.17 mmol/L', 5.17, 'mmol/L', ''",
            "'Cholesterol: 212 mg/dL', 212, 'mg/dL', ''",
            "'Cholesterol: HI mg/dL', NULL, 'mg/dL', 'HI'",
            "'Cholesterol: LO', NULL, '', 'LO'",
            "'Cholesterol: <2.6 mmol/L', 2.6, 'mmol/L', '<'",
            "'Cholesterol: >400 mg/dL', 400, 'mg/dL', '>'",
            "'NA', NULL, 'NA', 'NA'",
            "'Cholesterol: 0.1 mmol/L', 0.30000000000000004, 'mmol/L', ''",
            "'Cholesterol: 5 furlongs', 5, 'furlongs', ''",
            "'', NULL, '', ''",
            "'Cholesterol: 7.005 mmol/L', 7.005, 'mmol/L', ''",
        };
        const char* controls[] = {"'', NULL, '', ''", "'Control: 4.4 mmol/L', 4.4, 'mmol/L', ''",
                                  "'Control: HI', NULL, '', 'HI'"};
        const char* persons[] = {"-1000", "1", "2", "NULL"};
        const char* fasting[] = {"NULL", "1", "0"};
        int key = 1;
        // One transaction holds the 14 times 11 inserts, 154 rows with keys 1 to 154. Without it
        // SQLite would commit each insert on its own.
        Dm.adoConn.BeginTransaction();
        // Key and i rise together, so (key + i) % 11 moves by two: 1, 3, 5, 7, 9, 0, 2, 4, 6, 8,
        // 10. As 11 is odd, each date meets each reading once. Key % 7 removes 22 of the 154 rows.
        // Control and fasting share key % 3 and so vary together. Later tests name rows by key, so
        // a new date or reading shifts what those keys hold.
        for (const char* date : dates)
            for (int i = 0; i < 11; ++i, ++key)
                Add(key, date, readings[(key + i) % 11], controls[key % 3], persons[key % 4],
                    fasting[key % 3], key % 7 == 0);
        Dm.adoConn.Commit();
    }

    // Puts the literals into the statement unquoted, with reading and control each standing for
    // four columns. QString::arg fills the lowest-numbered markers left, so the calls must stay in
    // this order: the key takes both %1, the five texts %2 to %6, the removed mark %7.
    void Add(int key, const char* date, const char* reading, const char* control,
             const char* person, const char* fasting, bool removed) {
        Dm.adoConn.Execute(
            QStringLiteral("INSERT INTO Result_Log_His (rowid, fID, fDate, fTELVO_s, fTELVO_v, "
                           "fTELVO_Unit, fTELVO_Flag, fControl_s, fControl_v, fControl_Unit, "
                           "fControl_Flag, fPatientID, fFasting, fRemoved) VALUES (%1, %1, %2, "
                           "%3, %4, %5, %6, %7)")
                .arg(key)
                .arg(QLatin1String(date), QLatin1String(reading), QLatin1String(control),
                     QLatin1String(person), QLatin1String(fasting))
                .arg(removed ? 1 : 0));
    }

    // The facts of the rows themselves and of the days, each ordered by key.
    std::vector<THistoryFacts> FromRows(const THistoryFilter& filter) {
        // The reference side of the comparisons: it goes through the records of the table and
        // turns each into facts with FactsOf, without using the days.
        std::vector<THistoryFacts> facts;
        THistoryStore(Dm.adoConn).ForEachReading(filter, [&](const THistoryRecord& r) {
            facts.push_back(FactsOf(r));
            return true;
        });
        return Sorted(facts);
    }
    // The side under test. Without a cache the call starts from nothing; with one, days read by an
    // earlier call can serve again, which is how the tests try a cache that has fallen behind.
    std::vector<THistoryFacts> FromDays(const THistoryFilter& filter,
                                        THistoryDayCache* cache = nullptr) {
        std::vector<THistoryFacts> facts;
        ForEachFacts(
            Dm.adoConn, filter,
            [&](const THistoryFacts& f) {
                facts.push_back(f);
                return true;
            },
            cache);
        return Sorted(facts);
    }
    // Rows and days may hand their facts over in different orders, so both are put in key order
    // before they are compared. Keys are rowids and therefore unique, which leaves just one
    // possible order.
    static std::vector<THistoryFacts> Sorted(std::vector<THistoryFacts> facts) {
        std::sort(facts.begin(), facts.end(),
                  [](const THistoryFacts& a, const THistoryFacts& b) { return a.Key < b.Key; });
        return facts;
    }
    static void ExpectSame(const std::vector<THistoryFacts>& days,
                           const std::vector<THistoryFacts>& rows) {
        // The sizes must match before the loop indexes both lists. A failed ASSERT leaves this
        // helper alone; the calling test goes on.
        ASSERT_EQ(days.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].Key);
            EXPECT_EQ(days[i].Key, rows[i].Key);
            // Compares the bits, not the numbers: a NaN would match the same NaN, and a difference
            // in the last digit would show.
            EXPECT_EQ(std::memcmp(&days[i].TestDateTime, &rows[i].TestDateTime, sizeof(double)), 0);
            for (const auto& [a, b] : {std::pair{days[i].Cholesterol, rows[i].Cholesterol},
                                       std::pair{days[i].Control, rows[i].Control}}) {
                EXPECT_EQ(a.Kind, b.Kind);
                EXPECT_EQ(a.Unit, b.Unit);
                EXPECT_EQ(a.Value, b.Value);
            }
        }
    }
    qint64 StaleDays() {
        TSqlStatement s =
            Dm.adoConn.Prepare(QStringLiteral("SELECT count(*) FROM History_Day_Stale"));
        // The -1 for a statement that gives no row fails both kinds of check made on this count,
        // equal to 0 and greater than 0.
        return s.Step() ? s.ColumnInteger(0) : -1;
    }

    // Members are destroyed in reverse order, so Dm goes first, while the folder that holds its
    // database still exists.
    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
};

// Name marks the failing filter in a trace and belongs to the parameter that names the test. gtest
// wants such names unique and made of letters, digits and underscores.
struct TFilterCase {
    const char* Name;
    THistoryFilter Filter;
};

// The fields are filled by position: period, removed rows too, person, fasting. A field put
// between them in THistoryFilter would shift the values here. NoDays starts after it ends, so no
// date can satisfy it. The tests of changes and of the second connection go through this list as
// well, so a filter added here is tried there too.
const TFilterCase FilterCases[] = {
    {"Everything", {}},
    {"WithRemoved", {{}, true}},
    {"OneDay", {{QDate(2024, 3, 5), QDate(2024, 3, 5)}}},
    {"FromOnly", {{QDate(2024, 3, 2), std::nullopt}}},
    {"ToOnly", {{std::nullopt, QDate(2024, 3, 1)}}},
    {"AMonth", {{QDate(2024, 3, 1), QDate(2024, 3, 31)}, true}},
    {"NoDays", {{QDate(2024, 3, 10), QDate(2024, 3, 1)}}},
    {"LastDayOfTheCalendar", {{QDate(9999, 12, 31), QDate(9999, 12, 31)}}},
    {"FirstPerson", {{}, false, 1}},
    {"NotAssigned", {{}, false, NotAssignedPatientID}},
    {"FastingInAMonth", {{QDate(2024, 3, 1), QDate(2024, 3, 31)}, false, std::nullopt, true}},
};

// Joins the filled history to a filter as parameter; each of the eleven filters runs against a
// database of its own.
class HistoryDaysFilterTest : public HistoryDaysTest,
                              public testing::WithParamInterface<TFilterCase> {};

// The days hand over exactly the rows, facts and all, that the filter
// selects from the history itself, whatever the date column holds.
TEST_P(HistoryDaysFilterTest, GiveWhatTheRowsGive) {
    // With no stale day left, the facts below can come from the days. Without this step the reader
    // might fall back to the rows, and the rows would be compared with themselves.
    ASSERT_TRUE(THistoryDays(Dm.adoConn).Refresh());
    EXPECT_EQ(StaleDays(), 0);
    const std::vector<THistoryFacts> rows = FromRows(GetParam().Filter);
    ExpectSame(FromDays(GetParam().Filter), rows);
    EXPECT_EQ(THistoryDays(Dm.adoConn).Count(GetParam().Filter), static_cast<qint64>(rows.size()));
    EXPECT_EQ(CountHistory(Dm.adoConn, GetParam().Filter), static_cast<qint64>(rows.size()));
}

INSTANTIATE_TEST_SUITE_P(Filters, HistoryDaysFilterTest, testing::ValuesIn(FilterCases),
                         TCaseName());

// Whoever changes the history, by whatever statement, the days follow, and
// so does a reader's cache of them: a removal, a reading changed, a row
// moved to another day, a row deleted, a new row, a person's results given
// to nobody.
TEST_F(HistoryDaysTest, FollowEveryChangeToTheHistory) {
    ASSERT_TRUE(THistoryDays(Dm.adoConn).Refresh());
    THistoryDayCache cache;
    // Fills the cache before the first change, so that each later round finds it out of date.
    FromDays({}, &cache);
    // The changes add up; none is undone. Moving a row concerns two places: row 3 leaves 1 March
    // and row 80 leaves the text that is no date, both for 20 March. Setting row 5 from not
    // fasting to fasting brings it into FastingInAMonth.
    const QString changes[] = {
        QStringLiteral("UPDATE Result_Log_His SET fRemoved = 1 WHERE rowid IN (1, 40, 100)"),
        QStringLiteral("UPDATE Result_Log_His SET fTELVO_v = 9.99, fTELVO_Flag = '' WHERE "
                       "rowid = 2"),
        QStringLiteral("UPDATE Result_Log_His SET fDate = '2024-03-20 10:00:00.000' WHERE "
                       "rowid IN (3, 80)"),
        QStringLiteral("DELETE FROM Result_Log_His WHERE rowid IN (4, 90)"),
        QStringLiteral("INSERT INTO Result_Log_His (rowid, fID, fDate, fTELVO_s, fTELVO_v, "
                       "fTELVO_Unit, fRemoved) VALUES (500, 500, '2024-03-21 10:00:00.000', "
                       "'Cholesterol: 6.1 mmol/L', 6.1, 'mmol/L', 0)"),
        QStringLiteral("UPDATE Result_Log_His SET fPatientID = -1000 WHERE fPatientID = 1"),
        QStringLiteral("UPDATE Result_Log_His SET fFasting = 1 WHERE rowid = 5"),
    };
    for (const QString& change : changes) {
        SCOPED_TRACE(change.toStdString());
        Dm.adoConn.Execute(change);
        // The statement ran directly on the connection, past the store's methods, and must still
        // leave a mark.
        EXPECT_GT(StaleDays(), 0);
        // The loop variable refers into the array, so comparing addresses finds the first change.
        if (&change != &changes[0]) { // the first is left to the reader's own refresh
            ASSERT_TRUE(THistoryDays(Dm.adoConn).Refresh());
        }
        for (const TFilterCase& c : FilterCases) {
            SCOPED_TRACE(c.Name);
            const std::vector<THistoryFacts> rows = FromRows(c.Filter);
            ExpectSame(FromDays(c.Filter), rows);
            ExpectSame(FromDays(c.Filter, &cache), rows);
            EXPECT_EQ(CountHistory(Dm.adoConn, c.Filter, &cache), static_cast<qint64>(rows.size()));
        }
    }
}

// A note is no part of the figures: writing one marks no day.
TEST_F(HistoryDaysTest, ANoteMarksNoDay) {
    // Starts from no marks, so that a mark found after the update can come only from the update.
    // It touches the whole table, so no day escapes the check.
    ASSERT_TRUE(THistoryDays(Dm.adoConn).Refresh());
    Dm.adoConn.Execute(QStringLiteral("UPDATE Result_Log_His SET fComments = 'after lunch'"));
    EXPECT_EQ(StaleDays(), 0);
}

// Days that cannot be written now are not read: the figures come from the
// rows, and the marks stay for the next time.
TEST_F(HistoryDaysTest, StaleDaysOfALockedDatabaseAreReadFromTheRows) {
    // Another program writing: it holds the write lock, readers may read.
    sqlite3* other = nullptr;
    const QByteArray key = DatabasePassword(Folder.DataFolder()).toUtf8();
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Folder.DatabasePath()).constData(), &other),
              SQLITE_OK);
    KeyEngineHandle(other, key);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and
    // leave Refresh free to succeed. The days are still stale from SetUp, so there is something to
    // refresh.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(THistoryDays(Dm.adoConn).Refresh());
    const THistoryFilter everything{{}, true};
    std::vector<THistoryFacts> facts;
    ForEachFacts(Dm.adoConn, everything, [&](const THistoryFacts& f) {
        facts.push_back(f);
        return true;
    });
    ExpectSame(Sorted(facts), FromRows(everything));
    // Checked while the lock is still held: reading from the rows must not clear the marks. After
    // the rollback the same Refresh succeeds and clears them.
    EXPECT_GT(StaleDays(), 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(THistoryDays(Dm.adoConn).Refresh());
    EXPECT_EQ(StaleDays(), 0);
}

// Every number a reading may hold comes back as it went in.
TEST(HistoryDayFormatTest, KeepsEveryNumberAndMarkExactly) {
    const double numbers[] = {5.17,
                              212,
                              0.30000000000000004,
                              7.005,
                              -3.25,
                              1e300,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              0};
    std::vector<THistoryDayRow> rows;
    qint64 key = 1000;
    for (double number : numbers) {
        THistoryDayRow row;
        // The remainder takes the sign of the key, so persons fall on both sides of -1000: key
        // 1000 gives -999, 300 gives -1000, -400 gives -1001.
        row.Person = key % 3 - 1000;
        row.Facts.Key = key;
        key -= 700; // keys need not rise
        row.Facts.TestDateTime = 45000.123456789 + number;
        row.Facts.Cholesterol = {TReadingKind::Number, TUnitChoice::MgPerDl, number};
        row.Facts.Control = {TReadingKind::High, std::nullopt, std::nullopt};
        // Both comparisons are false for NaN, so that row is neither removed nor fasting. 212 is
        // removed and not fasting, 5.17 the other way round.
        row.Removed = number > 100;
        row.Fasting = number < 10;
        rows.push_back(row);
    }
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The same last row has no person, so both rare cases pass through the format too.
    rows.back().OddDate = QByteArray("not\0a date", 10);
    rows.back().OddDateType = 2;
    rows.back().Person.reset();
    std::vector<THistoryDayRow> back;
    ASSERT_TRUE(DecodeHistoryDay(EncodeHistoryDay(rows), back));
    ASSERT_EQ(back.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].Facts.Key, rows[i].Facts.Key);
        // NaN does not equal itself, so the value is compared by its bytes.
        EXPECT_EQ(std::memcmp(&back[i].Facts.Cholesterol.Value.value(),
                              &rows[i].Facts.Cholesterol.Value.value(), sizeof(double)),
                  0);
        EXPECT_EQ(back[i].Facts.Cholesterol.Unit, TUnitChoice::MgPerDl);
        EXPECT_EQ(back[i].Facts.Control.Kind, TReadingKind::High);
        EXPECT_FALSE(back[i].Facts.Control.Unit);
        EXPECT_EQ(back[i].Person, rows[i].Person);
        EXPECT_EQ(back[i].Removed, rows[i].Removed);
        EXPECT_EQ(back[i].Fasting, rows[i].Fasting);
        EXPECT_EQ(back[i].OddDate, rows[i].OddDate);
        EXPECT_EQ(back[i].OddDateType, rows[i].OddDateType);
    }
    // Cut short anywhere, the bytes are refused, never misread.
    const QByteArray bytes = EncodeHistoryDay(rows);
    // Tries the lengths 1, 8, 15 and so on, short of the whole. The decoding runs before the size
    // of its result is looked at, since && evaluates its left side first.
    for (qsizetype cut = 1; cut < bytes.size(); cut += 7)
        EXPECT_FALSE(DecodeHistoryDay(QByteArrayView(bytes).first(cut), back) &&
                     back.size() == rows.size())
            << cut;
}

} // namespace

namespace {

// Days a job read on a connection of its own, after its change, serve the
// window's connection without a reading of its own; a change after them
// is read anew all the same.
TEST_F(HistoryDaysTest, DaysReadBesideServeAnotherConnectionUntilTheyChange) {
    ASSERT_TRUE(THistoryDays(Dm.adoConn).Refresh());
    TSqlConnection job;
    job.OpenBeside(Dm.adoConn.DatabasePath(),
                   DatabaseKey(QFileInfo(Dm.adoConn.DatabasePath()).absolutePath()));
    job.Execute(QStringLiteral("UPDATE Result_Log_His SET fRemoved = 1 WHERE rowid IN (1, 2)"));
    THistoryDayCache read;
    // Current brings the job's cache up to date after its own change, so what is handed over
    // already has rows 1 and 2 removed.
    ASSERT_TRUE(THistoryDays(job, &read).Current());

    THistoryDayCache window;
    window.Adopt(std::move(read), Dm.adoConn);
    const quint64 adopted = window.Reading();
    for (const TFilterCase& c : FilterCases) {
        SCOPED_TRACE(c.Name);
        ExpectSame(FromDays(c.Filter, &window), FromRows(c.Filter));
    }
    EXPECT_EQ(window.Reading(), adopted) << "the days were read again";

    job.Execute(QStringLiteral("UPDATE Result_Log_His SET fRemoved = 1 WHERE rowid = 3"));
    // The job clears the marks itself, so the window finds no stale day and has to notice by other
    // means that its cached days are older than the stored ones.
    ASSERT_TRUE(THistoryDays(job).Refresh());
    for (const TFilterCase& c : FilterCases) {
        SCOPED_TRACE(c.Name);
        ExpectSame(FromDays(c.Filter, &window), FromRows(c.Filter));
    }
    EXPECT_GT(window.Reading(), adopted);
}

} // namespace

namespace {

// Numbers are compared exactly, the mean included, so both passes must add up with the same
// rounding. Of the chart, the series and the ids in them are compared.
void ExpectSameFigures(const THistoryFigures& job, const THistoryFigures& window) {
    EXPECT_EQ(job.Count, window.Count);
    EXPECT_EQ(job.First, window.First);
    EXPECT_EQ(job.Last, window.Last);
    const THistoryStatistics& a = job.Statistics;
    const THistoryStatistics& b = window.Statistics;
    EXPECT_EQ(a.Count, b.Count);
    EXPECT_EQ(a.Minimum, b.Minimum);
    EXPECT_EQ(a.Median, b.Median);
    EXPECT_EQ(a.Mean, b.Mean);
    EXPECT_EQ(a.Maximum, b.Maximum);
    EXPECT_EQ(a.Unit, b.Unit);
    EXPECT_EQ(a.High, b.High);
    EXPECT_EQ(a.Low, b.Low);
    EXPECT_EQ(a.NotAvailable, b.NotAvailable);
    EXPECT_EQ(a.ControlTests, b.ControlTests);
    ASSERT_EQ(job.Chart.Series.size(), window.Chart.Series.size());
    for (std::size_t i = 0; i < job.Chart.Series.size(); ++i)
        EXPECT_EQ(job.Chart.Series[i].Ids, window.Chart.Series[i].Ids);
}

// What a job reads for the page after its change, on its own connection,
// is what the window's connection would read itself: the span, the days
// (which it then takes without reading them again) and the figures of
// each filter. A read that fails hands nothing over, and the page's days
// stay as they were.
TEST_F(HistoryDaysTest, FiguresReadBesideAfterAChangeAreTheWindowsOwn) {
    ASSERT_TRUE(THistoryDays(Dm.adoConn).Refresh());
    TSqlConnection job;
    job.OpenBeside(Dm.adoConn.DatabasePath(),
                   DatabaseKey(QFileInfo(Dm.adoConn.DatabasePath()).absolutePath()));
    // Gives 30 of the 154 rows, keys 5 to 150, to person 1, so the filters by person have
    // different results than before. The first Read below meets the stale days this leaves.
    job.Execute(QStringLiteral("UPDATE Result_Log_His SET fPatientID = 1 WHERE rowid % 5 = 0"));
    for (const TFilterCase& c : FilterCases) {
        SCOPED_TRACE(c.Name);
        THistoryAfterChange read;
        read.Input.Filter = c.Filter;
        read.Input.Unit = TUnitChoice::MmolPerL;
        read.Input.WithControlTests = true;
        read.Input.Columns = 64;
        read.Read(job);
        ASSERT_TRUE(read.Figures);

        // Copied after Read, so it has the job's filter, unit and span. SpanFigures then runs on
        // the window's connection, and before PassOverFigures, which takes the span as part of its
        // input.
        THistoryFiguresInput own = read.Input;
        SpanFigures(Dm.adoConn, own);
        EXPECT_EQ(own.XFrom, read.Input.XFrom);
        EXPECT_EQ(own.XTo, read.Input.XTo);
        ExpectSameFigures(*read.Figures, PassOverFigures(&Dm.adoConn, own, nullptr));
        THistoryDayCache window;
        // Moves the days out of read, so this comes after the figures and span have been compared.
        ASSERT_TRUE(window.Adopt(std::move(read.Days), Dm.adoConn));
        const quint64 adopted = window.Reading();
        EXPECT_EQ(THistoryDays(Dm.adoConn, &window).Current(), adopted) << "read again";
    }

    THistoryDayCache window;
    FromDays({}, &window);
    const quint64 before = window.Reading();
    THistoryAfterChange failed;
    // Closing the connection makes the read fail. Read must then return with Figures empty, and
    // Adopt must refuse the days and leave the window's cache and its number alone.
    job.Close();
    failed.Read(job);
    EXPECT_FALSE(failed.Figures);
    EXPECT_FALSE(window.Adopt(std::move(failed.Days), Dm.adoConn));
    EXPECT_EQ(window.Reading(), before);
    ExpectSame(FromDays({}, &window), FromRows({}));
}

} // namespace
