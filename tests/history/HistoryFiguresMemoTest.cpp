/*
 * Checks the memo that holds history figures under the input they were computed from. Base gives
 * one complete input and Counted gives figures told apart by their count alone, so a look-up shows
 * both whether it hit and whose figures it got. One test alters the input a field at a time and
 * expects misses; the other overfills the memo and follows which entries leave.
 */
#include "HistoryFiguresMemo.h"

#include <QDate>
#include <functional>
#include <gtest/gtest.h>

namespace {

THistoryFiguresInput Base() {
    THistoryFiguresInput input;
    input.Filter.Period = {QDate(2024, 1, 1), QDate(2024, 12, 31)};
    input.DaysReading = 3;
    input.Unit = TUnitChoice::MmolPerL;
    input.Patient.Id = 1;
    input.Patient.TargetHigh = 5.2;
    input.Patient.TargetUnit = QStringLiteral("mmol/L");
    input.XFrom = 1.0e12;
    input.XTo = 1.1e12;
    input.Columns = 1600;
    return input;
}

THistoryFigures Counted(qint64 count) {
    THistoryFigures figures;
    figures.Count = count;
    return figures;
}

} // namespace

// Figures kept for one input are never handed out for another: each field a
// pass follows from, changed alone, misses.
TEST(HistoryFiguresMemo, AnythingThePassFollowsFromChangedMisses) {
    // An entry tests something only if its new value differs from what Base sets or leaves at the
    // default. A field added to the input needs an entry here as well.
    const std::pair<const char*, std::function<void(THistoryFiguresInput&)>> changes[] = {
        {"first day", [](auto& i) { i.Filter.Period.From = QDate(2024, 1, 2); }},
        {"no first day", [](auto& i) { i.Filter.Period.From.reset(); }},
        {"last day", [](auto& i) { i.Filter.Period.To = QDate(2025, 1, 1); }},
        {"person", [](auto& i) { i.Filter.Person = 2; }},
        {"fasting only", [](auto& i) { i.Filter.FastingOnly = true; }},
        {"removed too", [](auto& i) { i.Filter.WithRemoved = true; }},
        {"a new reading of the days", [](auto& i) { ++i.DaysReading; }},
        {"unit", [](auto& i) { i.Unit = TUnitChoice::MgPerDl; }},
        {"control tests", [](auto& i) { i.WithControlTests = true; }},
        {"upper target", [](auto& i) { i.Patient.TargetHigh = 5.3; }},
        {"lower target", [](auto& i) { i.Patient.TargetLow = 3.0; }},
        {"target unit", [](auto& i) { i.Patient.TargetUnit = QStringLiteral("mg/dL"); }},
        {"meter limit", [](auto& i) { i.Limits.HighMgPerDl = 500; }},
        {"default unit", [](auto& i) { i.Limits.DefaultUnit = TUnitChoice::MgPerDl; }},
        {"span", [](auto& i) { i.XTo += 1; }},
        {"columns", [](auto& i) { i.Columns = 800; }},
    };
    THistoryFiguresMemo memo;
    memo.Keep(Base(), Counted(7));
    for (const auto& [name, change] : changes) {
        THistoryFiguresInput input = Base();
        change(input);
        EXPECT_EQ(memo.Find(input), nullptr) << name;
    }
    // The unaltered input must still hit. That shows the misses above came from the changes and
    // not from an empty memo, and that a miss discards nothing.
    ASSERT_NE(memo.Find(Base()), nullptr);
    EXPECT_EQ(memo.Find(Base())->Count, 7);
}

TEST(HistoryFiguresMemo, KeepsTheNewestAndTheLatestFiguresOfAnInput) {
    THistoryFiguresMemo memo;
    const auto reading = [](quint64 r) {
        THistoryFiguresInput input = Base();
        input.DaysReading = r;
        return input;
    };
    const quint64 kept = THistoryFiguresMemo::Kept;
    // One input more than the memo holds, so reading 1 is pushed out and 2 up to kept + 1 stay.
    for (quint64 r = 1; r <= kept + 1; ++r)
        memo.Keep(reading(r), Counted(static_cast<qint64>(r)));
    EXPECT_EQ(memo.Find(reading(1)), nullptr);
    for (quint64 r = 2; r <= kept + 1; ++r)
        ASSERT_NE(memo.Find(reading(r)), nullptr) << r;
    // Keeping an input again replaces its figures, here 2 by 20, and makes it the newest. Reading
    // 3 is then the oldest, which needs Kept to be at least 2.
    memo.Keep(reading(2), Counted(20));
    EXPECT_EQ(memo.Find(reading(2))->Count, 20);
    memo.Keep(reading(kept + 2), Counted(0)); // 2 was kept again last: 3 goes
    EXPECT_EQ(memo.Find(reading(3)), nullptr);
    EXPECT_NE(memo.Find(reading(2)), nullptr);
}
