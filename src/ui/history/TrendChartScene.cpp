#include "TrendChartScene.h"

#include "Translation.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

QString TimeFormat(double spanMsecs) {
    if (spanMsecs <= 3 * 24 * MsecsPerHour)
        return QStringLiteral("MM-dd hh:mm");
    return QStringLiteral("yyyy-MM-dd");
}

void StyleFlagSeries(QScatterSeries& s, TSeriesKind kind, const TChartColours& colours) {
    QColor colour = colours.High;
    // Each flag has a shape of its own, so it is told without its colour.
    QScatterSeries::MarkerShape shape = QScatterSeries::MarkerShapeTriangle;
    switch (kind) {
    case TSeriesKind::Low:
        colour = colours.Low;
        shape = QScatterSeries::MarkerShapeRotatedRectangle;
        break;
    case TSeriesKind::Below:
        colour = colours.Below;
        shape = QScatterSeries::MarkerShapePentagon;
        break;
    case TSeriesKind::Above:
        colour = colours.Above;
        shape = QScatterSeries::MarkerShapeStar;
        break;
    case TSeriesKind::Control:
        colour = colours.Control;
        shape = QScatterSeries::MarkerShapeRectangle;
        break;
    default:
        break;
    }
    s.setMarkerShape(shape);
    s.setMarkerSize(11);
    if (kind == TSeriesKind::Control) {
        s.setColor(colour);
        s.setBorderColor(colour.darker(130));
        return;
    }
    // Hollow: the marker's ring in its colour, nothing inside.
    s.setBrush(Qt::NoBrush);
    s.setColor(QColor(0, 0, 0, 0));
    s.setPen(QPen(colour, 2));
}

void StyleAxis(QAbstractAxis& axis, const TChartColours& colours) {
    axis.setLabelsColor(colours.Text);
    axis.setTitleBrush(colours.Text);
    axis.setLinePenColor(colours.Text);
    axis.setGridLineColor(colours.GridLine);
}

QString SeriesName(const TChartSeriesData& s, bool bothUnits) {
    QString name;
    switch (s.Kind) {
    case TSeriesKind::Results:
        name = TranslateText(QStringLiteral("Cholesterol"));
        break;
    case TSeriesKind::High:
        name = QStringLiteral("HI");
        break;
    case TSeriesKind::Low:
        name = QStringLiteral("LO");
        break;
    case TSeriesKind::Below:
        name = QStringLiteral("<");
        break;
    case TSeriesKind::Above:
        name = QStringLiteral(">");
        break;
    case TSeriesKind::Control:
        name = TranslateText(QStringLiteral("Control tests"));
        break;
    }
    if (bothUnits)
        name += QStringLiteral(" (") + ChartUnitText(s.Unit) + u')';
    return name;
}

} // namespace

QString ChartUnitText(TUnitChoice unit) {
    return unit == TUnitChoice::MgPerDl ? UnitMgPerDl : UnitMmolPerL;
}

void HideFromLegend(QChart& chart, QAbstractSeries* series) {
    for (QLegendMarker* marker : chart.legend()->markers(series))
        marker->setVisible(false);
}

namespace {

// Ticks at whole multiples of 1, 2 or 5 times a power of ten, never finer
// than the labels show (`finest`): a narrow range, such as a single
// result's, would otherwise get labels that repeat once rounded.
void SetValueTicks(QValueAxis& axis, double low, double high, int most, double finest) {
    const double rough = std::max((high - low) / std::max(1, most - 1), finest);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (const double multiple : {1.0, 2.0, 5.0})
        if (multiple * power >= rough * (1 - 1e-9)) {
            step = multiple * power;
            break;
        }
    const double first = std::floor(low / step + 1e-9) * step;
    double last = std::ceil(high / step - 1e-9) * step;
    if (last <= first)
        last = first + step;
    axis.setRange(first, last);
    axis.setTickCount(static_cast<int>(std::lround((last - first) / step)) + 1);
}

} // namespace

void Attach(QChart& chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart.addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

TBuiltChart FillChart(QChart& chart, const TChartData& data, double from, double to, QSizeF size,
                      const TChartColours& colours) {
    TBuiltChart built;
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes())
        chart.removeAxis(axis), delete axis;
    chart.setAnimationOptions(QChart::NoAnimation);
    chart.setBackgroundBrush(colours.Background);
    chart.setPlotAreaBackgroundVisible(false);
    chart.legend()->setLabelColor(colours.Text);
    chart.legend()->setAlignment(Qt::AlignBottom);
    chart.legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    chart.legend()->setShowToolTips(true);
    chart.setMargins(QMargins(4, 4, 4, 4));

    const QFontMetrics metrics(chart.font());
    const double plotWidth = std::max(80.0, size.width() - 150);
    const double plotHeight = std::max(60.0, size.height() - 120);
    const int columns = static_cast<int>(plotWidth);

    built.X = new QDateTimeAxis;
    built.X->setFormat(TimeFormat(to - from));
    StyleAxis(*built.X, colours);
    const int labelWidth =
        metrics.horizontalAdvance(QDateTime::currentDateTime().toString(built.X->format())) + 28;
    built.X->setTickCount(std::clamp(static_cast<int>(plotWidth / labelWidth) + 1, 2, 13));
    built.X->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));
    chart.addAxis(built.X, Qt::AlignBottom);

    // Value ranges from what is drawn in the range, the targets and limits
    // of the axis included.
    const auto yAxis = [&](TUnitChoice unit, Qt::Alignment side) {
        double low = HUGE_VAL;
        double high = -HUGE_VAL;
        for (const TChartSeriesData& s : data.Series) {
            if (s.Unit != unit)
                continue;
            const auto first =
                std::lower_bound(s.Points.begin(), s.Points.end(), from,
                                 [](const TChartPoint& p, double x) { return p.X < x; });
            for (auto p = first; p != s.Points.end() && p->X <= to; ++p) {
                low = std::min(low, p->Y);
                high = std::max(high, p->Y);
            }
        }
        for (const TChartTarget& t : data.Targets)
            if (t.Unit == unit)
                low = std::min(low, t.Value), high = std::max(high, t.Value);
        if (low > high) {
            low = unit == TUnitChoice::MgPerDl ? 100 : 2.5;
            high = unit == TUnitChoice::MgPerDl ? 300 : 8;
        }
        const double pad =
            std::max((high - low) * 0.08, unit == TUnitChoice::MgPerDl ? 10.0 : 0.25);
        auto* axis = new QValueAxis;
        SetValueTicks(*axis, std::max(0.0, low - pad), high + pad,
                      std::clamp(static_cast<int>(plotHeight / 42) + 1, 3, 11),
                      unit == TUnitChoice::MgPerDl ? 1.0 : 0.1);
        axis->setLabelFormat(unit == TUnitChoice::MgPerDl ? QStringLiteral("%.0f")
                                                          : QStringLiteral("%.1f"));
        axis->setTitleText(ChartUnitText(unit));
        StyleAxis(*axis, colours);
        chart.addAxis(axis, side);
        return axis;
    };
    const bool both = data.HasMmol && data.HasMgdl;
    if (data.HasMmol || !data.HasMgdl)
        built.Mmol = yAxis(TUnitChoice::MmolPerL, Qt::AlignLeft);
    if (data.HasMgdl)
        built.Mgdl = yAxis(TUnitChoice::MgPerDl, both ? Qt::AlignRight : Qt::AlignLeft);
    const auto axisOf = [&](TUnitChoice unit) {
        return unit == TUnitChoice::MgPerDl ? built.Mgdl : built.Mmol;
    };

    // Targets under the results: the band, then the lines with their values.
    const TChartTarget* lower = nullptr;
    const TChartTarget* upper = nullptr;
    for (const TChartTarget& t : data.Targets)
        (t.Upper ? upper : lower) = &t;
    const auto line = [&](double y) {
        auto* s = new QLineSeries;
        s->append(from, y);
        s->append(to, y);
        return s;
    };
    const bool banded = lower && upper && lower->Unit == upper->Unit && lower->Value < upper->Value;
    if (banded) {
        QLineSeries* top = line(upper->Value);
        QLineSeries* bottom = line(lower->Value);
        auto* band = new QAreaSeries(top, bottom);
        // The area series draws its two lines but does not own them.
        top->setParent(band);
        bottom->setParent(band);
        // One legend entry for band and lines keeps the legend short.
        band->setName(TranslateText(QStringLiteral("Target range")) + u' ' +
                      CholesterolText(lower->Value, lower->Unit) + QStringLiteral("–") +
                      CholesterolText(upper->Value, upper->Unit) + u' ' +
                      ChartUnitText(upper->Unit));
        band->setBrush(colours.TargetBand);
        band->setPen(Qt::NoPen);
        Attach(chart, band, built.X, axisOf(lower->Unit));
    }
    for (const TChartTarget* t : {lower, upper}) {
        if (!t)
            continue;
        const QString value = CholesterolText(t->Value, t->Unit) + u' ' + ChartUnitText(t->Unit);
        auto* s = line(t->Value);
        s->setName(TranslateText(t->Upper ? QStringLiteral("Upper target")
                                          : QStringLiteral("Lower target")) +
                   u' ' + value);
        s->setPen(QPen(colours.Target, 1.5, Qt::DashLine));
        Attach(chart, s, built.X, axisOf(t->Unit));
        if (banded)
            HideFromLegend(chart, s);
        // The value written on the line, near its left end.
        auto* label = new QScatterSeries;
        // Centred over this point, the text starts just inside the plot.
        const double inset = (metrics.horizontalAdvance(value) / 2.0 + 8) / plotWidth;
        label->append(from + (to - from) * inset, t->Value);
        label->setMarkerSize(1);
        label->setColor(QColor(0, 0, 0, 0));
        label->setBorderColor(QColor(0, 0, 0, 0));
        label->setPointLabelsFormat(value);
        label->setPointLabelsColor(colours.Target);
        label->setPointLabelsVisible(true);
        label->setPointLabelsClipping(false);
        Attach(chart, label, built.X, axisOf(t->Unit));
        HideFromLegend(chart, label);
    }

    // Results first, flags and control tests over them.
    for (int pass = 0; pass < 2; ++pass) {
        for (const TChartSeriesData& s : data.Series) {
            const bool results = s.Kind == TSeriesKind::Results;
            if (results != (pass == 0))
                continue;
            TDrawn drawn;
            drawn.Data = &s;
            // Markers are wider than a pixel: one lowest and highest per few
            // columns shows as much.
            drawn.Kept = DecimateForColumns(s.Points, from, to,
                                            results ? columns : std::max(1, columns / 6));
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(drawn.Kept.size()));
            for (std::size_t i : drawn.Kept)
                points.append(QPointF(s.Points[i].X, s.Points[i].Y));
            QXYSeries* series = nullptr;
            if (results) {
                auto* l = new QLineSeries;
                const QColor colour = s.Unit == TUnitChoice::MgPerDl ? colours.Mgdl : colours.Mmol;
                l->setPen(QPen(colour, 2));
                l->setColor(colour);
                series = l;
            } else {
                auto* scatter = new QScatterSeries;
                StyleFlagSeries(*scatter, s.Kind, colours);
                series = scatter;
            }
            series->setName(SeriesName(s, both));
            series->replace(points);
            Attach(chart, series, built.X, axisOf(s.Unit));
            drawn.Series = series;
            if (results && points.size() <= DensePoints) {
                // The line's own point markers cannot be made smaller, so
                // the dots are a series of their own over the line.
                auto* dots = new QScatterSeries;
                dots->setMarkerSize(8);
                dots->setColor(series->color());
                dots->setBorderColor(series->color());
                dots->replace(points);
                Attach(chart, dots, built.X, axisOf(s.Unit));
                HideFromLegend(chart, dots);
                TDrawn echo = drawn;
                echo.Series = dots;
                echo.Echo = true;
                built.Drawn.push_back(std::move(echo));
            }
            built.Drawn.push_back(std::move(drawn));
        }
    }
    return built;
}

void PlaceEmptyText(QChart& chart, QGraphicsSimpleTextItem*& item, bool empty,
                    const QColor& colour) {
    if (!empty) {
        delete item;
        item = nullptr;
        return;
    }
    if (!item) {
        item = new QGraphicsSimpleTextItem(&chart);
        item->setText(TranslateText(QStringLiteral("No results in this period")));
        QFont font = chart.font();
        font.setPointSizeF(font.pointSizeF() * 1.3);
        item->setFont(font);
        item->setBrush(colour);
        item->setZValue(100);
    }
    const QRectF area = chart.plotArea();
    const QRectF text = item->boundingRect();
    item->setPos(area.center() - QPointF(text.width() / 2, text.height() / 2));
}
