/*
 * Turns history results into the chart's series and targets, one result at a time. A result's time
 * goes through a caching day clock, its reading becomes a value with a unit, and kind and unit
 * together pick the slot that collects the point. Points and Ids run in parallel and must change
 * together. In a reduced pass a table per slot refers to the points by index, so whatever moves
 * points must renumber that table. Finish then sorts the series, moves them out and places the
 * targets.
 */
#include "ChartSeries.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace {

// Local midnight of each day seen, so a million results cost a few
// thousand calendar and time-zone look-ups, not a million.
class TDayClock {
public:
    std::optional<double> Msecs(TDateTime value) {
        const std::optional<TDayAndMsec> split = SplitDateTime(value);
        if (!split)
            return std::nullopt;
        const double whole = split->Day;
        const qint64 msecOfDay = split->Msec;
        const qint64 day = static_cast<qint64>(whole);
        // Results of one day mostly follow each other, so the last day skips even the map. HasLast
        // is needed because 0 is also a valid day number.
        if (day != LastDay || !HasLast) {
            auto it = Midnights.find(day);
            // A day that cannot be decoded is stored as an empty entry, so it is not tried again
            // either.
            if (it == Midnights.end())
                it = Midnights.emplace(day, MidnightOf(whole)).first;
            LastDay = day;
            LastMidnight = it->second;
            HasLast = true;
        }
        if (!LastMidnight)
            return std::nullopt;
        return *LastMidnight + static_cast<double>(msecOfDay);
    }

private:
    std::optional<double> MidnightOf(TDateTime day) {
        TDateTimeParts parts;
        if (!TryDecodeDateTime(day, parts))
            return std::nullopt;
        const QDate date(parts.Year, parts.Month, parts.Day);
        // Where the clocks keep one offset from a day before the date's UTC
        // midnight to a day after it, every local midnight the zones know
        // lies in between, and the date's is that offset away. Only the few
        // days around a change ask QDateTime, which looks at the zone's file
        // each time and decides what a midnight the clocks skip means.
        constexpr qint64 SecsPerDay = 86400;
        constexpr qint64 UnixEpochJulianDay = 2440588;
        // Seconds from the epoch to the date's midnight in UTC: 2 January 1970 is Julian day
        // 2440589, which gives 86400. With a steady offset of 3600 the local midnight is 82800 s,
        // returned as 82800000 ms.
        const qint64 utcMidnight = (date.toJulianDay() - UnixEpochJulianDay) * SecsPerDay;
        const int offset = Offsets.OfUtc(utcMidnight - SecsPerDay);
        if (offset == Offsets.OfUtc(utcMidnight) &&
            offset == Offsets.OfUtc(utcMidnight + SecsPerDay))
            return static_cast<double>(utcMidnight - offset) * 1000.0;
        const QDateTime midnight(date, QTime(0, 0));
        return static_cast<double>(midnight.toMSecsSinceEpoch());
    }

    TLocalOffsets Offsets;
    std::unordered_map<qint64, std::optional<double>> Midnights;
    qint64 LastDay = 0;
    bool HasLast = false;
    std::optional<double> LastMidnight;
};

// Control is not produced here: it depends on which reading is plotted, not on its kind, so the
// caller names it.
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

// Must equal the number of TSeriesKind values, since it sizes the slot tables and bounds the loop
// that labels them.
constexpr int KindCount = 6;

// Two neighbouring slots per kind, mmol/L first. Control in mg/dL is 5 * 2 + 1 = 11, the last of
// the 12.
std::size_t SlotOf(TSeriesKind kind, TUnitChoice unit) {
    return static_cast<std::size_t>(kind) * 2 + (unit == TUnitChoice::MgPerDl ? 1 : 0);
}

// Sorts a list of indices rather than the points, so that Points and Ids are rearranged alike and
// each point keeps its result. Points of equal time stay in the order they had.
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

// Starts with an empty cache on each call; for many results a pass with its own clock is far
// cheaper.
std::optional<double> ChartTime(TDateTime value) {
    return TDayClock().Msecs(value);
}

namespace {

// One column of a reduced series: its earliest, latest, lowest and highest
// point; -1 where the column has none.
struct TColumnPoints {
    // Earliest, latest, lowest, highest, in the order Add tests them. Each entry is an index into
    // the series' Points, and one point may fill several slots.
    std::size_t Slots[4] = {NoPoint, NoPoint, NoPoint, NoPoint};
    static constexpr std::size_t NoPoint = static_cast<std::size_t>(-1);
};

} // namespace

// The constructor fills the members up to Clock by position, so their order here must match its
// braces.
struct TChartDataPass::TState {
    TUnitChoice Unit;
    bool WithControl;
    TPatient Patient;
    TMeterLimits Limits;
    double From;
    double To;
    int Columns;
    TDayClock Clock;
    // Indexed by SlotOf, as is ColumnsOf.
    std::vector<TChartSeriesData> Bins = std::vector<TChartSeriesData>(KindCount * 2);
    // Per series when reduced: the column's points among the series' own.
    std::vector<std::vector<TColumnPoints>> ColumnsOf =
        std::vector<std::vector<TColumnPoints>>(KindCount * 2);
    std::optional<double> FirstX = std::nullopt;
    std::optional<double> LastX = std::nullopt;

    void Add(TSeriesKind kind, const TPlotValue& at, double x, qint64 id) {
        const std::size_t slot = SlotOf(kind, at.Unit);
        TChartSeriesData& s = Bins[slot];
        // Taken before the span is checked, so both ends also cover results that a reduced pass
        // drops.
        FirstX = std::min(FirstX.value_or(x), x);
        LastX = std::max(LastX.value_or(x), x);
        if (Columns <= 0) {
            s.Points.push_back({x, at.Value});
            s.Ids.push_back(id);
            return;
        }
        // Written as a negation so that a NaN time is dropped too.
        if (!(x >= From && x <= To))
            return;
        std::vector<TColumnPoints>& columns = ColumnsOf[slot];
        if (columns.empty())
            columns.resize(static_cast<std::size_t>(Columns));
        // The middle of the span gives 0.5, which is column 2048 of 4096. A point at To gives 4096
        // and is clamped to 4095.
        const double share = To > From ? (x - From) / (To - From) : 0;
        const std::size_t column = static_cast<std::size_t>(
            std::clamp(std::floor(share * Columns), 0.0, static_cast<double>(Columns - 1)));
        TColumnPoints& c = columns[column];
        const TChartPoint p{x, at.Value};
        // The comparisons are strict, so on a tie the point already held stays.
        const auto replaces = [&](int which) {
            const std::size_t held = c.Slots[which];
            if (held == TColumnPoints::NoPoint)
                return true;
            const TChartPoint& q = s.Points[held];
            switch (which) {
            case 0:
                return p.X < q.X;
            case 1:
                return p.X > q.X;
            case 2:
                return p.Y < q.Y;
            default:
                return p.Y > q.Y;
            }
        };
        bool wanted[4];
        bool any = false;
        // No short cut is taken once one slot is wanted: all four entries must be set, as the
        // loops below read them.
        for (int which = 0; which < 4; ++which)
            any |= wanted[which] = replaces(which);
        if (!any)
            return;
        // The place of a point that only slots the new one takes hold,
        // else a new place; points left behind go at the next compaction.
        std::size_t place = TColumnPoints::NoPoint;
        // Say point A fills all four slots, then a later and higher B takes latest and highest. A
        // is still earliest and lowest, so B gets a new place. If C is later and higher again, it
        // takes both slots B held, and B's place is reused.
        for (int which = 0; which < 4 && place == TColumnPoints::NoPoint; ++which) {
            const std::size_t held = c.Slots[which];
            if (!wanted[which] || held == TColumnPoints::NoPoint)
                continue;
            bool free = true;
            for (int other = 0; other < 4; ++other)
                free = free && (c.Slots[other] != held || wanted[other]);
            if (free)
                place = held;
        }
        if (place == TColumnPoints::NoPoint) {
            place = s.Points.size();
            s.Points.push_back(p);
            s.Ids.push_back(id);
        } else {
            s.Points[place] = p;
            s.Ids[place] = id;
        }
        for (int which = 0; which < 4; ++which)
            if (wanted[which])
                c.Slots[which] = place;
        // With 4096 columns at most 16384 points are in use, while the limit is 33792. Each
        // compaction therefore frees more than half, and its cost is spread over thousands of
        // additions.
        if (s.Points.size() > 8 * static_cast<std::size_t>(Columns) + 1024)
            Compact(slot);
    }

    // Keeps only the points some column holds, in the order they came.
    void Compact(std::size_t slot) {
        TChartSeriesData& s = Bins[slot];
        // Serves twice: first as a mark for points in use, then as the map from old index to new.
        std::vector<std::size_t> moved(s.Points.size(), TColumnPoints::NoPoint);
        for (const TColumnPoints& c : ColumnsOf[slot])
            for (std::size_t i : c.Slots)
                if (i != TColumnPoints::NoPoint)
                    moved[i] = 0;
        std::size_t kept = 0;
        // kept never passes i, so moving points down in place overwrites nothing still to be read.
        // Points 0, 2 and 5 in use become 0, 1 and 2.
        for (std::size_t i = 0; i < s.Points.size(); ++i)
            if (moved[i] != TColumnPoints::NoPoint) {
                s.Points[kept] = s.Points[i];
                s.Ids[kept] = s.Ids[i];
                moved[i] = kept++;
            }
        s.Points.resize(kept);
        s.Ids.resize(kept);
        // The slots must follow the moved points, because Add goes on using them after a
        // compaction.
        for (TColumnPoints& c : ColumnsOf[slot])
            for (std::size_t& i : c.Slots)
                if (i != TColumnPoints::NoPoint)
                    i = moved[i];
    }
};

TChartDataPass::TChartDataPass(TUnitChoice unit, bool withControlTests, const TPatient& patient,
                               const TMeterLimits& limits, double xFrom, double xTo, int columns)
    : State(new TState{unit, withControlTests, patient, limits, xFrom, xTo, columns, {}}) {
    // Every slot gets its kind and unit up front, since Add stores only points and ids, and Finish
    // reads the unit from the series.
    for (int kind = 0; kind < KindCount; ++kind)
        for (TUnitChoice u : {TUnitChoice::MmolPerL, TUnitChoice::MgPerDl}) {
            TChartSeriesData& s = State->Bins[SlotOf(static_cast<TSeriesKind>(kind), u)];
            s.Kind = static_cast<TSeriesKind>(kind);
            s.Unit = u;
        }
}

// Defined here because the unique_ptr can delete TState only where that type is complete.
TChartDataPass::~TChartDataPass() = default;

void TChartDataPass::Add(const THistoryRecord& record) {
    Add(FactsOf(record));
}

// One result can give two points, its reading and its control, both under the same Key. A result
// whose time cannot be read gives none.
void TChartDataPass::Add(const THistoryFacts& record) {
    TState& st = *State;
    const std::optional<double> x = st.Clock.Msecs(record.TestDateTime);
    if (!x)
        return;
    const TReadingKind kind = record.Cholesterol.Kind;
    if (const std::optional<TPlotValue> at = PlotValue(record.Cholesterol, st.Unit, st.Limits))
        st.Add(SeriesOf(kind), *at, *x, record.Key);
    if (!st.WithControl)
        return;
    if (const std::optional<TPlotValue> at = PlotValue(record.Control, st.Unit, st.Limits))
        st.Add(TSeriesKind::Control, *at, *x, record.Key);
}

// Moves the series out of the state, so it is to be called once, after the last Add.
TChartData TChartDataPass::Finish() {
    TState& st = *State;
    TChartData data;
    data.FirstX = st.FirstX;
    data.LastX = st.LastX;
    for (std::size_t slot = 0; slot < st.Bins.size(); ++slot) {
        TChartSeriesData& s = st.Bins[slot];
        // Points that no column holds any more are still in the list and would be drawn, so they
        // go first; the column table is then released.
        if (st.Columns > 0 && !s.Points.empty()) {
            st.Compact(slot);
            st.ColumnsOf[slot] = {};
        }
        if (s.Points.empty())
            continue;
        // Results may come in any order, and a reduced pass also reuses places, so the order is
        // settled only here.
        SortByTime(s);
        (s.Unit == TUnitChoice::MgPerDl ? data.HasMgdl : data.HasMmol) = true;
        data.Series.push_back(std::move(s));
    }
    const TPatient& patient = st.Patient;
    const TUnitChoice unit = st.Unit;
    const TMeterLimits& limits = st.Limits;

    // Targets: on their own unit's axis when it is drawn (or nothing is),
    // else converted onto the one axis there is.
    const TUnitChoice targetUnit = UnitOfText(patient.TargetUnit).value_or(limits.DefaultUnit);
    // A fixed unit decides the axis outright. As measured, the targets' own unit is kept unless
    // only the other one has points: mg/dL targets over mmol/L results move to the mmol/L axis.
    TUnitChoice axis = unit == TUnitChoice::AsMeasured ? targetUnit : unit;
    if (unit == TUnitChoice::AsMeasured && (data.HasMmol || data.HasMgdl)) {
        const bool drawn = targetUnit == TUnitChoice::MgPerDl ? data.HasMgdl : data.HasMmol;
        if (!drawn)
            axis = data.HasMgdl ? TUnitChoice::MgPerDl : TUnitChoice::MmolPerL;
    }
    for (const auto& [value, upper] :
         {std::pair{patient.TargetLow, false}, std::pair{patient.TargetHigh, true}}) {
        // Each target is judged alone, so an unset, non-finite or non-positive one does not keep
        // the other from being drawn.
        if (!value || !std::isfinite(*value) || *value <= 0)
            continue;
        const double shown = targetUnit == axis             ? *value
                             : axis == TUnitChoice::MgPerDl ? *value * MgPerDlPerMmolPerL
                                                            : *value / MgPerDlPerMmolPerL;
        // The limit is held in mg/dL, so it is converted as well when the axis is mmol/L.
        if (shown > (axis == TUnitChoice::MgPerDl ? MaxPlausibleMgPerDl
                                                  : MaxPlausibleMgPerDl / MgPerDlPerMmolPerL))
            continue;
        data.Targets.push_back({shown, axis, upper});
    }
    // A target needs its axis even when no result was plotted.
    if (!data.Targets.empty())
        (axis == TUnitChoice::MgPerDl ? data.HasMgdl : data.HasMmol) = true;
    return data;
}

TChartData BuildChartData(const std::vector<THistoryRecord>& records, TUnitChoice unit,
                          bool withControlTests, const TPatient& patient,
                          const TMeterLimits& limits) {
    // No columns are given, so every plottable point is kept, whatever its time.
    TChartDataPass pass(unit, withControlTests, patient, limits);
    for (const THistoryRecord& record : records)
        pass.Add(record);
    return pass.Finish();
}
