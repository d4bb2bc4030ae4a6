#pragma once

#include "ChartSeries.h"
#include "PaletteColours.h"

#include <QBrush>
#include <QGraphicsObject>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QScatterSeries>
#include <array>
#include <optional>
#include <vector>

class QChart;
class QDateTimeAxis;
class QValueAxis;

inline constexpr int DensePoints = 400; // above this a line shows no dots
inline constexpr int FlagMarkerSize = 11;

// The points of one series as the plot shows them.
struct TDrawn {
    const TChartSeriesData* Data = nullptr;
    std::vector<std::size_t> Kept; // indices into Data->Points, ascending
};

// The results, flags and control tests of the trend chart, all painted by
// this one item over the chart's plot. As Qt Charts' own series, a marker
// was a graphics item of its own and a line an outline stroked anew, so
// laying out a few thousand points again at every resize took more than a
// frame; here a resize moves nothing and the points are painted in one go.
// The chart keeps a series without points for each legend entry.
class TTrendPlotItem : public QGraphicsObject {
public:
    enum { Type = UserType + 1 };
    TTrendPlotItem(QChart& chart, QDateTimeAxis* x, QValueAxis* mmol, QValueAxis* mgdl,
                   const TChartColours& colours);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Painted in this order: the results' lines before the flags.
    std::vector<TDrawn>& Drawn() { return Series; }
    const std::vector<TDrawn>& Drawn() const { return Series; }
    // Where (`x`, `y`) on the axis of `unit` lies, in the chart's
    // coordinates; none without that axis.
    std::optional<QPointF> Position(double x, double y, TUnitChoice unit) const;
    // The result whose point is drawn nearest to `at` (the chart's
    // coordinates) and within reach of it; -1 when none is.
    qint64 ResultAt(QPointF at) const;
    // The axes' ranges or the points changed: painted anew.
    void Changed();

private:
    // Maps values to the plot's pixels for one axis.
    struct TMapping {
        double X0 = 0, XScale = 0, Y0 = 0, YScale = 0;
        QPointF operator()(const TChartPoint& p) const {
            return {X0 + p.X * XScale, Y0 - p.Y * YScale};
        }
    };
    std::optional<TMapping> MappingFor(TUnitChoice unit) const;
    void PaintLine(QPainter& painter, const TDrawn& drawn, const TMapping& map) const;
    void PaintMarkers(QPainter& painter, const TDrawn& drawn, const TMapping& map) const;
    const QPixmap& MarkerPixmap(TSeriesKind kind, double pixelRatio) const;

    QChart& Chart;
    QDateTimeAxis* X;
    QValueAxis* Mmol;
    QValueAxis* Mgdl;
    TChartColours Colours;
    std::vector<TDrawn> Series;
    QRectF Plot;
    mutable std::array<QPixmap, 6> Markers; // by kind, for the screen
};

// A flag's marker as a path around (0, 0) and the pen and brush it is drawn
// with; each flag has a shape of its own, so none is told by colour alone.
// The legend draws the same shape as Qt Charts names it.
struct TFlagMarker {
    QPainterPath Shape;
    QScatterSeries::MarkerShape LegendShape = QScatterSeries::MarkerShapeTriangle;
    QPen Pen;
    QBrush Brush;
};
TFlagMarker FlagMarker(TSeriesKind kind, const TChartColours& colours);
