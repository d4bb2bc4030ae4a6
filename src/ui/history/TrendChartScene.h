#pragma once

#include "ChartSeries.h"
#include "PaletteColours.h"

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
inline constexpr int DensePoints = 400;        // above this a line shows no markers
inline constexpr double ReferenceWidth = 1000; // PaintChart keeps fonts relative to this width
inline constexpr double SmallestWidth = 320;

struct TDrawn {
    QXYSeries* Series = nullptr;
    const TChartSeriesData* Data = nullptr;
    std::vector<std::size_t> Kept; // indices into Data->Points, as the series holds them
    bool Echo = false;             // the dots over a line: the same points again
};

// The chart for one range at one size; shared by the screen and PaintChart.
struct TBuiltChart {
    QDateTimeAxis* X = nullptr;
    QValueAxis* Mmol = nullptr;
    QValueAxis* Mgdl = nullptr;
    std::vector<TDrawn> Drawn;
    QGraphicsSimpleTextItem* Empty = nullptr;
};

QString ChartUnitText(TUnitChoice unit);
void HideFromLegend(QChart& chart, QAbstractSeries* series);
void Attach(QChart& chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y);
// Replaces what `chart` shows with `data` over [from, to] (msecs) at `size`:
// axes with as many labels as fit, targets and their band, the series
// decimated to the plot's pixel columns, in `colours`.
TBuiltChart FillChart(QChart& chart, const TChartData& data, double from, double to, QSizeF size,
                      const TChartColours& colours);
// The "No results in this period" line in the middle of the plot when
// `empty`; `item` is created, moved or deleted to match.
void PlaceEmptyText(QChart& chart, QGraphicsSimpleTextItem*& item, bool empty,
                    const QColor& colour);
