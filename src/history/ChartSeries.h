#pragma once

#include "ChartDecimation.h"
#include "HistoryReading.h"
#include "HistoryRecord.h"
#include "HistoryUnits.h"

#include <QtGlobal>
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
    std::vector<qint64> Ids;                  // the result of each point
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
TChartData BuildChartData(const std::vector<THistoryRecord>& records, TUnitChoice unit,
                          bool withControlTests, const TPatient& patient,
                          const TMeterLimits& limits);
