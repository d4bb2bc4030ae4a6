#include "ChartSeries.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace {

// Local midnight of each day seen, so 100,000 results cost a few hundred
// time-zone look-ups, not 100,000.
class TDayClock {
public:
    std::optional<double> Msecs(TDateTime value) {
        TDateTimeParts parts;
        if (!std::isfinite(value) || !TryDecodeDateTime(value, parts))
            return std::nullopt;
        const qint64 day = static_cast<qint64>(std::floor(value));
        auto it = Midnights.find(day);
        if (it == Midnights.end()) {
            const QDateTime midnight(QDate(parts.Year, parts.Month, parts.Day), QTime(0, 0));
            it = Midnights.emplace(day, static_cast<double>(midnight.toMSecsSinceEpoch())).first;
        }
        const double msecOfDay =
            ((parts.Hour * 60.0 + parts.Minute) * 60.0 + parts.Second) * 1000.0 + parts.MSec;
        return it->second + msecOfDay;
    }

private:
    std::unordered_map<qint64, double> Midnights;
};

TSeriesKind SeriesOf(TReadingKind kind) {
    switch (kind) {
    case TReadingKind::High:
        return TSeriesKind::High;
    case TReadingKind::Low:
        return TSeriesKind::Low;
    case TReadingKind::Below:
        return TSeriesKind::Below;
    case TReadingKind::Above:
        return TSeriesKind::Above;
    default:
        return TSeriesKind::Results;
    }
}

constexpr int KindCount = 6;

std::size_t SlotOf(TSeriesKind kind, TUnitChoice unit) {
    return static_cast<std::size_t>(kind) * 2 + (unit == TUnitChoice::MgPerDl ? 1 : 0);
}

void SortByTime(TChartSeriesData& series) {
    if (std::is_sorted(series.Points.begin(), series.Points.end(),
                       [](const TChartPoint& a, const TChartPoint& b) { return a.X < b.X; }))
        return;
    std::vector<std::size_t> order(series.Points.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return series.Points[a].X < series.Points[b].X;
    });
    std::vector<TChartPoint> points;
    std::vector<qint64> ids;
    points.reserve(order.size());
    ids.reserve(order.size());
    for (std::size_t i : order) {
        points.push_back(series.Points[i]);
        ids.push_back(series.Ids[i]);
    }
    series.Points = std::move(points);
    series.Ids = std::move(ids);
}

} // namespace

std::optional<double> ChartTime(TDateTime value) {
    return TDayClock().Msecs(value);
}

TChartData BuildChartData(const std::vector<THistoryRecord>& records, TUnitChoice unit,
                          bool withControlTests, const TPatient& patient,
                          const TMeterLimits& limits) {
    std::vector<TChartSeriesData> bins(KindCount * 2);
    for (int kind = 0; kind < KindCount; ++kind)
        for (TUnitChoice u : {TUnitChoice::MmolPerL, TUnitChoice::MgPerDl}) {
            TChartSeriesData& s = bins[SlotOf(static_cast<TSeriesKind>(kind), u)];
            s.Kind = static_cast<TSeriesKind>(kind);
            s.Unit = u;
        }
    TDayClock clock;
    TChartData data;
    const auto add = [&](TSeriesKind kind, const TPlotValue& at, double x, qint64 id) {
        TChartSeriesData& s = bins[SlotOf(kind, at.Unit)];
        s.Points.push_back({x, at.Value});
        s.Ids.push_back(id);
        data.FirstX = std::min(data.FirstX.value_or(x), x);
        data.LastX = std::max(data.LastX.value_or(x), x);
    };
    for (const THistoryRecord& record : records) {
        const std::optional<double> x = clock.Msecs(record.TestDateTime);
        if (!x)
            continue;
        const THistoryReading reading = CholesterolReading(record);
        const TReadingKind kind = ReadingKind(reading);
        if (const std::optional<TPlotValue> at = PlotValue(reading, kind, unit, limits))
            add(SeriesOf(kind), *at, *x, record.Id);
        if (!withControlTests)
            continue;
        const THistoryReading control = ControlReading(record);
        const TReadingKind controlKind = ReadingKind(control);
        if (const std::optional<TPlotValue> at = PlotValue(control, controlKind, unit, limits))
            add(TSeriesKind::Control, *at, *x, record.Id);
    }
    for (TChartSeriesData& s : bins) {
        if (s.Points.empty())
            continue;
        SortByTime(s);
        (s.Unit == TUnitChoice::MgPerDl ? data.HasMgdl : data.HasMmol) = true;
        data.Series.push_back(std::move(s));
    }

    // Targets: on their own unit's axis when it is drawn (or nothing is),
    // else converted onto the one axis there is.
    const TUnitChoice targetUnit = UnitOfText(patient.TargetUnit).value_or(limits.DefaultUnit);
    TUnitChoice axis = unit == TUnitChoice::AsMeasured ? targetUnit : unit;
    if (unit == TUnitChoice::AsMeasured && (data.HasMmol || data.HasMgdl)) {
        const bool drawn = targetUnit == TUnitChoice::MgPerDl ? data.HasMgdl : data.HasMmol;
        if (!drawn)
            axis = data.HasMgdl ? TUnitChoice::MgPerDl : TUnitChoice::MmolPerL;
    }
    for (const auto& [value, upper] :
         {std::pair{patient.TargetLow, false}, std::pair{patient.TargetHigh, true}}) {
        if (!value || !std::isfinite(*value) || *value <= 0)
            continue;
        const double shown = targetUnit == axis             ? *value
                             : axis == TUnitChoice::MgPerDl ? *value * MgPerDlPerMmolPerL
                                                            : *value / MgPerDlPerMmolPerL;
        if (shown > (axis == TUnitChoice::MgPerDl ? MaxPlausibleMgPerDl
                                                  : MaxPlausibleMgPerDl / MgPerDlPerMmolPerL))
            continue;
        data.Targets.push_back({shown, axis, upper});
    }
    if (!data.Targets.empty())
        (axis == TUnitChoice::MgPerDl ? data.HasMgdl : data.HasMmol) = true;
    return data;
}
