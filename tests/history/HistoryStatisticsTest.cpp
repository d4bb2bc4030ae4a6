/*
 * Checks ComputeStatistics against figures worked out by hand. Small builders make rows as the
 * import would store them, Cases pairs sets of rows with a unit, targets and expected figures, and
 * one parameterised test compares the results field by field. A separate test runs the same rows
 * through the combinations of target unit and shown unit, where the target counts must stay the
 * same.
 */
#include "HistoryStatistics.h"
#include "CaseName.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr TDateTime Day0 = 45000; // 2023-03-15

// A row as the import stores it from "Cholesterol: <flag><value> <unit>".
THistoryRecord Chol(int day, const QString& flag, std::optional<double> value,
                    const QString& unit) {
    THistoryRecord r;
    r.Id = day;
    // The half day puts the test at noon; the expected first and last moments add the same 0.5.
    r.TestDateTime = Day0 + day + 0.5;
    r.CholesterolFlag = flag;
    r.Cholesterol = value;
    r.CholesterolUnit = unit;
    r.CholesterolLine = QStringLiteral("Cholesterol: %1%2 %3")
                            .arg(flag, value ? QString::number(*value) : QString(), unit);
    return r;
}

THistoryRecord Mmol(int day, double v) {
    return Chol(day, QString(), v, UnitMmolPerL);
}
THistoryRecord Mgdl(int day, double v) {
    return Chol(day, QString(), v, UnitMgPerDl);
}
THistoryRecord Na(int day) {
    return Chol(day, QStringLiteral("NA"), std::nullopt, QString());
}

// A control-solution test: the control line alone.
THistoryRecord ControlOnly(int day, double v) {
    THistoryRecord r;
    // Set apart from the day numbers that Chol uses as Ids, so the two kinds of row do not share
    // one.
    r.Id = 1000 + day;
    r.TestDateTime = Day0 + day;
    r.ControlLine = QStringLiteral("Control: %1 mmol/L").arg(v);
    r.Control = v;
    r.ControlUnit = UnitMmolPerL;
    r.Cholesterol = 0; // the import writes 0 when the line is missing
    return r;
}

// An empty bound means no target on that side, and the matching count is then expected to be unset
// rather than 0.
TPatient Targets(std::optional<double> low, std::optional<double> high, const QString& unit) {
    TPatient p;
    p.TargetLow = low;
    p.TargetHigh = high;
    p.TargetUnit = unit;
    return p;
}

// Count takes in flagged, unavailable and left-out results but not tests with a control line
// alone. Unset figures mean there was nothing to compute them from. LastDay is read only when
// FirstDay is set, so a case sets both or neither.
struct TExpected {
    int Count = 0;
    std::optional<int> FirstDay;
    std::optional<int> LastDay;
    std::optional<double> Minimum, Median, Mean, Maximum;
    QString Unit;
    std::optional<int> Above, Below;
    int High = 0, Low = 0, NotAvailable = 0, Control = 0, BelowLimit = 0, AboveLimit = 0,
        LeftOut = 0;
};

struct TStatCase {
    std::string Name;
    std::vector<THistoryRecord> Rows;
    TUnitChoice Unit;
    TPatient Patient;
    TExpected Expect;
};

const double NaN = std::numeric_limits<double>::quiet_NaN();
const QString HI = QStringLiteral("HI");
const QString LO = QStringLiteral("LO");

// One TExpected is reused for the whole table, so it is cleared before each case; otherwise values
// from the case before would leak into the next.
std::vector<TStatCase> Cases() {
    const TPatient none;
    TExpected e;
    std::vector<TStatCase> cases;

    e = {};
    // The rows are out of order on purpose: neither the median nor the first and last day may rely
    // on the order they come in.
    e.Count = 3, e.FirstDay = 1, e.LastDay = 3, e.Minimum = 3, e.Median = 4, e.Mean = 4,
    e.Maximum = 5, e.Unit = UnitMmolPerL;
    cases.push_back({"OddCountMedianIsTheMiddle",
                     {Mmol(3, 5.0), Mmol(1, 3.0), Mmol(2, 4.0)},
                     TUnitChoice::AsMeasured,
                     none,
                     e});

    e = {};
    // Sorted, the values are 2, 3, 5 and 10: the median is (3 + 5) / 2 = 4 and the mean 20 / 4 =
    // 5.
    e.Count = 4, e.FirstDay = 1, e.LastDay = 9, e.Minimum = 2, e.Median = 4, e.Mean = 5,
    e.Maximum = 10, e.Unit = UnitMmolPerL;
    cases.push_back({"EvenCountMedianIsMeanOfTheTwoMiddle",
                     {Mmol(9, 10.0), Mmol(1, 3.0), Mmol(4, 2.0), Mmol(2, 5.0)},
                     TUnitChoice::AsMeasured,
                     none,
                     e});

    e = {};
    // Only the plain 5.0 enters the figures; the 2.6 and 10.3 behind "<" and ">" are meter limits,
    // not measurements. The control test on day 7 is neither in Count nor does it move the last
    // day past 6. Its stored 0 is not a damaged value either, so LeftOut stays 0.
    e.Count = 6, e.FirstDay = 1, e.LastDay = 6, e.Minimum = 5, e.Median = 5, e.Mean = 5,
    e.Maximum = 5, e.Unit = UnitMmolPerL, e.High = 1, e.Low = 1, e.NotAvailable = 1, e.Control = 1,
    e.BelowLimit = 1, e.AboveLimit = 1;
    cases.push_back(
        {"FlagsCountedNotAveraged",
         {Mmol(1, 5.0), Chol(2, HI, 0, QStringLiteral(" mmol/L")), Chol(3, LO, 0, QString()), Na(4),
          Chol(5, QStringLiteral("<"), 2.6, UnitMmolPerL),
          Chol(6, QStringLiteral(">"), 10.3, UnitMmolPerL), ControlOnly(7, 5.2)},
         TUnitChoice::AsMeasured,
         none,
         e});

    e = {};
    // Flags are recognised in lower case and with a trailing blank. With no number at all the
    // figures stay unset and the unit stays empty, even though mg/dL was asked for.
    e.Count = 4, e.FirstDay = 1, e.LastDay = 4, e.High = 2, e.Low = 2;
    cases.push_back({"EveryResultFlagged",
                     {Chol(1, HI, 0, UnitMgPerDl), Chol(2, QStringLiteral("hi"), 0, QString()),
                      Chol(3, LO, 0, UnitMmolPerL), Chol(4, QStringLiteral("lo "), 0, QString())},
                     TUnitChoice::MgPerDl,
                     none,
                     e});

    e = {};
    // A number equal to a target is within it: 4.0 and 6.0 count on neither side, 3.9 is below and
    // 6.1 above. HI and ">" add to the results above, LO and "<" to those below, which makes 3
    // each. NA counts on neither side. The mean is 20 / 4 = 5 over the four plain numbers.
    e.Count = 9, e.FirstDay = 1, e.LastDay = 9, e.Minimum = 3.9, e.Median = 5.0, e.Mean = 5.0,
    e.Maximum = 6.1, e.Unit = UnitMmolPerL, e.Above = 3, e.Below = 3, e.High = 1, e.Low = 1,
    e.NotAvailable = 1, e.BelowLimit = 1, e.AboveLimit = 1;
    cases.push_back(
        {"TargetsStrictForNumbersBoundsForFlags",
         {Mmol(1, 3.9), Mmol(2, 4.0), Mmol(3, 6.0), Mmol(4, 6.1), Chol(5, HI, 0, UnitMmolPerL),
          Chol(6, LO, 0, UnitMmolPerL), Chol(7, QStringLiteral("<"), 2.6, UnitMmolPerL),
          Chol(8, QStringLiteral(">"), 10.3, UnitMmolPerL), Na(9)},
         TUnitChoice::AsMeasured,
         Targets(4.0, 6.0, UnitMmolPerL),
         e});

    e = {};
    // The figures stay in the unit of the results while the targets are compared in theirs, so
    // 154.68 falls below 155 and 232.02 lies above 232.
    e.Count = 3, e.FirstDay = 1, e.LastDay = 3, e.Minimum = 4.0, e.Median = 5.0, e.Mean = 5.0,
    e.Maximum = 6.0, e.Unit = UnitMmolPerL, e.Above = 1, e.Below = 1;
    // 4.0 mmol/L is 154.68 mg/dL, 6.0 is 232.02.
    cases.push_back({"TargetsInTheOtherUnit",
                     {Mmol(1, 4.0), Mmol(2, 6.0), Mmol(3, 5.0)},
                     TUnitChoice::AsMeasured,
                     Targets(155, 232, UnitMgPerDl),
                     e});

    e = {};
    // Without one common unit there are no figures and no unit to show, but the target counts are
    // still made: 200 mg/dL is about 5.17 mmol/L, inside 1.0 to 9.0, so both are 0 and not unset.
    e.Count = 3, e.FirstDay = 1, e.LastDay = 3, e.Above = 0, e.Below = 0;
    cases.push_back({"AsMeasuredMixedUnitsHaveNoFigures",
                     {Mmol(1, 5.0), Mgdl(2, 200), Mmol(3, 4.0)},
                     TUnitChoice::AsMeasured,
                     Targets(1.0, 9.0, UnitMmolPerL),
                     e});

    e = {};
    // At 38.67 mg/dL to the mmol/L, 193.35 becomes 5.0 and 232.02 becomes 6.0, giving (5 + 5 + 6)
    // / 3.
    e.Count = 3, e.FirstDay = 1, e.LastDay = 3, e.Minimum = 5.0, e.Median = 5.0, e.Mean = 16.0 / 3,
    e.Maximum = 6.0, e.Unit = UnitMmolPerL;
    cases.push_back({"MixedUnitsConvertedToMmol",
                     {Mmol(1, 5.0), Mgdl(2, 193.35), Mgdl(3, 232.02)},
                     TUnitChoice::MmolPerL,
                     none,
                     e});

    e = {};
    // Here 5.0 mmol/L becomes 193.35 and lands between 100 and 200 as the median.
    e.Count = 3, e.FirstDay = 1, e.LastDay = 3, e.Minimum = 100, e.Median = 193.35,
    e.Mean = (193.35 + 200 + 100) / 3, e.Maximum = 200, e.Unit = UnitMgPerDl;
    cases.push_back({"MixedUnitsConvertedToMgdl",
                     {Mmol(1, 5.0), Mgdl(2, 200), Mgdl(3, 100)},
                     TUnitChoice::MgPerDl,
                     none,
                     e});

    e = {};
    // Zero, negative, NaN, infinite and absurdly large values are left out, and so is a number
    // without a unit. They still count as results and still set the period: day 1 is the first day
    // although its value is 0.
    e.Count = 7, e.FirstDay = 1, e.LastDay = 7, e.Minimum = 5, e.Median = 5, e.Mean = 5,
    e.Maximum = 5, e.Unit = UnitMmolPerL, e.LeftOut = 6;
    cases.push_back(
        {"DamagedValuesLeftOut",
         {Mmol(1, 0), Mmol(2, -1), Mmol(3, NaN), Mmol(4, 1e308), Chol(5, QString(), 5.2, QString()),
          Mmol(6, std::numeric_limits<double>::infinity()), Mmol(7, 5.0)},
         TUnitChoice::AsMeasured,
         none,
         e});

    e = {};
    // The first row holds a patient result and a control value. It adds one to Count and one to
    // Control, and its 9.9 must not reach the figures.
    e.Count = 1, e.FirstDay = 1, e.LastDay = 1, e.Minimum = 5, e.Median = 5, e.Mean = 5,
    e.Maximum = 5, e.Unit = UnitMmolPerL, e.Control = 2;
    THistoryRecord both = Mmol(1, 5.0);
    both.ControlLine = QStringLiteral("Control: 9.9 mmol/L");
    both.Control = 9.9;
    both.ControlUnit = UnitMmolPerL;
    cases.push_back({"ControlValueNeverThePatients",
                     {both, ControlOnly(2, 9.8)},
                     TUnitChoice::AsMeasured,
                     none,
                     e});

    e = {};
    // With targets set but no rows the counts are 0; unset is kept for a missing target.
    e.Above = 0, e.Below = 0;
    cases.push_back({"EmptyPeriod", {}, TUnitChoice::MmolPerL, Targets(4.0, 6.0, UnitMmolPerL), e});

    e = {};
    // 200 is not above 240, so Above is 0, while Below stays unset for want of a lower target.
    e.Count = 1, e.FirstDay = 1, e.LastDay = 1, e.Minimum = 200, e.Median = 200, e.Mean = 200,
    e.Maximum = 200, e.Unit = UnitMgPerDl, e.Above = 0;
    cases.push_back({"OneResultUpperTargetOnly",
                     {Mgdl(1, 200)},
                     TUnitChoice::AsMeasured,
                     Targets(std::nullopt, 240, UnitMgPerDl),
                     e});
    return cases;
}

class StatisticsTable : public testing::TestWithParam<TStatCase> {};

void ExpectFigure(const std::optional<double>& got, const std::optional<double>& want,
                  const char* what) {
    // A failed ASSERT leaves only this helper, so the caller goes on to the next figure. It also
    // keeps the dereference below from reading an empty value.
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-9) << what;
    }
}

TEST_P(StatisticsTable, MatchesHandComputedFigures) {
    const TStatCase& c = GetParam();
    const THistoryStatistics s = ComputeStatistics(c.Rows, c.Unit, c.Patient);
    const TExpected& e = c.Expect;
    EXPECT_EQ(s.Count, e.Count);
    ASSERT_EQ(s.First.has_value(), e.FirstDay.has_value());
    if (e.FirstDay) {
        EXPECT_DOUBLE_EQ(*s.First, Day0 + *e.FirstDay + 0.5);
        EXPECT_DOUBLE_EQ(*s.Last, Day0 + *e.LastDay + 0.5);
    }
    ExpectFigure(s.Minimum, e.Minimum, "minimum");
    ExpectFigure(s.Median, e.Median, "median");
    ExpectFigure(s.Mean, e.Mean, "mean");
    ExpectFigure(s.Maximum, e.Maximum, "maximum");
    EXPECT_EQ(s.Unit, e.Unit);
    EXPECT_EQ(s.AboveTarget, e.Above);
    EXPECT_EQ(s.BelowTarget, e.Below);
    EXPECT_EQ(s.High, e.High);
    EXPECT_EQ(s.Low, e.Low);
    EXPECT_EQ(s.NotAvailable, e.NotAvailable);
    EXPECT_EQ(s.ControlTests, e.Control);
    EXPECT_EQ(s.BelowLimit, e.BelowLimit);
    EXPECT_EQ(s.AboveLimit, e.AboveLimit);
    EXPECT_EQ(s.LeftOut, e.LeftOut);
}

INSTANTIATE_TEST_SUITE_P(History, StatisticsTable, testing::ValuesIn(Cases()), TCaseName());

// The target counts compare in the target's own unit, so switching the unit
// shown never moves a result across a target.
TEST(Statistics, TargetCountsDoNotDependOnTheUnitShown) {
    // 155 and 232 mg/dL sit exactly on the targets and must count on neither side. HI has no unit
    // and still counts as above.
    const std::vector<THistoryRecord> rows = {
        Mmol(1, 4.0),   Mgdl(2, 155.0), Mgdl(3, 154.0),           Mmol(4, 6.0),
        Mgdl(5, 232.0), Mgdl(6, 233.0), Chol(7, HI, 0, QString())};
    for (const QString& unit : {UnitMmolPerL, UnitMgPerDl}) {
        // The same two limits in either unit: divided by the factor they are about 4.008 and
        // 5.9995 mmol/L.
        const TPatient patient =
            unit == UnitMgPerDl ? Targets(155, 232, unit)
                                : Targets(155 / MgPerDlPerMmolPerL, 232 / MgPerDlPerMmolPerL, unit);
        for (TUnitChoice shown :
             {TUnitChoice::AsMeasured, TUnitChoice::MmolPerL, TUnitChoice::MgPerDl}) {
            const THistoryStatistics s = ComputeStatistics(rows, shown, patient);
            // Below: 4.0 mmol/L (154.68) and 154; above: 6.0 mmol/L (232.02), 233 and HI.
            EXPECT_EQ(s.BelowTarget, 2) << unit.toStdString() << int(shown);
            EXPECT_EQ(s.AboveTarget, 3) << unit.toStdString() << int(shown);
        }
    }
}

} // namespace
