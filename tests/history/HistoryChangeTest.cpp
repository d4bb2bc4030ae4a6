// The commands that change many results at once (assign, undo, meal,
// remove or restore) and the refresh of the day summaries, as jobs run
// them: stopped at any moment they leave the database as it was, and a
// change of much of the history (days mended in place, an index made
// again) leaves exactly what changing the same results one at a time does.
#include "CaseName.h"
#include "DataModule.h"
#include "DatabaseSchema.h"
#include "HistoryChoice.h"
#include "HistoryDays.h"
#include "PersonStore.h"
#include "ScriptedDialogService.h"
#include "SqlConnection.h"
#include "StoreTestSupport.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>

namespace {

// Results on 20 days, 30 a day, with every kind of row a change meets: three
// persons' results, nobody's, some with no person at all (NULL), removed
// ones, each meal relation, dates the program did not write (which share
// the day ''), and one day marked stale and not yet written again.
constexpr int Rows = 600;

// The database as a test compares it: every history row, the days (with
// their row numbers, or without where two ways of writing them may number
// them apart), the stale marks and the schema (the trigger and the indexes).
struct TDatabaseState {
    QStringList Rows;
    QStringList Days;
    QStringList Stale;
    QStringList Schema;
    friend bool operator==(const TDatabaseState&, const TDatabaseState&) = default;
};

void PrintTo(const TDatabaseState& s, std::ostream* out) {
    *out << s.Rows.size() << " rows, " << s.Days.size()
         << " days, stale: " << s.Stale.join(u',').toStdString();
}

// The cases below work on the fixture from outside it.
class HistoryChangeTest : public testing::Test {
public:
    HistoryChangeTest() {
        TPersonStore people(Conn());
        for (const char* name : {"Anna", "Ben", "Cleo"}) {
            TPatient p;
            p.Name = QString::fromLatin1(name);
            Persons.push_back(people.Save(p));
        }
        Fill();
    }

    TSqlConnection& Conn() { return Dm.adoConn; }

    // The history as the fixture describes it, written anew.
    void Fill() {
        for (const char* sql : {"DELETE FROM Result_Log_His", "DELETE FROM History_Day",
                                "DELETE FROM History_Day_Stale"})
            Conn().Execute(QString::fromLatin1(sql));
        Conn().Execute(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO Result_Log_His (rowid, fID, fDate, fMeterType, fSN, fTELVO_s, "
                "fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, fPatientID, fFasting, fRemoved) "
                "SELECT i, i, CASE WHEN i % 97 = 0 THEN NULL WHEN i % 89 = 0 THEN 'not a date' "
                "WHEN i % 83 = 0 THEN 20240305 ELSE strftime('%Y-%m-%d %H:%M:%S.000', "
                "'2024-03-01', '+' || (i / 30) || ' days', '+' || (i % 30 * 17) || ' minutes') "
                "END, 'TELVO', 'TV1', 'Cholesterol: ' || i, 2.6 + i % 70 / 10.0, 'mmol/L', "
                "CASE i % 41 WHEN 0 THEN 'HI' ELSE '' END, '', CASE i % 6 WHEN 0 THEN %2 "
                "WHEN 1 THEN %3 WHEN 2 THEN %4 WHEN 3 THEN %2 WHEN 4 THEN -1000 ELSE "
                "CASE WHEN i % 4 = 0 THEN NULL ELSE %3 END END, CASE i % 3 WHEN 0 THEN NULL "
                "WHEN 1 THEN 1 ELSE 0 END, CASE WHEN i % 11 = 0 THEN 1 ELSE 0 END FROM n")
                .arg(Rows)
                .arg(Persons[0])
                .arg(Persons[1])
                .arg(Persons[2]));
        ASSERT_TRUE(THistoryDays(Conn()).Refresh());
        // A reading changed since: its day waits for the next refresh.
        Conn().Execute(QStringLiteral("UPDATE Result_Log_His SET fTELVO_v = 9.9 WHERE rowid = 95"));
        ASSERT_EQ(State().Stale, QStringList{QStringLiteral("2024-03-04")});
    }

    QStringList Lines(const QString& sql) {
        QStringList lines;
        TSqlStatement s = Conn().Prepare(sql);
        while (s.Step()) {
            QStringList fields;
            for (int c = 0; c < s.ColumnCount(); ++c)
                fields << s.ColumnText(c);
            lines << fields.join(u'|');
        }
        return lines;
    }
    TDatabaseState State(bool dayNumbers = true) {
        QStringList columns;
        for (const QString& column : Lines(QStringLiteral("SELECT name FROM pragma_table_info("
                                                          "'Result_Log_His')")))
            columns << QStringLiteral("quote(%1)").arg(column);
        return {
            Lines(QStringLiteral("SELECT rowid, %1 FROM Result_Log_His ORDER BY rowid")
                      .arg(columns.join(u','))),
            Lines(QStringLiteral("SELECT %1 fDay, fRows, fKept, hex(fReadings) FROM "
                                 "History_Day ORDER BY fDay")
                      .arg(dayNumbers ? QStringLiteral("rowid,") : QString())),
            Lines(QStringLiteral("SELECT fDay FROM History_Day_Stale ORDER BY fDay")),
            Lines(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"))};
    }
    std::vector<qint64> KeysWhere(const QString& where) {
        std::vector<qint64> keys;
        TSqlStatement s = Conn().Prepare(
            QStringLiteral("SELECT rowid FROM Result_Log_His WHERE %1 ORDER BY rowid").arg(where));
        while (s.Step())
            keys.push_back(s.ColumnInteger(0));
        return keys;
    }
    static THistoryFilter Kept() {
        THistoryFilter filter;
        filter.UpToKey = Rows;
        return filter;
    }
    static THistoryFilter EveryOne() {
        THistoryFilter filter = Kept();
        filter.WithRemoved = true;
        return filter;
    }

    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
    std::vector<qint64> Persons;
    TAssignment Taken; // what the undo cases take back
};

// Rows 1 to 300 one person's, then every result another's: what an undo
// then takes back is two stretches of one person each, and persons mixed
// row by row after them.
void StretchesThenEveryOne(HistoryChangeTest& t) {
    std::vector<qint64> keys(300);
    std::iota(keys.begin(), keys.end(), 1);
    TPersonStore(t.Conn()).Assign(keys, t.Persons[0]);
    std::iota(keys.begin(), keys.end(), 120);
    TPersonStore(t.Conn()).Assign(keys, t.Persons[2]);
    const THistoryChosen chosen(t.Conn(), THistoryChoice::AllOf(HistoryChangeTest::EveryOne()));
    t.Taken = TPersonStore(t.Conn()).Assign(chosen, t.Persons[1]);
}

// One command on the fixture, with the progress it is given.
struct TChangeCase {
    const char* Name;
    std::function<void(HistoryChangeTest& t, const TProgress& progress)> Run;
    // What the command sets up before (an assignment to take back, stale days).
    std::function<void(HistoryChangeTest& t)> Before = {};
};

const TChangeCase ChangeCases[] = {
    {"AssignAFewNamed",
     [](HistoryChangeTest& t, const TProgress& p) {
         TPersonStore(t.Conn()).Assign({3, 4, 5, 6, 7, 8, 95, 97, 178, 500}, t.Persons[0], p);
     }},
    {"AssignMostNamed",
     [](HistoryChangeTest& t, const TProgress& p) {
         TPersonStore(t.Conn()).Assign(t.KeysWhere(QStringLiteral("rowid % 7 <> 0")), t.Persons[1],
                                       p);
     }},
    {"AssignEveryKeptOneButSome",
     [](HistoryChangeTest& t, const TProgress& p) {
         const THistoryChosen chosen(t.Conn(),
                                     THistoryChoice::AllOf(HistoryChangeTest::Kept(), {2, 300}));
         TPersonStore(t.Conn()).Assign(chosen, t.Persons[0], p);
     }},
    {"AssignOneDayToNobody",
     [](HistoryChangeTest& t, const TProgress& p) {
         THistoryFilter day = HistoryChangeTest::EveryOne();
         day.Period = {QDate(2024, 3, 4), QDate(2024, 3, 4)};
         const THistoryChosen chosen(t.Conn(), THistoryChoice::AllOf(day));
         TPersonStore(t.Conn()).Assign(chosen, NotAssignedPatientID, p);
     }},
    {"UndoAssigningEveryOne",
     [](HistoryChangeTest& t, const TProgress& p) { TPersonStore(t.Conn()).Undo(t.Taken, p); },
     [](HistoryChangeTest& t) {
         const THistoryChosen chosen(t.Conn(),
                                     THistoryChoice::AllOf(HistoryChangeTest::EveryOne()));
         t.Taken = TPersonStore(t.Conn()).Assign(chosen, t.Persons[2]);
     }},
    {"UndoAssigningAFew",
     [](HistoryChangeTest& t, const TProgress& p) { TPersonStore(t.Conn()).Undo(t.Taken, p); },
     [](HistoryChangeTest& t) {
         t.Taken = TPersonStore(t.Conn()).Assign({10, 11, 12, 13, 14, 15, 16}, t.Persons[2]);
     }},
    // Results in stretches of one person go back a stretch at a time.
    {"UndoAStretchOfAFew",
     [](HistoryChangeTest& t, const TProgress& p) { TPersonStore(t.Conn()).Undo(t.Taken, p); },
     [](HistoryChangeTest& t) {
         std::vector<qint64> keys(30);
         std::iota(keys.begin(), keys.end(), 200);
         TPersonStore(t.Conn()).Assign(keys, t.Persons[0]);
         t.Taken = TPersonStore(t.Conn()).Assign(keys, t.Persons[2]);
     }},
    {"UndoAssigningStretchesAndMixedOnes",
     [](HistoryChangeTest& t, const TProgress& p) { TPersonStore(t.Conn()).Undo(t.Taken, p); },
     StretchesThenEveryOne},
    {"MealOfEveryOne",
     [](HistoryChangeTest& t, const TProgress& p) {
         const THistoryChosen chosen(t.Conn(),
                                     THistoryChoice::AllOf(HistoryChangeTest::EveryOne()));
         TPersonStore(t.Conn()).SetMeal(chosen, TMealRelation::Fasting, p);
     }},
    {"MealOfAFewNamed",
     [](HistoryChangeTest& t, const TProgress& p) {
         TPersonStore(t.Conn()).SetMeal({20, 21, 22, 23, 24, 25}, TMealRelation::Unknown, p);
     }},
    {"RemoveEveryKeptOne",
     [](HistoryChangeTest& t, const TProgress& p) {
         const THistoryChosen chosen(t.Conn(), THistoryChoice::AllOf(HistoryChangeTest::Kept()),
                                     false);
         THistoryStore(t.Conn()).SetRemoved(chosen, true, p);
     }},
    {"RestoreAFewNamed",
     [](HistoryChangeTest& t, const TProgress& p) {
         THistoryStore(t.Conn()).SetRemoved({11, 22, 33, 44, 55, 66}, false, p);
     }},
    {"RefreshTheDays",
     [](HistoryChangeTest& t, const TProgress& p) {
         EXPECT_TRUE(THistoryDays(t.Conn()).Refresh(p));
     },
     [](HistoryChangeTest& t) {
         t.Conn().Execute(QStringLiteral("UPDATE Result_Log_His SET fTELVO_v = fTELVO_v + 1"));
     }},
};

void PrintTo(const TChangeCase& c, std::ostream* out) {
    *out << c.Name;
}

class HistoryCancelTest : public HistoryChangeTest,
                          public testing::WithParamInterface<TChangeCase> {};

// The moments a test stops the work at: its first word, the first time it
// has done some but not all, and its last word, when everything is done
// but the commit.
enum class TMoment { First, Middle, Last };

TEST_P(HistoryCancelTest, StoppedAtAnyMomentLeavesTheDatabaseAsItWas) {
    const TChangeCase& c = GetParam();
    if (c.Before)
        c.Before(*this);
    const TDatabaseState before = State();
    for (const TMoment moment : {TMoment::First, TMoment::Middle, TMoment::Last}) {
        SCOPED_TRACE(static_cast<int>(moment));
        bool stopped = false;
        const TProgress stop = [&](qint64 done, qint64 total) {
            const bool now = moment == TMoment::First  ? done == 0
                             : moment == TMoment::Last ? done == total
                                                       : done > 0 && done < total;
            stopped = stopped || now;
            return !now;
        };
        EXPECT_THROW(c.Run(*this, stop), TCancelled);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(State(), before);
    }
    // Let through, the same work tells each moment once, in order, and
    // changes something.
    std::vector<std::pair<qint64, qint64>> told;
    c.Run(*this, [&](qint64 done, qint64 total) {
        told.emplace_back(done, total);
        return true;
    });
    ASSERT_GE(told.size(), 3u);
    const qint64 total = told.front().second;
    EXPECT_GT(total, 0);
    EXPECT_EQ(told.front().first, 0);
    EXPECT_EQ(told.back(), std::pair(total, total));
    for (size_t i = 1; i < told.size(); ++i) {
        EXPECT_LE(told[i - 1].first, told[i].first);
        EXPECT_EQ(told[i].second, total);
        if (i + 1 < told.size()) {
            EXPECT_LT(told[i].first, total);
        }
    }
    EXPECT_NE(State(), before);
}

INSTANTIATE_TEST_SUITE_P(Commands, HistoryCancelTest, testing::ValuesIn(ChangeCases), TCaseName());

// A stretch of one person's results taken back: each goes back to them,
// but one given to someone else since.
TEST_F(HistoryChangeTest, AnUndoGivesAStretchBackToItsPersonButResultsGivenAwaySince) {
    std::vector<qint64> keys(30);
    std::iota(keys.begin(), keys.end(), 200);
    TPersonStore people(Conn());
    people.Assign(keys, Persons[0]);
    const TAssignment done = people.Assign(keys, Persons[2]);
    ASSERT_EQ(done.Before.size(), keys.size());
    people.Assign({210}, Persons[1]);
    EXPECT_EQ(people.Undo(done), 29);
    keys.erase(keys.begin() + 10);
    EXPECT_EQ(
        KeysWhere(QStringLiteral("rowid BETWEEN 200 AND 229 AND fPatientID = %1").arg(Persons[0])),
        keys);
    EXPECT_EQ(
        KeysWhere(QStringLiteral("fPatientID = %1 AND rowid BETWEEN 200 AND 229").arg(Persons[1])),
        std::vector<qint64>{210});
}

// A change of much of the history, made at once, and the same change made
// one result at a time (each a change of a few, whose days are marked
// stale and written from their rows).
struct TBulkRun {
    TAssignment Taken; // what an undo takes back, made by Before
    TAssignment Made;  // what an assignment made
};

struct TBulkCase {
    const char* Name;
    std::function<void(HistoryChangeTest& t, TBulkRun& run)> AtOnce;
    // The results it changes, by their row numbers, before it runs.
    const char* Changed;
    std::function<void(HistoryChangeTest& t, TBulkRun& run, qint64 key)> OneAtATime;
    std::function<void(HistoryChangeTest& t, TBulkRun& run)> Before = {};
};

void AssignOne(HistoryChangeTest& t, TBulkRun& run, qint64 key, qint64 person) {
    const TAssignment one = TPersonStore(t.Conn()).Assign({key}, person);
    run.Made.Before.insert(run.Made.Before.end(), one.Before.begin(), one.Before.end());
}

THistoryFilter Period(THistoryFilter filter) {
    filter.Period = {QDate(2024, 3, 3), QDate(2024, 3, 12)};
    return filter;
}

const TBulkCase BulkCases[] = {
    {"AssignEveryKeptOneButSome",
     [](HistoryChangeTest& t, TBulkRun& run) {
         const THistoryChosen chosen(t.Conn(),
                                     THistoryChoice::AllOf(HistoryChangeTest::Kept(), {2, 300}));
         run.Made = TPersonStore(t.Conn()).Assign(chosen, t.Persons[0]);
     },
     "fRemoved = 0 AND rowid NOT IN (2, 300)",
     [](HistoryChangeTest& t, TBulkRun& run, qint64 key) { AssignOne(t, run, key, t.Persons[0]); }},
    {"AssignMostNamedToNobody",
     [](HistoryChangeTest& t, TBulkRun& run) {
         run.Made = TPersonStore(t.Conn()).Assign(t.KeysWhere(QStringLiteral("rowid % 7 <> 0")),
                                                  NotAssignedPatientID);
     },
     "rowid % 7 <> 0",
     [](HistoryChangeTest& t, TBulkRun& run, qint64 key) {
         AssignOne(t, run, key, NotAssignedPatientID);
     }},
    {"UndoAssigningEveryOne",
     [](HistoryChangeTest& t, TBulkRun& run) { TPersonStore(t.Conn()).Undo(run.Taken); }, "1",
     [](HistoryChangeTest& t, TBulkRun& run, qint64 key) {
         TAssignment one{run.Taken.To, {}};
         for (const auto& entry : run.Taken.Before)
             if (entry.first == key)
                 one.Before.push_back(entry);
         TPersonStore(t.Conn()).Undo(one);
     },
     [](HistoryChangeTest& t, TBulkRun& run) {
         const THistoryChosen chosen(t.Conn(),
                                     THistoryChoice::AllOf(HistoryChangeTest::EveryOne()));
         run.Taken = TPersonStore(t.Conn()).Assign(chosen, t.Persons[1]);
         // A result given to someone else since stays theirs, and a deleted
         // person's results go to nobody.
         TPersonStore(t.Conn()).Assign({40, 41}, t.Persons[2]);
         TPersonStore(t.Conn()).Delete(t.Persons[0]);
         ASSERT_TRUE(THistoryDays(t.Conn()).Refresh());
         t.Conn().Execute(
             QStringLiteral("UPDATE Result_Log_His SET fTELVO_v = 9.9 WHERE rowid = 95"));
     }},
    {"UndoAssigningStretchesAndMixedOnes",
     [](HistoryChangeTest& t, TBulkRun& run) { TPersonStore(t.Conn()).Undo(run.Taken); }, "1",
     [](HistoryChangeTest& t, TBulkRun& run, qint64 key) {
         TAssignment one{run.Taken.To, {}};
         for (const auto& entry : run.Taken.Before)
             if (entry.first == key)
                 one.Before.push_back(entry);
         TPersonStore(t.Conn()).Undo(one);
     },
     [](HistoryChangeTest& t, TBulkRun& run) {
         StretchesThenEveryOne(t);
         run.Taken = t.Taken;
     }},
    {"MealOfEveryOne",
     [](HistoryChangeTest& t, TBulkRun&) {
         const THistoryChosen chosen(t.Conn(),
                                     THistoryChoice::AllOf(HistoryChangeTest::EveryOne()));
         TPersonStore(t.Conn()).SetMeal(chosen, TMealRelation::NotFasting);
     },
     "1",
     [](HistoryChangeTest& t, TBulkRun&, qint64 key) {
         TPersonStore(t.Conn()).SetMeal({key}, TMealRelation::NotFasting);
     }},
    {"MealOfAPeriodUnknown",
     [](HistoryChangeTest& t, TBulkRun&) {
         const THistoryChosen chosen(t.Conn(),
                                     THistoryChoice::AllOf(Period(HistoryChangeTest::Kept())));
         TPersonStore(t.Conn()).SetMeal(chosen, TMealRelation::Unknown);
     },
     "fRemoved = 0 AND IFNULL(fDate, '') >= '2024-03-03 00:00:00.000' AND IFNULL(fDate, '') < "
     "'2024-03-13 00:00:00.000'",
     [](HistoryChangeTest& t, TBulkRun&, qint64 key) {
         TPersonStore(t.Conn()).SetMeal({key}, TMealRelation::Unknown);
     }},
    {"RemoveEveryKeptOne",
     [](HistoryChangeTest& t, TBulkRun&) {
         const THistoryChosen chosen(t.Conn(), THistoryChoice::AllOf(HistoryChangeTest::Kept()),
                                     false);
         THistoryStore(t.Conn()).SetRemoved(chosen, true);
     },
     "fRemoved = 0",
     [](HistoryChangeTest& t, TBulkRun&, qint64 key) {
         THistoryStore(t.Conn()).SetRemoved({key}, true);
     }},
    {"RestoreEveryRemovedOne",
     [](HistoryChangeTest& t, TBulkRun&) {
         const THistoryChosen chosen(t.Conn(), THistoryChoice::AllOf(HistoryChangeTest::EveryOne()),
                                     true);
         THistoryStore(t.Conn()).SetRemoved(chosen, false);
     },
     "fRemoved = 1",
     [](HistoryChangeTest& t, TBulkRun&, qint64 key) {
         THistoryStore(t.Conn()).SetRemoved({key}, false);
     }},
};

void PrintTo(const TBulkCase& c, std::ostream* out) {
    *out << c.Name;
}

class HistoryBulkTest : public HistoryChangeTest, public testing::WithParamInterface<TBulkCase> {};

TEST_P(HistoryBulkTest, LeavesWhatChangingOneResultAtATimeLeaves) {
    const TBulkCase& c = GetParam();
    const auto prepare = [&](TBulkRun& run) {
        Fill();
        if (c.Before)
            c.Before(*this, run);
    };
    TBulkRun atOnce;
    prepare(atOnce);
    const std::vector<qint64> changed = KeysWhere(QString::fromLatin1(c.Changed));
    ASSERT_GE(changed.size() * 16, static_cast<size_t>(Rows)) << "not much of the history";
    const TDatabaseState before = State();
    const QStringList& staleBefore = before.Stale;
    c.AtOnce(*this, atOnce);
    // At once, the days are as current as they were: none marked, none to
    // read again.
    EXPECT_EQ(State().Stale, staleBefore);
    ASSERT_TRUE(THistoryDays(Conn()).Refresh());
    const TDatabaseState whole = State(false);
    // The index made again is the index that was there.
    EXPECT_EQ(whole.Schema, before.Schema);
    TSqlStatement check = Conn().Prepare(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.ColumnText(0), QStringLiteral("ok"));
    check.Finalize();

    TBulkRun single;
    prepare(single);
    ASSERT_NE(State(false).Rows, whole.Rows) << "the change changed nothing";
    for (const qint64 key : changed)
        c.OneAtATime(*this, single, key);
    EXPECT_GT(State().Stale.size(), staleBefore.size());
    ASSERT_TRUE(THistoryDays(Conn()).Refresh());
    EXPECT_EQ(State(false), whole);
    std::sort(atOnce.Made.Before.begin(), atOnce.Made.Before.end());
    std::sort(single.Made.Before.begin(), single.Made.Before.end());
    EXPECT_EQ(atOnce.Made.Before, single.Made.Before);

    // And both are the days as the rows give them.
    Conn().Execute(QStringLiteral("INSERT OR IGNORE INTO History_Day_Stale SELECT fDay FROM "
                                  "History_Day"));
    ASSERT_TRUE(THistoryDays(Conn()).Refresh());
    EXPECT_EQ(State(false).Days, whole.Days);
}

INSTANTIATE_TEST_SUITE_P(Changes, HistoryBulkTest, testing::ValuesIn(BulkCases), TCaseName());

} // namespace
