#pragma once

#include "ChartDecimation.h"
#include "HistoryReading.h"
#include "HistoryRecord.h"
#include "HistoryUnits.h"

#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

// What the trend chart draws, worked out without any chart library: one
// series per kind and unit, points in time order, each point knowing its
// result. x is milliseconds since 1970 in local time (what a date axis
// reads), y the value in the series' unit.
enum class TSeriesKind { Results, High, Low, Below, Above, Control };

struct TChartSeriesData {
    TSeriesKind Kind = TSeriesKind::Results;
    TUnitChoice Unit = TUnitChoice::MmolPerL; // never AsMeasured
    std::vector<TChartPoint> Points;          // ascending X
    std::vector<qint64> Ids;                  // the result (its Key) of each point
};

struct TChartTarget {
    double Value = 0;
    TUnitChoice Unit = TUnitChoice::MmolPerL; // the axis it is drawn on
    bool Upper = false;
};

struct TChartData {
    std::vector<TChartSeriesData> Series; // only series that have points
    std::vector<TChartTarget> Targets;    // lower first
    bool HasMmol = false;                 // an mmol/L axis is needed
    bool HasMgdl = false;                 // an mg/dL axis is needed
    std::optional<double> FirstX;         // the earliest and latest point
    std::optional<double> LastX;
};

// The test time as a date axis reads it; none for a damaged date.
std::optional<double> ChartTime(TDateTime value);

// Patient results per unit (HI, LO, "<", ">" as series of their own at the
// meter's limit), control tests as a series of their own when asked for,
// NA and damaged rows left out. Targets go on the axis of their own unit
// where it is drawn, else converted onto the one axis there is.
// The same data gathered one result at a time. With `columns` above 0 and
// a span [xFrom, xTo], each series keeps per column of that span only its
// earliest, latest, lowest and highest point (every local extreme a chart
// of at most that many pixel columns can show), so a pass over a million
// results keeps a few thousand points; points outside the span are
// dropped. Results may come in any order.
class TChartDataPass {
public:
    TChartDataPass(TUnitChoice unit, bool withControlTests, const TPatient& patient,
                   const TMeterLimits& limits, double xFrom = 0, double xTo = 0, int columns = 0);
    ~TChartDataPass();
    void Add(const THistoryRecord& record);
    void Add(const THistoryFacts& record);
    TChartData Finish();

private:
    struct TState;
    std::unique_ptr<TState> State;
};

// Columns a reduced pass keeps: more than any screen's plot is wide.
inline constexpr int ChartPassColumns = 4096;

TChartData BuildChartData(const std::vector<THistoryRecord>& records, TUnitChoice unit,
                          bool withControlTests, const TPatient& patient,
                          const TMeterLimits& limits);
