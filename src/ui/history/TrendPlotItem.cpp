/*
 * Paints the chart's points by mapping values straight to pixels, and finds the point under the
 * pointer through the same mapping, so what is hit agrees with what is seen. MappingFor builds
 * that mapping from the axes and the cached plot rectangle; a series whose axis gives none is
 * neither painted nor hit. The series are filled in from outside through Drawn(), after which
 * Changed() has to be called for a repaint. FlagMarker supplies the marker shapes, both for direct
 * drawing and for the cached pictures.
 */
#include "TrendPlotItem.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QPaintEngine>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double DotSize = 8;
constexpr double SeriesLevel = 4;
// How far from a point the pointer still names it, besides the marker.
constexpr double Reach = 4;

// The corners lie evenly on a circle of radius outer, the first one straight up, since y grows
// downward and the angle starts at minus a quarter turn. With inner above 0 the points double and
// the odd ones fall on the inner radius, giving a star: 5 corners make 10 points, 36 degrees
// apart.
QPainterPath RegularPolygon(int corners, double outer, double inner) {
    QPainterPath path;
    const int points = inner > 0 ? 2 * corners : corners;
    for (int i = 0; i < points; ++i) {
        const double radius = inner > 0 && i % 2 ? inner : outer;
        const double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / points;
        const QPointF at(radius * std::cos(angle), radius * std::sin(angle));
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

} // namespace

TFlagMarker FlagMarker(TSeriesKind kind, const TChartColours& colours) {
    const double half = FlagMarkerSize / 2.0;
    TFlagMarker marker;
    QColor colour = colours.High;
    switch (kind) {
    case TSeriesKind::Low:
        colour = colours.Low;
        marker.Shape = RegularPolygon(4, half, 0);
        marker.LegendShape = QScatterSeries::MarkerShapeRotatedRectangle;
        break;
    case TSeriesKind::Below:
        colour = colours.Below;
        marker.Shape = RegularPolygon(5, half, 0);
        marker.LegendShape = QScatterSeries::MarkerShapePentagon;
        break;
    case TSeriesKind::Above:
        colour = colours.Above;
        marker.Shape = RegularPolygon(5, half + 1, half * 0.45);
        marker.LegendShape = QScatterSeries::MarkerShapeStar;
        break;
    case TSeriesKind::Control:
        colour = colours.Control;
        marker.Shape.addRect(QRectF(-half, -half, 2 * half, 2 * half));
        marker.LegendShape = QScatterSeries::MarkerShapeRectangle;
        break;
    default: // HI, and a results point should one ever come here
        marker.Shape = RegularPolygon(3, half + 1, 0);
        marker.LegendShape = QScatterSeries::MarkerShapeTriangle;
        break;
    }
    if (kind == TSeriesKind::Control) {
        marker.Pen = QPen(colour.darker(130), 1);
        marker.Brush = colour;
    } else {
        // Hollow: the marker's ring in its colour, nothing inside.
        marker.Pen = QPen(colour, 2);
        marker.Brush = Qt::NoBrush;
    }
    return marker;
}

TTrendPlotItem::TTrendPlotItem(QChart& chart, QDateTimeAxis* x, QValueAxis* mmol, QValueAxis* mgdl,
                               const TChartColours& colours)
    : QGraphicsObject(&chart), Chart(chart), X(x), Mmol(mmol), Mgdl(mgdl), Colours(colours) {
    // At the level of Qt Charts' series: over the targets, added before,
    // and under the ring around the chosen point, added after.
    setZValue(SeriesLevel);
    connect(&chart, &QChart::plotAreaChanged, this, [this] { Changed(); });
    Plot = Chart.plotArea();
}

QRectF TTrendPlotItem::boundingRect() const {
    return Plot;
}

void TTrendPlotItem::Changed() {
    // The scene must hear of the change while boundingRect still returns the old rectangle, so
    // this comes before Plot is replaced.
    prepareGeometryChange();
    Plot = Chart.plotArea();
    update();
}

std::optional<TTrendPlotItem::TMapping> TTrendPlotItem::MappingFor(TUnitChoice unit) const {
    const QValueAxis* axis = unit == TUnitChoice::MgPerDl ? Mgdl : Mmol;
    if (!X || !axis)
        return std::nullopt;
    const double fromX = static_cast<double>(X->min().toMSecsSinceEpoch());
    const double toX = static_cast<double>(X->max().toMSecsSinceEpoch());
    // Written as a negated comparison so that a NaN bound is refused too, along with an empty or
    // reversed range that would divide by zero or flip the plot.
    if (!(toX > fromX) || !(axis->max() > axis->min()))
        return std::nullopt;
    // X0 and Y0 are the pixels where the value 0 would fall. With a plot from left 50, width 400
    // and times 1000 to 2000, XScale is 0.4 and X0 is -350; time 1500 lands at -350 + 600 = 250,
    // the middle. Y runs upward: bottom 300, height 200 and values 2 to 12 give YScale 20 and Y0
    // 340, so 7 lands at 340 - 140 = 200.
    TMapping map;
    map.XScale = Plot.width() / (toX - fromX);
    map.X0 = Plot.left() - fromX * map.XScale;
    map.YScale = Plot.height() / (axis->max() - axis->min());
    map.Y0 = Plot.bottom() + axis->min() * map.YScale;
    return map;
}

std::optional<QPointF> TTrendPlotItem::Position(double x, double y, TUnitChoice unit) const {
    const std::optional<TMapping> map = MappingFor(unit);
    if (!map)
        return std::nullopt;
    return (*map)(TChartPoint{x, y});
}

void TTrendPlotItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    // Clipping keeps markers at the edge, and line segments leading out of the range, within
    // boundingRect, as the scene requires.
    painter->setClipRect(Plot);
    // In their order: the results' lines first, flags and control tests
    // over them.
    for (const TDrawn& drawn : Series) {
        const std::optional<TMapping> map = MappingFor(drawn.Data->Unit);
        if (!map || drawn.Kept.empty())
            continue;
        if (drawn.Data->Kind == TSeriesKind::Results)
            PaintLine(*painter, drawn, *map);
        else
            PaintMarkers(*painter, drawn, *map);
    }
    painter->restore();
}

void TTrendPlotItem::PaintLine(QPainter& painter, const TDrawn& drawn, const TMapping& map) const {
    const QColor colour = drawn.Data->Unit == TUnitChoice::MgPerDl ? Colours.Mgdl : Colours.Mmol;
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(drawn.Kept.size()));
    for (std::size_t i : drawn.Kept)
        line.append(map(drawn.Data->Points[i]));
    const bool dense = drawn.Kept.size() > DensePoints;
    // A dense line fills every column anyway: a pixel wide and unsmoothed,
    // it is drawn directly instead of outlined segment by segment.
    painter.setRenderHint(QPainter::Antialiasing, !dense);
    painter.setPen(QPen(colour, dense ? 1 : 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
    if (dense)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QPointF& at : line)
        painter.drawEllipse(at, DotSize / 2, DotSize / 2);
}

void TTrendPlotItem::PaintMarkers(QPainter& painter, const TDrawn& drawn,
                                  const TMapping& map) const {
    // On the screen each marker is the same small picture; on paper, or
    // scaled, the shape itself so that it stays sharp.
    const bool screen = painter.paintEngine() &&
                        painter.paintEngine()->type() == QPaintEngine::Raster &&
                        painter.worldTransform().type() <= QTransform::TxTranslate;
    if (screen) {
        const QPixmap& marker =
            MarkerPixmap(drawn.Data->Kind, painter.device()->devicePixelRatioF());
        // The picture's size is in device pixels, so it is divided by its ratio first: at ratio 2
        // it is 34 wide, which is 17 in the plot's units, and its centre lies 8.5 from the corner.
        const QPointF centre(marker.width() / marker.devicePixelRatio() / 2,
                             marker.height() / marker.devicePixelRatio() / 2);
        for (std::size_t i : drawn.Kept)
            painter.drawPixmap(map(drawn.Data->Points[i]) - centre, marker);
        return;
    }
    const TFlagMarker marker = FlagMarker(drawn.Data->Kind, Colours);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(marker.Pen);
    painter.setBrush(marker.Brush);
    for (std::size_t i : drawn.Kept)
        painter.drawPath(marker.Shape.translated(map(drawn.Data->Points[i])));
}

const QPixmap& TTrendPlotItem::MarkerPixmap(TSeriesKind kind, double pixelRatio) const {
    // One picture per kind is kept, indexed by the kind's number, which must therefore stay below
    // the size of Markers. It is drawn again only for another pixel ratio; the colours are fixed
    // at construction and need no check.
    QPixmap& pixmap = Markers[static_cast<std::size_t>(kind)];
    if (!pixmap.isNull() && pixmap.devicePixelRatio() == pixelRatio)
        return pixmap;
    // The extra 6 leave room for the star and its pen: 6.5 plus half the pen's width is 7.5,
    // within the 8.5 from centre to edge.
    const int side = FlagMarkerSize + 6;
    pixmap = QPixmap(QSize(side, side) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    const TFlagMarker marker = FlagMarker(kind, Colours);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(marker.Pen);
    painter.setBrush(marker.Brush);
    painter.drawPath(marker.Shape.translated(side / 2.0, side / 2.0));
    return pixmap;
}

// Only kept points are tried, so a result left out when the series was reduced to pixel columns is
// not found here.
qint64 TTrendPlotItem::ResultAt(QPointF at) const {
    qint64 best = -1;
    double bestDistance = HUGE_VAL;
    for (const TDrawn& drawn : Series) {
        const std::optional<TMapping> map = MappingFor(drawn.Data->Unit);
        if (!map || drawn.Kept.empty())
            continue;
        const bool results = drawn.Data->Kind == TSeriesKind::Results;
        // That is 8 pixels around a dot on a results line and 9.5 around a flag or control test.
        const double reach = (results ? DotSize / 2 : FlagMarkerSize / 2.0) + Reach;
        const std::vector<TChartPoint>& points = drawn.Data->Points;
        // The mapping is inverted to get the times lying reach pixels to either side, so that only
        // the points in this strip are measured. The binary search relies on the kept points being
        // in ascending X.
        const double from = (at.x() - reach - map->X0) / map->XScale;
        const double to = (at.x() + reach - map->X0) / map->XScale;
        auto kept = std::lower_bound(drawn.Kept.begin(), drawn.Kept.end(), from,
                                     [&](std::size_t i, double x) { return points[i].X < x; });
        for (; kept != drawn.Kept.end() && points[*kept].X <= to; ++kept) {
            const QPointF p = (*map)(points[*kept]);
            const double distance = std::hypot(p.x() - at.x(), p.y() - at.y());
            // Flags and control tests are drawn over the line: on a tie,
            // the one painted last is the one seen.
            if (distance <= reach && distance <= bestDistance)
                bestDistance = distance, best = drawn.Data->Ids[*kept];
        }
    }
    return best;
}
