#pragma once

#include "ChartSeries.h"
#include "PaletteColours.h"
#include "TrendLegendItem.h"
#include "TrendPlotItem.h"

#include <QSizeF>
#include <QString>
#include <vector>

class QAbstractAxis;
class QAbstractSeries;
class QChart;
class QDateTimeAxis;
class QGraphicsSimpleTextItem;
class QValueAxis;
class QXYSeries;

// How the trend chart is laid out with Qt Charts, for the screen and for
// any painter alike. Only the chart widget uses it.

inline constexpr double MsecsPerHour = 3600.0 * 1000.0;
inline constexpr double ReferenceWidth = 1000; // PaintChart keeps fonts relative to this width
inline constexpr double SmallestWidth = 320;

// A value axis with the range of what it draws, to set its ticks again.
struct TValueRange {
    QValueAxis* Axis = nullptr;
    double Low = 0;
    double High = 0;
    double Finest = 0; // the finest step its labels show
};

// A target's value written on its line near the left end.
struct TTargetLabel {
    QXYSeries* Series = nullptr;
    double Value = 0;
    double TextWidth = 0;
};

// The chart for one range at one size; shared by the screen and PaintChart.
struct TBuiltChart {
    QDateTimeAxis* X = nullptr;
    QValueAxis* Mmol = nullptr;
    QValueAxis* Mgdl = nullptr;
    QChart* Chart = nullptr;
    TTrendPlotItem* Plot = nullptr;     // a child of the chart, painting the points
    TTrendLegendItem* Legend = nullptr; // a child of the chart, below the axes
    QGraphicsSimpleTextItem* Empty = nullptr;
    // What a new size lays out again without building anew.
    double From = 0;
    double To = 0;
    int Columns = 0; // the pixel columns the series were reduced to
    double LabelWidth = 0;
    double LabelStep = 0; // the least time between two labels that read differently
    std::vector<TValueRange> Ranges;
    std::vector<TTargetLabel> Labels;
};

QString ChartUnitText(TUnitChoice unit);
void HideFromLegend(QChart& chart, QAbstractSeries* series);
void Attach(QChart& chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y);
// Replaces what `chart` shows with `data` over [from, to] (msecs) at `size`:
// axes with as many labels as fit, targets and their band, the series
// decimated to the plot's pixel columns, in `colours`.
TBuiltChart FillChart(QChart& chart, const TChartData& data, double from, double to, QSizeF size,
                      const TChartColours& colours);
// Lays `built` out again for `size`: the legend's rows and the room below
// the axes for them, the ticks that fit, the target values' places and, when the plot's width
// changed much, the points kept per pixel column; the series, axes and colours stay.
void LayOutChart(TBuiltChart& built, QSizeF size);
// The "No results in this period" line in the middle of the plot when
// `empty`; `item` is created, moved or deleted to match.
void PlaceEmptyText(QChart& chart, QGraphicsSimpleTextItem*& item, bool empty,
                    const QColor& colour);
