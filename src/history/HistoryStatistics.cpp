/*
 * Boils the rows of a period down to counts and figures in one pass. Add sorts a row's cholesterol
 * reading by kind, compares it with the patient's targets and keeps its number when it is a plain
 * result; Result then derives the mean and median from the kept numbers. Result changes nothing in
 * the pass, so rows may still be added after it. First and last dates are found by comparison, so
 * the rows need no particular order.
 */
#include "HistoryStatistics.h"

#include <algorithm>
#include <cmath>

namespace {

// Any unit but MgPerDl is converted as mmol/L, so AsMeasured must not be passed. Equal units skip
// the arithmetic and its rounding.
double InUnit(const TPlotValue& value, TUnitChoice unit) {
    if (value.Unit == unit)
        return value.Value;
    return unit == TUnitChoice::MgPerDl ? value.Value * MgPerDlPerMmolPerL
                                        : value.Value / MgPerDlPerMmolPerL;
}

} // namespace

// A target in the target's own unit; a target without a known unit counts
// in the meter's default unit.
THistoryStatisticsPass::THistoryStatisticsPass(TUnitChoice unit, const TPatient& patient,
                                               const TMeterLimits& limits)
    : Unit(unit), Limits(limits) {
    const TUnitChoice targetUnit = UnitOfText(patient.TargetUnit).value_or(limits.DefaultUnit);
    if (patient.TargetHigh && std::isfinite(*patient.TargetHigh))
        Upper = TTarget{*patient.TargetHigh, targetUnit};
    if (patient.TargetLow && std::isfinite(*patient.TargetLow))
        Lower = TTarget{*patient.TargetLow, targetUnit};
    // A count of 0 says "target set, nothing beyond it"; no count says "no target". Add increments
    // through the optional, so it must hold a value whenever the target does.
    if (Upper)
        Stats.AboveTarget = 0;
    if (Lower)
        Stats.BelowTarget = 0;
}

void THistoryStatisticsPass::Add(const THistoryRecord& row) {
    Add(FactsOf(row));
}

void THistoryStatisticsPass::Add(const THistoryFacts& row) {
    if (row.Control.Kind != TReadingKind::None)
        ++Stats.ControlTests;
    const TReadingFacts& reading = row.Cholesterol;
    const TReadingKind kind = reading.Kind;
    if (kind == TReadingKind::None)
        return;
    ++Stats.Count;
    if (!Stats.First || row.TestDateTime < *Stats.First)
        Stats.First = row.TestDateTime;
    if (!Stats.Last || row.TestDateTime > *Stats.Last)
        Stats.Last = row.TestDateTime;
    switch (kind) {
    case TReadingKind::High:
        ++Stats.High;
        break;
    case TReadingKind::Low:
        ++Stats.Low;
        break;
    case TReadingKind::Below:
        ++Stats.BelowLimit;
        break;
    case TReadingKind::Above:
        ++Stats.AboveLimit;
        break;
    case TReadingKind::NotAvailable:
        ++Stats.NotAvailable;
        break;
    case TReadingKind::Unusable:
        ++Stats.LeftOut;
        break;
    default:
        break;
    }
    const std::optional<TPlotValue> plotted = PlotValue(reading, Unit, Limits);
    if (!plotted) {
        // NA and unusable readings were counted in the switch above; only a number that cannot be
        // plotted is still uncounted.
        if (kind == TReadingKind::Number)
            ++Stats.LeftOut;
        return;
    }
    const bool upward = kind == TReadingKind::High || kind == TReadingKind::Above;
    const bool downward = kind == TReadingKind::Low || kind == TReadingKind::Below;
    if (Upper) {
        const double v = InUnit(*plotted, Upper->Unit);
        // With a target of 400 mg/dL a number of 400 is not above it, but a HI drawn at a limit of
        // 400 is, since the true value lies beyond the limit.
        if ((kind == TReadingKind::Number && v > Upper->Value) || (upward && v >= Upper->Value))
            ++*Stats.AboveTarget;
    }
    if (Lower) {
        const double v = InUnit(*plotted, Lower->Unit);
        if ((kind == TReadingKind::Number && v < Lower->Value) || (downward && v <= Lower->Value))
            ++*Stats.BelowTarget;
    }
    if (kind != TReadingKind::Number)
        return;
    if (ValueUnit && *ValueUnit != plotted->Unit)
        Mixed = true;
    ValueUnit = plotted->Unit;
    // Minimum and Maximum start at 0, so the first number must replace them; this has to run
    // before push_back.
    Minimum = Values.empty() ? plotted->Value : std::min(Minimum, plotted->Value);
    Maximum = Values.empty() ? plotted->Value : std::max(Maximum, plotted->Value);
    Values.push_back(plotted->Value);
    Sum += plotted->Value;
}

THistoryStatistics THistoryStatisticsPass::Result() const {
    THistoryStatistics stats = Stats;
    if (Values.empty() || Mixed)
        return stats;
    stats.Unit = *ValueUnit == TUnitChoice::MgPerDl ? UnitMgPerDl : UnitMmolPerL;
    stats.Minimum = Minimum;
    stats.Maximum = Maximum;
    stats.Mean = Sum / static_cast<double>(Values.size());
    std::vector<double> values = Values;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // For 150, 180, 200, 240 the middle element is 200 and the largest before it 180, giving 190.
    // It reorders its input, hence the copy.
    std::nth_element(values.begin(), middle, values.end());
    double median = *middle;
    if (values.size() % 2 == 0)
        median = (median + *std::max_element(values.begin(), middle)) / 2;
    stats.Median = median;
    return stats;
}

THistoryStatistics ComputeStatistics(const std::vector<THistoryRecord>& rows, TUnitChoice unit,
                                     const TPatient& patient, const TMeterLimits& limits) {
    THistoryStatisticsPass pass(unit, patient, limits);
    for (const THistoryRecord& row : rows)
        pass.Add(row);
    return pass.Result();
}
