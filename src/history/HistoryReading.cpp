/*
 * Sorts a record's cholesterol and control readings into kinds and works out which number and unit
 * to plot for each. KindOf decides the kind from the texts and the value, FactsOf reduces a
 * reading to its kind, unit and number, and the MeasuredUnit and PlotValue overloads for a raw
 * reading pass such facts on, so their rules stand in one place. Flagged readings can borrow a
 * unit or a value from TMeterLimits, which MeterLimitsFromSetting fills from a meter's settings.
 */
#include "HistoryReading.h"

#include "Settings.h"

#include <cmath>

namespace {

bool IsFlag(QStringView flag, const char* word) {
    return flag.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

double ToMgPerDl(double value, TUnitChoice measured) {
    return measured == TUnitChoice::MgPerDl ? value : value * MgPerDlPerMmolPerL;
}

double InUnit(double value, TUnitChoice from, TUnitChoice to) {
    if (from == to)
        return value;
    return to == TUnitChoice::MgPerDl ? value * MgPerDlPerMmolPerL : value / MgPerDlPerMmolPerL;
}

} // namespace

THistoryReading CholesterolReading(const THistoryRecord& record) {
    return {record.CholesterolLine, record.Cholesterol, record.CholesterolUnit,
            record.CholesterolFlag};
}

THistoryReading ControlReading(const THistoryRecord& record) {
    return {record.ControlLine, record.Control, record.ControlUnit, record.ControlFlag};
}

double TMeterLimits::Low(TUnitChoice unit) const {
    return unit == TUnitChoice::MgPerDl ? LowMgPerDl : LowMmolPerL;
}

double TMeterLimits::High(TUnitChoice unit) const {
    return unit == TUnitChoice::MgPerDl ? HighMgPerDl : HighMmolPerL;
}

TMeterLimits MeterLimitsFromSetting(const TMeterSetting& setting) {
    TMeterLimits limits;
    const std::optional<TUnitChoice> unit = UnitOfText(setting.DefaultUnit);
    if (unit)
        limits.DefaultUnit = *unit;
    const double low = setting.DefaultLowValue;
    const double high = setting.DefaultHighValue;
    // The limits are taken only as a pair, with a known unit and 0 < low < high: 100 and 100 is
    // refused. Otherwise TMeterLimits keeps its own limits, though a unit that could be read is
    // already set.
    if (!unit || low <= 0 || high <= low)
        return limits;
    const double mgdl = *unit == TUnitChoice::MgPerDl ? 1.0 : MgPerDlPerMmolPerL;
    // Testing the upper limit is enough, since the lower one is known to be smaller.
    if (high * mgdl > MaxPlausibleMgPerDl)
        return limits;
    limits.LowMgPerDl = low * mgdl;
    limits.HighMgPerDl = high * mgdl;
    limits.LowMmolPerL = low * mgdl / MgPerDlPerMmolPerL;
    limits.HighMmolPerL = high * mgdl / MgPerDlPerMmolPerL;
    return limits;
}

namespace {

// `measured`: the unit the reading's text names, as UnitOfText reads it.
TReadingKind KindOf(const THistoryReading& reading, std::optional<TUnitChoice> measured) {
    const QStringView flag = reading.Flag.trimmed();
    const QStringView unit = reading.Unit.trimmed();
    // A value of 0 counts as empty only when the texts are empty too. A 0 with a readable unit and
    // no flag goes on and ends as Unusable.
    if (reading.Line.trimmed().isEmpty() && flag.isEmpty() && unit.isEmpty() &&
        reading.Value.value_or(0) == 0)
        return TReadingKind::None;
    if (IsFlag(flag, "HI"))
        return TReadingKind::High;
    if (IsFlag(flag, "LO"))
        return TReadingKind::Low;
    // HI and LO are settled above because they need no number. The missing value is caught before
    // the < and > flags, so a "<" without a number is NotAvailable, not Below.
    if (IsFlag(flag, "NA") || unit == QLatin1String("NA") || !reading.Value)
        return TReadingKind::NotAvailable;
    if (flag.startsWith(u'<'))
        return TReadingKind::Below;
    if (flag.startsWith(u'>'))
        return TReadingKind::Above;
    const double value = *reading.Value;
    if (!measured || !std::isfinite(value) || value <= 0)
        return TReadingKind::Unusable;
    return ToMgPerDl(value, *measured) > MaxPlausibleMgPerDl ? TReadingKind::Unusable
                                                             : TReadingKind::Number;
}

} // namespace

TReadingKind ReadingKind(const THistoryReading& reading) {
    return KindOf(reading, UnitOfText(reading.Unit));
}

std::optional<TUnitChoice> MeasuredUnit(const THistoryReading& reading, TReadingKind kind,
                                        const TMeterLimits& limits) {
    return MeasuredUnit(TReadingFacts{kind, UnitOfText(reading.Unit), reading.Value}, limits);
}

std::optional<TPlotValue> PlotValue(const THistoryReading& reading, TReadingKind kind,
                                    TUnitChoice shown, const TMeterLimits& limits) {
    return PlotValue(TReadingFacts{kind, UnitOfText(reading.Unit), reading.Value}, shown, limits);
}

TReadingFacts FactsOf(const THistoryReading& reading) {
    const std::optional<TUnitChoice> measured = UnitOfText(reading.Unit);
    const TReadingKind kind = KindOf(reading, measured);
    // The number is kept only for the kinds whose plotted value can come from it; one stored
    // beside HI or LO is dropped, as the limit stands for it.
    const bool numbered =
        kind == TReadingKind::Number || kind == TReadingKind::Below || kind == TReadingKind::Above;
    return {kind, measured, numbered ? reading.Value : std::nullopt};
}

std::optional<TUnitChoice> MeasuredUnit(const TReadingFacts& reading, const TMeterLimits& limits) {
    if (reading.Unit)
        return reading.Unit;
    switch (reading.Kind) {
    case TReadingKind::High:
    case TReadingKind::Low:
    case TReadingKind::Below:
    case TReadingKind::Above:
        // A flagged result is still plotted when its unit cannot be read, in the meter's default
        // unit.
        return limits.DefaultUnit;
    default:
        return std::nullopt;
    }
}

std::optional<TPlotValue> PlotValue(const TReadingFacts& reading, TUnitChoice shown,
                                    const TMeterLimits& limits) {
    const TReadingKind kind = reading.Kind;
    const std::optional<TUnitChoice> measured = MeasuredUnit(reading, limits);
    if (!measured)
        return std::nullopt;
    const TUnitChoice unit = shown == TUnitChoice::AsMeasured ? *measured : shown;
    switch (kind) {
    case TReadingKind::High:
        return TPlotValue{limits.High(unit), unit};
    case TReadingKind::Low:
        return TPlotValue{limits.Low(unit), unit};
    case TReadingKind::Below:
    case TReadingKind::Above: {
        // The number the meter printed is its limit; a damaged one gives way
        // to the known limit.
        const double value = reading.Value.value_or(0);
        // A missing number arrives here as 0 and so takes the limit as well. The limit is already
        // in the shown unit and needs no conversion.
        if (!std::isfinite(value) || value <= 0 ||
            ToMgPerDl(value, *measured) > MaxPlausibleMgPerDl)
            return TPlotValue{kind == TReadingKind::Below ? limits.Low(unit) : limits.High(unit),
                              unit};
        return TPlotValue{InUnit(value, *measured, unit), unit};
    }
    case TReadingKind::Number:
        // Relies on a Number having a value, which KindOf ensures; facts built any other way must
        // keep to that, or this reads an empty optional.
        return TPlotValue{InUnit(*reading.Value, *measured, unit), unit};
    default:
        return std::nullopt;
    }
}

THistoryFacts FactsOf(const THistoryRecord& record) {
    return {record.Key, record.TestDateTime, FactsOf(CholesterolReading(record)),
            FactsOf(ControlReading(record))};
}

// Whatever is left in the control fields counts, even a reading that is not available or unusable.
bool IsControlTest(const THistoryRecord& record) {
    return ReadingKind(ControlReading(record)) != TReadingKind::None;
}
