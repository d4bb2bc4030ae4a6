// Results chosen by what they are: named one by one, or every result a
// filter listed but some, up to the row number it was counted at. The
// commands on chosen results change exactly those.
#include "HistoryChoice.h"
#include "DataModule.h"
#include "HistoryDays.h"
#include "PersonStore.h"
#include "ScriptedDialogService.h"
#include "SqlConnection.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// `count` results of meter `sn` on days from 2013-05-`first` on.
TFakeRecordQueue MeterResults(const QByteArray& sn, int first, int count) {
    TFakeRecordQueue queue;
    for (int i = first; i < first + count; ++i) {
        TImportRecord r = TypicalRecord(
            QDate(2013, 5, 1).addDays(i - 1).toString(QStringLiteral("yyyy-MM-dd")).toLatin1());
        r.SNLine = "SN: " + sn;
        queue.Push(r);
    }
    return queue;
}

// Ten results, keys 1 to 10 on the days 1 to 10, keys 3 and 7 removed.
class HistoryChoiceTest : public testing::Test {
protected:
    HistoryChoiceTest() {
        Dm.AfterBatchWritten = HistoryBatchStep(Tally);
        StoreAsDownload(Dm, MeterResults("A1", 1, 10));
        THistoryStore(Dm.adoConn).SetRemoved({3, 7}, true);
        TPatient anna;
        anna.Name = QStringLiteral("Anna");
        Anna = TPersonStore(Dm.adoConn).Save(anna);
    }
    std::set<qint64> KeysWhere(const QString& where) {
        std::set<qint64> keys;
        TSqlStatement s =
            Dm.adoConn.Prepare(QStringLiteral("SELECT rowid FROM Result_Log_His WHERE ") + where);
        while (s.Step())
            keys.insert(s.ColumnInteger(0));
        return keys;
    }

    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
    THistoryTally Tally;
    qint64 Anna = 0;
};

TEST_F(HistoryChoiceTest, EachCommandChangesExactlyTheChosenResults) {
    THistoryFilter kept;
    THistoryFilter everyOne;
    everyOne.WithRemoved = true;
    THistoryFilter fromDayFive = kept;
    fromDayFive.Period.From = QDate(2013, 5, 5);
    THistoryFilter countedAtSix = everyOne;
    countedAtSix.UpToKey = 6;
    struct TCase {
        const char* Name;
        THistoryChoice Choice;
        std::optional<bool> Removed;
        std::set<qint64> Chosen;
    };
    const TCase cases[] = {
        {"named, one not in the history", THistoryChoice::Of({2, 3, 9, 4242}), {}, {2, 3, 9}},
        {"named, kept only", THistoryChoice::Of({2, 3, 9}), false, {2, 9}},
        {"named, removed only", THistoryChoice::Of({2, 3, 9}), true, {3}},
        {"every kept one but two", THistoryChoice::AllOf(kept, {1, 10}), {}, {2, 4, 5, 6, 8, 9}},
        {"every one, removed only", THistoryChoice::AllOf(everyOne), true, {3, 7}},
        {"every one from day 5", THistoryChoice::AllOf(fromDayFive, {6}), {}, {5, 8, 9, 10}},
        // Results written after the list was counted are not in it.
        {"every one counted at 6", THistoryChoice::AllOf(countedAtSix, {2}), {}, {1, 3, 4, 5, 6}},
        {"nothing", THistoryChoice::Of({}), {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPersonStore people(Dm.adoConn);
        {
            const THistoryChosen chosen(Dm.adoConn, c.Choice, c.Removed);
            EXPECT_EQ(chosen.Count(), static_cast<qint64>(c.Chosen.size()));
            const TAssignment done = people.Assign(chosen, Anna);
            EXPECT_EQ(KeysWhere(QStringLiteral("fPatientID = %1").arg(Anna)), c.Chosen);
            people.Undo(done);
        }
        {
            const THistoryChosen chosen(Dm.adoConn, c.Choice, c.Removed);
            people.SetMeal(chosen, TMealRelation::Fasting);
            EXPECT_EQ(KeysWhere(QStringLiteral("fFasting = 1")), c.Chosen);
            people.SetMeal(THistoryChosen(Dm.adoConn, THistoryChoice::AllOf(everyOne)),
                           TMealRelation::Unknown);
        }
        // Restoring the chosen leaves the others' removal as it was.
        const THistoryChosen chosen(Dm.adoConn, c.Choice, c.Removed);
        THistoryStore(Dm.adoConn).SetRemoved(chosen, false);
        std::set<qint64> removed{3, 7};
        for (const qint64 key : c.Chosen)
            removed.erase(key);
        EXPECT_EQ(KeysWhere(QStringLiteral("fRemoved = 1")), removed);
        THistoryStore(Dm.adoConn).SetRemoved({3, 7}, true);
    }
}

// The figures' count and pass of a list as it stood leave out the results
// written since, from the days as from the rows.
TEST_F(HistoryChoiceTest, AListCountedAtARowNumberKeepsLaterResultsOut) {
    THistoryFilter counted;
    counted.UpToKey = THistoryStore(Dm.adoConn).LastKey();
    ASSERT_EQ(counted.UpToKey, 10);
    StoreAsDownload(Dm, MeterResults("A1", 11, 5));
    THistoryDayCache cache;
    EXPECT_EQ(CountHistory(Dm.adoConn, counted, &cache), 8);
    EXPECT_EQ(THistoryStore(Dm.adoConn).Count(counted), 8);
    qint64 passed = 0;
    ForEachFacts(
        Dm.adoConn, counted,
        [&](const THistoryFacts& facts) {
            EXPECT_LE(facts.Key, 10);
            ++passed;
            return true;
        },
        &cache);
    EXPECT_EQ(passed, 8);
    EXPECT_EQ(THistoryStore(Dm.adoConn).KeysFrom(counted, std::nullopt, 1, 3),
              (std::vector<std::pair<qint64, bool>>{{9, false}, {8, false}, {6, false}}));
}

} // namespace
