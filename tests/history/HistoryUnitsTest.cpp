/*
 * Checks the pure value functions behind the history's figures: conversion between mmol/L and
 * mg/dL, the stored key of a unit choice, the limits taken from a meter's settings, the place of a
 * reading on the plot, and what counts as a control test. Three tables of cases each feed one
 * parameterised body, so a new case is normally just a new row. Numbers are compared within 1e-9
 * and display texts exactly, which keeps the rounding for display apart from the conversion
 * itself.
 */
#include "HistoryUnits.h"
#include "CaseName.h"
#include "HistoryReading.h"
#include "Settings.h"

#include <gtest/gtest.h>

namespace {

// Value is in the unit From, Expected in the unit To. An empty Expected means the text in From
// names no known unit, and Shown is then not looked at.
struct TConversionCase {
    std::string Name;
    double Value;
    QString From;
    TUnitChoice To;
    std::optional<double> Expected;
    QString Shown; // CholesterolText in the unit shown
};

class UnitConversion : public testing::TestWithParam<TConversionCase> {};

TEST_P(UnitConversion, ConvertsAndShows) {
    const TConversionCase& c = GetParam();
    const std::optional<double> got = ConvertCholesterol(c.Value, c.From, c.To);
    // A mismatch ends the test here, so the lines below do not dereference an empty optional.
    ASSERT_EQ(got.has_value(), c.Expected.has_value());
    if (!got)
        return;
    EXPECT_NEAR(*got, *c.Expected, 1e-9);
    // AsMeasured names no unit of its own, so the one in From is looked up for the text: 199.6
    // mg/dL stays 199.6 and shows as 200. A From that gave no result has already returned above.
    const TUnitChoice shownIn = c.To == TUnitChoice::AsMeasured ? *UnitOfText(c.From) : c.To;
    EXPECT_EQ(CholesterolText(*got, shownIn), c.Shown);
}

// The factor is 38.67 mg/dL to 1 mmol/L: 10.3 * 38.67 = 398.301, shown as 398, and 200 / 38.67 =
// 5.17..., shown as 5.2. Mg/dL shows whole numbers and mmol/L one decimal. Case and a leading
// blank in the unit text do not matter, but an unknown or empty unit gives no value, even for
// AsMeasured.
INSTANTIATE_TEST_SUITE_P(
    History, UnitConversion,
    testing::Values(
        TConversionCase{"MmolToMgdl", 5.0, UnitMmolPerL, TUnitChoice::MgPerDl, 193.35, "193"},
        TConversionCase{"MgdlToMmol", 200, UnitMgPerDl, TUnitChoice::MmolPerL, 200 / 38.67, "5.2"},
        TConversionCase{"MmolKept", 5.17, UnitMmolPerL, TUnitChoice::MmolPerL, 5.17, "5.2"},
        TConversionCase{"AsMeasuredMgdl", 199.6, UnitMgPerDl, TUnitChoice::AsMeasured, 199.6,
                        "200"},
        TConversionCase{"UnitWithBlankAfterFlag", 10.3, QStringLiteral(" mmol/L"),
                        TUnitChoice::MgPerDl, 10.3 * 38.67, "398"},
        TConversionCase{"UnitAnyCase", 4.0, QStringLiteral("MMOL/l"), TUnitChoice::MgPerDl, 154.68,
                        "155"},
        TConversionCase{"UnknownUnit", 5.0, QStringLiteral("mg%"), TUnitChoice::MmolPerL,
                        std::nullopt, ""},
        TConversionCase{"NoUnit", 5.0, QString(), TUnitChoice::AsMeasured, std::nullopt, ""}),
    TCaseName());

// The fallback matters for a key that is missing or unreadable: the choice becomes AsMeasured,
// which converts nothing. A unit added to the enum has to be added to the loop's list by hand.
TEST(UnitChoice, KeyRoundTripsAndUnknownKeyIsAsMeasured) {
    for (TUnitChoice unit : {TUnitChoice::AsMeasured, TUnitChoice::MmolPerL, TUnitChoice::MgPerDl})
        EXPECT_EQ(UnitChoiceFromKey(UnitChoiceKey(unit)), unit);
    EXPECT_EQ(UnitChoiceFromKey(QStringLiteral("furlongs")), TUnitChoice::AsMeasured);
    EXPECT_EQ(UnitChoiceFromKey(QString()), TUnitChoice::AsMeasured);
}

// Low and High are in Unit, as the meter's settings hold them. The four doubles are the limits
// expected in both units.
struct TLimitCase {
    std::string Name;
    QString Unit;
    int Low;
    int High;
    double LowMmol, HighMmol, LowMgdl, HighMgdl;
    TUnitChoice DefaultUnit;
};

class MeterLimits : public testing::TestWithParam<TLimitCase> {};

TEST_P(MeterLimits, FromSystemInfoOrThePrintedLimits) {
    const TLimitCase& c = GetParam();
    TMeterSetting setting;
    setting.DefaultUnit = c.Unit;
    setting.DefaultLowValue = c.Low;
    setting.DefaultHighValue = c.High;
    const TMeterLimits limits = MeterLimitsFromSetting(setting);
    EXPECT_NEAR(limits.LowMmolPerL, c.LowMmol, 1e-9);
    EXPECT_NEAR(limits.HighMmolPerL, c.HighMmol, 1e-9);
    EXPECT_NEAR(limits.LowMgPerDl, c.LowMgdl, 1e-9);
    EXPECT_NEAR(limits.HighMgPerDl, c.HighMgdl, 1e-9);
    EXPECT_EQ(limits.DefaultUnit, c.DefaultUnit);
}

// A usable pair is converted into the other unit: 3 and 12 mmol/L give 116.01 and 464.04 mg/dL. A
// zero, reversed or absurd pair, or one without a unit, is dropped whole for 2.6 to 10.3 mmol/L
// and 100 to 400 mg/dL. These two ranges are rounded separately, as 10.3 * 38.67 is 398.301 and
// not 400. A known unit still sets DefaultUnit when its limits are dropped.
INSTANTIATE_TEST_SUITE_P(
    History, MeterLimits,
    testing::Values(
        // The row a new database gets: mmol/L, no limits.
        TLimitCase{"NewDatabase", "mmol/L", 0, 0, 2.6, 10.3, 100, 400, TUnitChoice::MmolPerL},
        TLimitCase{"MgdlPair", "mg/dL", 120, 500, 120 / 38.67, 500 / 38.67, 120, 500,
                   TUnitChoice::MgPerDl},
        TLimitCase{"MmolPair", "mmol/L", 3, 12, 3, 12, 3 * 38.67, 12 * 38.67,
                   TUnitChoice::MmolPerL},
        TLimitCase{"LowAboveHigh", "mg/dL", 500, 120, 2.6, 10.3, 100, 400, TUnitChoice::MgPerDl},
        TLimitCase{"UnknownUnit", "", 120, 500, 2.6, 10.3, 100, 400, TUnitChoice::MmolPerL},
        TLimitCase{"Absurd", "mmol/L", 1, 100000, 2.6, 10.3, 100, 400, TUnitChoice::MmolPerL}),
    TCaseName());

// An empty At means the reading is not drawn. AtUnit is then not compared, and its value in such
// rows has no meaning.
struct TPlotCase {
    std::string Name;
    QString Flag;
    std::optional<double> Value;
    QString Unit;
    TUnitChoice Shown;
    TReadingKind Kind;
    std::optional<double> At;
    TUnitChoice AtUnit;
};

class ReadingPlot : public testing::TestWithParam<TPlotCase> {};

TEST_P(ReadingPlot, KindAndWhereItIsDrawn) {
    const TPlotCase& c = GetParam();
    const QString line = QStringLiteral("Cholesterol: x");
    // The members go in as line, value, unit, flag, which is not the order of the case's own
    // fields.
    const THistoryReading reading{line, c.Value, c.Unit, c.Flag};
    const TReadingKind kind = ReadingKind(reading);
    EXPECT_EQ(kind, c.Kind);
    const std::optional<TPlotValue> at = PlotValue(reading, kind, c.Shown, TMeterLimits());
    ASSERT_EQ(at.has_value(), c.At.has_value());
    if (at) {
        EXPECT_NEAR(at->Value, *c.At, 1e-9);
        EXPECT_EQ(at->Unit, c.AtUnit);
    }
}

constexpr auto Mmol = TUnitChoice::MmolPerL;
constexpr auto Mgdl = TUnitChoice::MgPerDl;
constexpr auto Measured = TUnitChoice::AsMeasured;

// HI and LO are drawn at the limit belonging to the shown unit, so HI in mg/dL shown as mmol/L
// lands on 10.3, not on 400 / 38.67 = 10.34. Readings with < or > use their own number unless it
// is unusable, as 1e308 is, and then the limit. A plain reading has no limit to fall back on, so
// zero, negative and huge ones are left out.
INSTANTIATE_TEST_SUITE_P(
    History, ReadingPlot,
    testing::Values(
        TPlotCase{"Plain", "", 5.2, "mmol/L", Measured, TReadingKind::Number, 5.2, Mmol},
        TPlotCase{"HiAtUpperLimit", "HI", 0, " mg/dL", Measured, TReadingKind::High, 400, Mgdl},
        TPlotCase{"HiConverted", "HI", 0, " mg/dL", Mmol, TReadingKind::High, 10.3, Mmol},
        TPlotCase{"LoWithoutUnitInDefaultUnit", "lo", 0, "", Measured, TReadingKind::Low, 2.6,
                  Mmol},
        TPlotCase{"BelowAtItsOwnNumber", "<", 100, "mg/dL", Measured, TReadingKind::Below, 100,
                  Mgdl},
        TPlotCase{"AboveConverted", ">", 10.3, "mmol/L", Mgdl, TReadingKind::Above, 10.3 * 38.67,
                  Mgdl},
        TPlotCase{"AboveDamagedNumberAtLimit", ">", 1e308, "mmol/L", Measured, TReadingKind::Above,
                  10.3, Mmol},
        TPlotCase{"NaNotDrawn", "NA", std::nullopt, "", Measured, TReadingKind::NotAvailable,
                  std::nullopt, Mmol},
        TPlotCase{"ZeroNotDrawn", "", 0, "mmol/L", Measured, TReadingKind::Unusable, std::nullopt,
                  Mmol},
        TPlotCase{"NegativeNotDrawn", "", -3, "mg/dL", Mgdl, TReadingKind::Unusable, std::nullopt,
                  Mmol},
        TPlotCase{"HugeNotDrawn", "", 1e308, "mg/dL", Mgdl, TReadingKind::Unusable, std::nullopt,
                  Mmol}),
    TCaseName());

// The number alone can't decide, since 0 stands both for a missing control line and for a control
// that read HI. The first record has no control line and is no control test; the last one has the
// same 0 but a line and a flag, and is one.
TEST(ControlTest, AControlLineWithAReadingMakesAControlTest) {
    THistoryRecord r;
    r.CholesterolLine = QStringLiteral("Cholesterol: 5.0 mmol/L");
    r.Cholesterol = 5.0;
    r.CholesterolUnit = UnitMmolPerL;
    r.Control = 0; // the import's value when the line is missing
    EXPECT_FALSE(IsControlTest(r));
    r.ControlLine = QStringLiteral("Control: 5.2 mmol/L");
    r.Control = 5.2;
    r.ControlUnit = UnitMmolPerL;
    EXPECT_TRUE(IsControlTest(r));
    r.ControlLine = QStringLiteral("Control: HI");
    r.Control = 0;
    r.ControlUnit.clear();
    r.ControlFlag = QStringLiteral("HI");
    EXPECT_TRUE(IsControlTest(r));
}

} // namespace
