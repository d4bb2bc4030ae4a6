#pragma once

#include "HistoryRecord.h"
#include "HistoryUnits.h"

#include <optional>

struct TMeterSetting;

// What a stored reading says, read from its flag, number and unit the way
// the list shows them: HI and LO are flags of their own whatever the value,
// "<" and ">" carry the meter's limit as their number, NA carries none.
enum class TReadingKind {
    None,         // no such line in the record
    Number,       // a plain result with a usable number and unit
    High,         // "HI": above what the meter measures
    Low,          // "LO": below what the meter measures
    Below,        // "<" followed by the meter's lower limit
    Above,        // ">" followed by the meter's upper limit
    NotAvailable, // "NA"
    Unusable,     // a line whose number is missing, 0 or less, not finite, beyond any
                  // cholesterol, or in a unit this program does not know (a damaged row)
};

// Views into the record's texts: the record must outlive the reading.
struct THistoryReading {
    QStringView Line;
    std::optional<double> Value;
    QStringView Unit;
    QStringView Flag;
};

THistoryReading CholesterolReading(const THistoryRecord& record);
THistoryReading ControlReading(const THistoryRecord& record);

// The range the meter measures: a HI result is drawn at the upper limit, a
// LO result at the lower one, and a flag without a unit counts in the
// meter's default unit. The figures are the System_Info defaults when that
// row holds a usable pair, else the meter's printed limits ("<2.6" and
// ">10.3" mmol/L, "<100" and ">400" mg/dL).
struct TMeterLimits {
    double LowMmolPerL = 2.6;
    double HighMmolPerL = 10.3;
    double LowMgPerDl = 100;
    double HighMgPerDl = 400;
    TUnitChoice DefaultUnit = TUnitChoice::MmolPerL;

    double Low(TUnitChoice unit) const;
    double High(TUnitChoice unit) const;
};

// The limits from System_Info (fDefaultLowValue, fDefaultHighValue in
// fDefaultUnit): used when both are above 0, low below high, in a known
// unit; otherwise the meter's printed limits.
TMeterLimits MeterLimitsFromSetting(const TMeterSetting& setting);

// No value above this (in mg/dL, 51.7 mmol/L) is a cholesterol result: it
// comes from a damaged row and is left out.
inline constexpr double MaxPlausibleMgPerDl = 2000;

TReadingKind ReadingKind(const THistoryReading& reading);

// The unit the reading was measured in; a flag without a unit counts in the
// meter's default unit; none for a number in an unknown unit.
std::optional<TUnitChoice> MeasuredUnit(const THistoryReading& reading, TReadingKind kind,
                                        const TMeterLimits& limits);

// Where the reading sits on a chart, in the unit it is shown in (`shown`,
// or the measured unit for AsMeasured): its number, or for HI and LO the
// meter's limit, and for "<" / ">" their own number (the limit when it has
// none). None for NA, no reading and damaged rows.
struct TPlotValue {
    double Value = 0;
    TUnitChoice Unit = TUnitChoice::MmolPerL; // never AsMeasured
};
std::optional<TPlotValue> PlotValue(const THistoryReading& reading, TReadingKind kind,
                                    TUnitChoice shown, const TMeterLimits& limits);

// All a reading says that the figures and the chart use, without its texts:
// its kind, the unit its text names (none: no known unit) and its number
// where the kind has one. The same answers as the reading itself, for any
// unit shown and any meter limits.
struct TReadingFacts {
    TReadingKind Kind = TReadingKind::None;
    std::optional<TUnitChoice> Unit;
    std::optional<double> Value; // Number, Below and Above only
};
TReadingFacts FactsOf(const THistoryReading& reading);
std::optional<TUnitChoice> MeasuredUnit(const TReadingFacts& reading, const TMeterLimits& limits);
std::optional<TPlotValue> PlotValue(const TReadingFacts& reading, TUnitChoice shown,
                                    const TMeterLimits& limits);

// What the figures and the chart read of a history row.
struct THistoryFacts {
    qint64 Key = 0;
    TDateTime TestDateTime = 0;
    TReadingFacts Cholesterol;
    TReadingFacts Control;
};
THistoryFacts FactsOf(const THistoryRecord& record);

// A control-solution test is a row whose control line carries a reading;
// its control value is never one of the patient's results. The row's
// cholesterol line, when it has one, still counts as the patient's.
bool IsControlTest(const THistoryRecord& record);
