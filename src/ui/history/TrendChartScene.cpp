#include "TrendChartScene.h"

#include "ShownNumbers.h"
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

// The time axis's label format for a span, and the least time between two
// of its labels that read differently.
struct TTimeLabels {
    QString Format;
    double Step = 0;
};

TTimeLabels TimeLabels(double spanMsecs) {
    if (spanMsecs <= 3 * 24 * MsecsPerHour)
        return {QStringLiteral("MM-dd hh:mm"), 60 * 1000.0};
    // A day and an hour: a day the clocks go back is 25 hours long.
    return {QStringLiteral("yyyy-MM-dd"), 25 * MsecsPerHour};
}

// A flag's legend entry, in the shape and colours its markers are painted.
void StyleFlagSeries(QScatterSeries& s, TSeriesKind kind, const TChartColours& colours) {
    const TFlagMarker marker = FlagMarker(kind, colours);
    s.setMarkerShape(marker.LegendShape);
    s.setMarkerSize(FlagMarkerSize);
    s.setColor(marker.Brush.style() == Qt::NoBrush ? QColor(0, 0, 0, 0) : marker.Brush.color());
    s.setBrush(marker.Brush);
    s.setPen(marker.Pen);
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
    const int ticks = static_cast<int>(std::lround((last - first) / step)) + 1;
    // A resize that leaves the ticks as they are lays nothing out again.
    if (axis.min() == first && axis.max() == last && axis.tickCount() == ticks)
        return;
    axis.setRange(first, last);
    axis.setTickCount(ticks);
}

// The plot's share of a chart of `size`, before the chart lays it out: room
// is left for the axes' labels and the legend.
struct TPlotSize {
    double Width = 0;
    double Height = 0;
    int Columns = 0;
};

TPlotSize PlotSize(QSizeF size) {
    TPlotSize plot;
    plot.Width = std::max(80.0, size.width() - 150);
    plot.Height = std::max(60.0, size.height() - 120);
    plot.Columns = static_cast<int>(plot.Width);
    return plot;
}

// Markers are wider than a pixel: one lowest and highest per marker's
// width shows as much, and markers drawn over each other cost their
// drawing and show nothing more.
std::vector<std::size_t> KeptPoints(const TChartSeriesData& s, double from, double to,
                                    int columns) {
    const bool results = s.Kind == TSeriesKind::Results;
    return DecimateForColumns(s.Points, from, to,
                              results ? columns : std::max(1, columns / FlagMarkerSize));
}

// The axis of `name` among `unused` (taken out of it), else a new one
// added at `side`.
template <typename T>
T* KeptAxis(QChart& chart, QList<QAbstractAxis*>& unused, const QString& name, Qt::Alignment side) {
    for (QAbstractAxis* axis : unused)
        if (T* kept = qobject_cast<T*>(axis); kept && axis->objectName() == name) {
            unused.removeOne(axis);
            return kept;
        }
    auto* axis = new T;
    axis->setObjectName(name);
    chart.addAxis(axis, side);
    return axis;
}

} // namespace

void LayOutChart(TBuiltChart& built, QSizeF size) {
    if (built.Legend && built.Chart) {
        const int margin = 4;
        // A chart not laid out yet is given a size of nothing much; the
        // rows for that would raise the least height Qt Charts keeps for
        // the view, which never comes down again.
        const double height =
            built.Legend->LayOut(std::max(SmallestWidth, size.width()) - 2 * margin);
        // Inside the chart at any size: an item past its edges would grow
        // the view's scene, and with it the room the window gives the chart.
        built.Legend->setPos(margin, std::max(0.0, size.height() - margin - height));
        const QMargins room(margin, margin, margin,
                            margin + static_cast<int>(std::ceil(height)) + (height > 0 ? 6 : 0));
        if (built.Chart->margins() != room)
            built.Chart->setMargins(room);
    }
    const TPlotSize plot = PlotSize(size);
    if (built.Plot && built.Columns > 0 &&
        (plot.Columns * 4 > built.Columns * 5 || plot.Columns * 4 < built.Columns * 3)) {
        for (TDrawn& drawn : built.Plot->Drawn())
            drawn.Kept = KeptPoints(*drawn.Data, built.From, built.To, plot.Columns);
        built.Columns = plot.Columns;
    }
    // As many time labels as fit, but no two that read the same: labels of
    // the date alone a day apart at least.
    const int distinct = static_cast<int>(
        std::min(1e3, std::floor((built.To - built.From) / std::max(1.0, built.LabelStep)) + 1));
    const int xTicks =
        std::clamp(std::min(static_cast<int>(plot.Width / built.LabelWidth) + 1, distinct), 2, 13);
    if (built.X && built.X->tickCount() != xTicks)
        built.X->setTickCount(xTicks);
    for (const TValueRange& range : built.Ranges)
        SetValueTicks(*range.Axis, range.Low, range.High,
                      std::clamp(static_cast<int>(plot.Height / 42) + 1, 3, 11), range.Finest);
    for (const TTargetLabel& label : built.Labels) {
        // Centred over this point, the text starts just inside the plot.
        const double inset = (label.TextWidth / 2.0 + 8) / plot.Width;
        label.Series->replace({QPointF(built.From + (built.To - built.From) * inset, label.Value)});
    }
    // The value axes' ranges follow their ticks.
    if (built.Plot)
        built.Plot->Changed();
}

void Attach(QChart& chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart.addSeries(series);
    // The legend lays its labels out as rich text: a name is plain text
    // ("<" for readings below the meter's range showed nothing).
    for (QLegendMarker* marker : chart.legend()->markers(series))
        marker->setLabel(series->name().toHtmlEscaped());
    series->attachAxis(x);
    series->attachAxis(y);
}

TBuiltChart FillChart(QChart& chart, const TChartData& data, double from, double to, QSizeF size,
                      const TChartColours& colours) {
    TBuiltChart built;
    built.Chart = &chart;
    chart.removeAllSeries();
    // The axes stay from one build to the next, each set anew, and go only
    // when no longer wanted: the labels of a removed axis are the chart's
    // items, not the axis's, and stay on the scene until the event loop
    // deletes them, so a paint before that (a grab, a repaint) would show
    // the old range's labels over the new ones.
    QList<QAbstractAxis*> unused = chart.axes();
    chart.setAnimationOptions(QChart::NoAnimation);
    // The axes write their numbers with the separator the grid and the
    // figures use, not printf's ".".
    chart.setLocale(ShownNumberLocale());
    chart.setLocalizeNumbers(true);
    chart.setBackgroundBrush(colours.Background);
    chart.setPlotAreaBackgroundVisible(false);
    // The chart's own legend gives way to one laid out from its texts.
    chart.legend()->setVisible(false);
    chart.setMargins(QMargins(4, 4, 4, 4));
    std::vector<TTrendLegendItem::TEntry> legend;

    const QFontMetrics metrics(chart.font());
    built.From = from;
    built.To = to;
    built.Columns = PlotSize(size).Columns;

    built.X = KeptAxis<QDateTimeAxis>(chart, unused, QStringLiteral("time"), Qt::AlignBottom);
    const TTimeLabels labels = TimeLabels(to - from);
    built.X->setFormat(labels.Format);
    built.LabelStep = labels.Step;
    StyleAxis(*built.X, colours);
    built.LabelWidth =
        metrics.horizontalAdvance(QDateTime::currentDateTime().toString(built.X->format())) + 28;
    built.X->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));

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
        // One axis per unit and side.
        QValueAxis* axis = KeptAxis<QValueAxis>(
            chart, unused,
            ChartUnitText(unit) +
                (side == Qt::AlignLeft ? QStringLiteral(" left") : QStringLiteral(" right")),
            side);
        built.Ranges.push_back(
            {axis, std::max(0.0, low - pad), high + pad, unit == TUnitChoice::MgPerDl ? 1.0 : 0.1});
        axis->setLabelFormat(unit == TUnitChoice::MgPerDl ? QStringLiteral("%.0f")
                                                          : QStringLiteral("%.1f"));
        axis->setTitleText(ChartUnitText(unit));
        StyleAxis(*axis, colours);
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
        legend.push_back({band->name(),
                          TTrendLegendItem::TSymbol::Band,
                          QPen(colours.Target, 1, Qt::DashLine),
                          colours.TargetBand,
                          {}});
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
        else
            legend.push_back({s->name(), TTrendLegendItem::TSymbol::Line, s->pen(), {}, {}});
        // The value written on the line, near its left end (placed by
        // LayOutChart).
        auto* label = new QScatterSeries;
        built.Labels.push_back(
            {label, t->Value, static_cast<double>(metrics.horizontalAdvance(value))});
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

    // The points themselves are painted by one item over the plot; the
    // chart keeps a series without points for each legend entry: one a unit
    // for the results, one a kind for the flags, whose markers look the same
    // in either unit.
    for (QGraphicsItem* item : chart.childItems())
        if (item->type() == TTrendPlotItem::Type || item->type() == TTrendLegendItem::Type)
            delete item;
    built.Plot = new TTrendPlotItem(chart, built.X, built.Mmol, built.Mgdl, colours);
    std::vector<TSeriesKind> flagsInLegend;
    // Results first, flags and control tests over them (and after them in
    // the legend).
    for (const bool results : {true, false})
        for (const TChartSeriesData& s : data.Series) {
            if ((s.Kind == TSeriesKind::Results) != results)
                continue;
            TDrawn drawn;
            drawn.Data = &s;
            drawn.Kept = KeptPoints(s, from, to, built.Columns);
            built.Plot->Drawn().push_back(std::move(drawn));
            if (!results && std::find(flagsInLegend.begin(), flagsInLegend.end(), s.Kind) !=
                                flagsInLegend.end())
                continue;
            QXYSeries* entry = nullptr;
            if (results) {
                auto* line = new QLineSeries;
                const QColor colour = s.Unit == TUnitChoice::MgPerDl ? colours.Mgdl : colours.Mmol;
                line->setPen(QPen(colour, 2));
                line->setColor(colour);
                entry = line;
            } else {
                auto* scatter = new QScatterSeries;
                StyleFlagSeries(*scatter, s.Kind, colours);
                flagsInLegend.push_back(s.Kind);
                entry = scatter;
            }
            entry->setName(SeriesName(s, both && results));
            Attach(chart, entry, built.X, axisOf(s.Unit));
            if (results) {
                legend.push_back(
                    {entry->name(), TTrendLegendItem::TSymbol::Line, entry->pen(), {}, {}});
            } else {
                const TFlagMarker marker = FlagMarker(s.Kind, colours);
                legend.push_back({entry->name(), TTrendLegendItem::TSymbol::Marker, marker.Pen,
                                  marker.Brush, marker.Shape});
            }
        }
    for (QAbstractAxis* axis : unused)
        chart.removeAxis(axis), delete axis;
    built.Legend = new TTrendLegendItem(chart);
    built.Legend->SetEntries(std::move(legend), chart.font(), colours.Text);
    LayOutChart(built, size);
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
