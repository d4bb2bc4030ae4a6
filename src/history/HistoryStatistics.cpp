#include "HistoryStatistics.h"

#include <algorithm>
#include <cmath>

namespace {

// A target in the target's own unit; a target without a known unit counts
// in the meter's default unit.
struct TTarget {
    double Value = 0;
    TUnitChoice Unit = TUnitChoice::MmolPerL;
};

std::optional<TTarget> TargetOf(const std::optional<double>& value, const TPatient& patient,
                                const TMeterLimits& limits) {
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return TTarget{*value, UnitOfText(patient.TargetUnit).value_or(limits.DefaultUnit)};
}

double InUnit(const TPlotValue& value, TUnitChoice unit) {
    if (value.Unit == unit)
        return value.Value;
    return unit == TUnitChoice::MgPerDl ? value.Value * MgPerDlPerMmolPerL
                                        : value.Value / MgPerDlPerMmolPerL;
}

} // namespace

THistoryStatistics ComputeStatistics(const std::vector<THistoryRecord>& rows, TUnitChoice unit,
                                     const TPatient& patient, const TMeterLimits& limits) {
    THistoryStatistics stats;
    const std::optional<TTarget> upper = TargetOf(patient.TargetHigh, patient, limits);
    const std::optional<TTarget> lower = TargetOf(patient.TargetLow, patient, limits);
    if (upper)
        stats.AboveTarget = 0;
    if (lower)
        stats.BelowTarget = 0;

    std::vector<double> values;
    values.reserve(rows.size());
    double sum = 0;
    double minimum = HUGE_VAL;
    double maximum = -HUGE_VAL;
    std::optional<TUnitChoice> valueUnit;
    bool mixed = false;
    for (const THistoryRecord& row : rows) {
        if (IsControlTest(row))
            ++stats.ControlTests;
        const THistoryReading reading = CholesterolReading(row);
        const TReadingKind kind = ReadingKind(reading);
        if (kind == TReadingKind::None)
            continue;
        ++stats.Count;
        if (!stats.First || row.TestDateTime < *stats.First)
            stats.First = row.TestDateTime;
        if (!stats.Last || row.TestDateTime > *stats.Last)
            stats.Last = row.TestDateTime;
        switch (kind) {
        case TReadingKind::High:
            ++stats.High;
            break;
        case TReadingKind::Low:
            ++stats.Low;
            break;
        case TReadingKind::Below:
            ++stats.BelowLimit;
            break;
        case TReadingKind::Above:
            ++stats.AboveLimit;
            break;
        case TReadingKind::NotAvailable:
            ++stats.NotAvailable;
            break;
        case TReadingKind::Unusable:
            ++stats.LeftOut;
            break;
        default:
            break;
        }
        const std::optional<TPlotValue> plotted = PlotValue(reading, kind, unit, limits);
        if (!plotted) {
            if (kind == TReadingKind::Number)
                ++stats.LeftOut;
            continue;
        }
        const bool upward = kind == TReadingKind::High || kind == TReadingKind::Above;
        const bool downward = kind == TReadingKind::Low || kind == TReadingKind::Below;
        if (upper) {
            const double v = InUnit(*plotted, upper->Unit);
            if ((kind == TReadingKind::Number && v > upper->Value) || (upward && v >= upper->Value))
                ++*stats.AboveTarget;
        }
        if (lower) {
            const double v = InUnit(*plotted, lower->Unit);
            if ((kind == TReadingKind::Number && v < lower->Value) ||
                (downward && v <= lower->Value))
                ++*stats.BelowTarget;
        }
        if (kind != TReadingKind::Number)
            continue;
        if (valueUnit && *valueUnit != plotted->Unit)
            mixed = true;
        valueUnit = plotted->Unit;
        values.push_back(plotted->Value);
        sum += plotted->Value;
        minimum = std::min(minimum, plotted->Value);
        maximum = std::max(maximum, plotted->Value);
    }

    if (values.empty() || mixed)
        return stats;
    stats.Unit = *valueUnit == TUnitChoice::MgPerDl ? UnitMgPerDl : UnitMmolPerL;
    stats.Minimum = minimum;
    stats.Maximum = maximum;
    stats.Mean = sum / static_cast<double>(values.size());
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    double median = *middle;
    if (values.size() % 2 == 0)
        median = (median + *std::max_element(values.begin(), middle)) / 2;
    stats.Median = median;
    return stats;
}
