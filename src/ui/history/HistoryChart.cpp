/*
 * Draws the history as a trend chart and handles its zoom, selection, tooltips and printing. Data
 * comes either as records, worked out here when stale, or already worked out together with a
 * lookup function; the rest asks Lookup and need not know which. Changes to data, period, zoom or
 * palette end in Rebuild, which refills the one QChart and puts the selection ring back. A zoom is
 * announced by a signal, and the period the page then sets in answer is recognised as an echo, so
 * it does not cancel the zoom.
 */
#include "HistoryChart.h"

#include "LanguageChoice.h"
#include "TrendChartScene.h"
#include "TrendChartView.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QScatterSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

// Times in the pairs below are milliseconds since the epoch, held as doubles like the chart's X
// values.
struct THistoryChart::TState {
    std::vector<THistoryRecord> Records;
    // Positions in Records, so it is rebuilt whenever Records is replaced.
    std::unordered_map<qint64, std::size_t> IndexOfId;
    TLookup External; // set: the data comes worked out, Records stay empty
    int Rebuilds = 0;
    TUnitChoice Unit = TUnitChoice::AsMeasured;
    bool ShowControl = false;
    TPatient Patient;
    TMeterLimits Limits;
    QDateTime PeriodFrom;
    QDateTime PeriodTo;
    TChartData Data;
    // True from the start, so the first Rebuild works the data out.
    bool DataStale = true;
    // The range on show; unset means BaseRange.
    std::optional<std::pair<double, double>> Zoom;
    // BaseRange as it was at the first zoom. It is kept because the page may then set its period
    // to the zoomed range, which changes what BaseRange returns.
    std::optional<std::pair<double, double>> Unzoomed;
    // The range last sent with PeriodZoomed, against which TakePeriod compares a new period.
    std::optional<std::pair<double, double>> Announced;
    // Set while the chart is being refilled, so resizes and nested calls in that time do not work
    // on a half-built chart.
    bool Building = false;
    QChart* Chart = nullptr;
    TBuiltChart Built;
    // The ring around the selected result, or null.
    QScatterSeries* Highlight = nullptr;
};

THistoryChart::THistoryChart(QWidget* parent) : QWidget(parent), State(new TState) {
    State->Chart = new QChart;
    View = new TTrendChartView(State->Chart, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(View);
    setMinimumSize(360, 240);
    setFocusProxy(View);
    FollowLanguage(View, [this] {
        View->setAccessibleName(TranslateText(QStringLiteral("Trend chart")));
        // The view's drawing area takes the focus with it; it is the same
        // chart.
        View->viewport()->setAccessibleName(View->accessibleName());
    });
    connect(State->Chart, &QChart::plotAreaChanged, this, [this] {
        PlaceEmptyText(*State->Chart, State->Built.Empty, DrawnPoints() == 0, Colours().Text);
    });
    // Fills State->Built for the first time; TimeAt, DrawnPoints and others use its plot and axes
    // without a null test.
    Rebuild();
}

// Defined here because TState is a complete type only in this file.
THistoryChart::~THistoryChart() = default;

QChart* THistoryChart::Chart() const {
    return State->Chart;
}

void THistoryChart::SetRecords(std::vector<THistoryRecord> records) {
    // Cleared first: DataChanged returns at once while an external lookup is set, and the new
    // records would never be drawn.
    State->External = nullptr;
    State->Records = std::move(records);
    State->IndexOfId.clear();
    State->IndexOfId.reserve(State->Records.size());
    // If two records share a key, emplace keeps the first, and Lookup answers with that one.
    for (std::size_t i = 0; i < State->Records.size(); ++i)
        State->IndexOfId.emplace(State->Records[i].Key, i);
    DataChanged();
}

void THistoryChart::ShowData(TChartData data, TLookup lookup, const QDateTime& from,
                             const QDateTime& to) {
    State->Records.clear();
    State->IndexOfId.clear();
    // A set External is also the sign that the data comes from outside, so it must never be left
    // empty here. A missing lookup becomes one that finds nothing: the points are drawn but have
    // no tooltip or ring.
    State->External = lookup ? std::move(lookup)
                             : TLookup([](qint64) { return std::optional<THistoryRecord>(); });
    State->Data = std::move(data);
    State->DataStale = false;
    TakePeriod(from, to);
    Rebuild();
}

void THistoryChart::DataChanged() {
    // Data worked out elsewhere is worked out again there.
    if (State->External)
        return;
    State->DataStale = true;
    Rebuild();
}

std::optional<THistoryRecord> THistoryChart::Lookup(qint64 key) const {
    if (State->External)
        return State->External(key);
    const auto it = State->IndexOfId.find(key);
    if (it == State->IndexOfId.end())
        return std::nullopt;
    return State->Records[it->second];
}

bool THistoryChart::Zoomed() const {
    return State->Zoom.has_value();
}

int THistoryChart::Rebuilds() const {
    return State->Rebuilds;
}

void THistoryChart::SetUnitChoice(TUnitChoice unit) {
    State->Unit = unit;
    DataChanged();
}

void THistoryChart::SetShowControlTests(bool show) {
    State->ShowControl = show;
    DataChanged();
}

void THistoryChart::SetPatient(const TPatient& patient) {
    State->Patient = patient;
    DataChanged();
}

void THistoryChart::SetLimits(const TMeterLimits& limits) {
    State->Limits = limits;
    DataChanged();
}

// A period changes only the range shown, so the data is not marked stale and is not worked out
// again.
void THistoryChart::SetPeriod(const QDateTime& from, const QDateTime& to) {
    TakePeriod(from, to);
    Rebuild();
}

void THistoryChart::TakePeriod(const QDateTime& from, const QDateTime& to) {
    State->PeriodFrom = from;
    State->PeriodTo = to;
    // The period the page sets after a zoom is the announced one, or that
    // one widened to whole days: the zoom (and the way back) stays.
    constexpr double Day = 24 * MsecsPerHour;
    const auto covers = [&](const std::pair<double, double>& announced) {
        if (!from.isValid() || !to.isValid())
            return false;
        const double a = static_cast<double>(from.toMSecsSinceEpoch());
        const double b = static_cast<double>(to.toMSecsSinceEpoch());
        // Each end may lie up to a day further out, with a second's tolerance for rounding. After
        // a zoom to 10:00-14:00, a period of 00:00-23:59:59 on that day still counts as the echo;
        // one that starts two days earlier does not, and the zoom is dropped.
        return a <= announced.first + 1000 && a > announced.first - Day - 1000 &&
               b >= announced.second - 1000 && b < announced.second + Day + 1000;
    };
    const bool echo = State->Announced && covers(*State->Announced);
    if (!echo) {
        State->Zoom.reset();
        State->Unzoomed.reset();
        State->Announced.reset();
    }
}

// The range without a zoom: the period if both ends are valid and in order, else the span of the
// data, else the last 30 days.
std::pair<double, double> THistoryChart::BaseRange() const {
    double from = 0;
    double to = 0;
    const TChartData& data = State->Data;
    if (State->PeriodFrom.isValid() && State->PeriodTo.isValid() &&
        State->PeriodFrom < State->PeriodTo) {
        from = static_cast<double>(State->PeriodFrom.toMSecsSinceEpoch());
        to = static_cast<double>(State->PeriodTo.toMSecsSinceEpoch());
    } else if (data.FirstX) {
        from = *data.FirstX;
        to = *data.LastX;
    } else {
        to = static_cast<double>(QDateTime::currentDateTime().toMSecsSinceEpoch());
        from = to - 30 * 24 * MsecsPerHour;
    }
    // A single result at noon is shown from midnight to midnight; without this the axis would have
    // no width.
    if (to - from < MsecsPerHour) {
        // One result, or several at one moment: a day around them.
        from -= 12 * MsecsPerHour;
        to += 12 * MsecsPerHour;
    } else {
        // Two percent on each side keeps the outermost points off the edge: 100 hours become 104.
        const double margin = (to - from) * 0.02;
        from -= margin;
        to += margin;
    }
    return {from, to};
}

// Refills the chart from State. The data is worked out only when stale, so a zoom or a change of
// palette costs just the drawing.
void THistoryChart::Rebuild() {
    if (State->Building)
        return;
    State->Building = true;
    ++State->Rebuilds;
    if (State->DataStale) {
        State->Data = BuildChartData(State->Records, State->Unit, State->ShowControl,
                                     State->Patient, State->Limits);
        State->DataStale = false;
    }
    // A zoom is shown exactly as chosen; the margins belong to BaseRange.
    const auto [from, to] = State->Zoom ? *State->Zoom : BaseRange();
    // Let go before the refill, so that HighlightRecord below adds a new ring and does not try to
    // remove the one from before.
    State->Highlight = nullptr;
    QGraphicsSimpleTextItem* empty = State->Built.Empty; // a child of the chart, kept
    State->Built = FillChart(*State->Chart, State->Data, from, to, View->size(), Colours());
    // The assignment above replaced the whole struct, so the text item is put back by hand.
    State->Built.Empty = empty;
    if (empty)
        empty->setBrush(Colours().Text);
    // The axes' labels for the new range are laid out now, not when the
    // event loop next runs: a paint before that (a repaint, a grab) would
    // show the new series over the labels of the range before.
    State->Chart->layout()->activate();
    PlaceEmptyText(*State->Chart, State->Built.Empty, DrawnPoints() == 0, Colours().Text);
    // A repaint then copies each part from its cache instead of drawing
    // thousands of points again; a part that changes drops its cache. Not
    // the texts: cheap to draw, and an axis's labels, cached, were gone
    // after the chart had been built a third time.
    QList<QGraphicsItem*> items = State->Chart->childItems();
    // The list serves as a stack: each item taken off adds its children, until the whole tree has
    // been visited.
    while (!items.isEmpty()) {
        QGraphicsItem* item = items.takeLast();
        const bool text = qgraphicsitem_cast<QGraphicsTextItem*>(item) ||
                          qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item);
        item->setCacheMode(text ? QGraphicsItem::NoCache : QGraphicsItem::DeviceCoordinateCache);
        items.append(item->childItems());
    }
    State->Building = false;
    // A negative id means no selection. The ring is made anew because the axes and the unit may
    // have changed.
    if (Highlighted >= 0)
        HighlightRecord(Highlighted);
}

void THistoryChart::Relayout(QSize size) {
    // The empty text follows the plot by itself (plotAreaChanged).
    if (!State->Building)
        LayOutChart(State->Built, size);
}

// The time under a horizontal position in the view. With a plot 400 wide starting at 50, position
// 150 is a quarter of the way, so 2 hours into an 8-hour range. Positions outside the plot give
// its nearest end, and the lower bound of 1 avoids dividing by a zero width.
double THistoryChart::TimeAt(int viewX) const {
    const QRectF plot = View->mapFromScene(State->Chart->plotArea()).boundingRect();
    const double from = static_cast<double>(State->Built.X->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(State->Built.X->max().toMSecsSinceEpoch());
    const double share = std::clamp((viewX - plot.left()) / std::max(1.0, plot.width()), 0.0, 1.0);
    return from + share * (to - from);
}

void THistoryChart::ZoomTo(double fromMsecs, double toMsecs) {
    // Written as a negation so that NaN is refused too, along with empty and reversed ranges.
    if (!(toMsecs > fromMsecs))
        return;
    // Only the first zoom notes the way back; zooming further in must not overwrite it.
    if (!State->Zoom)
        State->Unzoomed = BaseRange();
    State->Zoom = std::pair{fromMsecs, toMsecs};
    // Set before the signal goes out: a page that answers by calling SetPeriod at once is compared
    // with this value in TakePeriod.
    State->Announced = State->Zoom;
    Rebuild();
    emit PeriodZoomed(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(fromMsecs)),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(toMsecs)));
}

void THistoryChart::ResetZoom() {
    if (!State->Zoom)
        return;
    // Read before the state is cleared, since the page's period may by now be the zoomed one. The
    // signal hands this range back to the page.
    const std::pair<double, double> back = State->Unzoomed.value_or(BaseRange());
    State->Zoom.reset();
    State->Unzoomed.reset();
    State->Announced = back;
    Rebuild();
    emit PeriodZoomed(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(back.first)),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(back.second)));
}

// A factor below 1 zooms in, above 1 out. With a full range of 100 hours and 40 on show, a factor
// of 2 gives 80; another 2 would give 160, which is more than everything, so the zoom is reset.
void THistoryChart::ZoomBy(double factor) {
    const auto [from, to] = State->Zoom ? *State->Zoom : BaseRange();
    const auto [baseFrom, baseTo] = State->Unzoomed.value_or(BaseRange());
    const double span = (to - from) * factor;
    if (span >= baseTo - baseFrom) {
        ResetZoom();
        return;
    }
    // A step that would show less than an hour is ignored.
    if (span < MsecsPerHour)
        return;
    // Around the selected point when it is in view, else around the middle.
    double centre = (from + to) / 2;
    if (const auto at = HighlightedTime(); at && *at >= from && *at <= to)
        centre = *at;
    // Moves the range back inside the full one. With 0 to 100 hours, a centre at 95 and a span of
    // 40, the start of 75 becomes 60. The bounds are in order because a span as wide as the full
    // range has returned above.
    const double start = std::clamp(centre - span / 2, baseFrom, baseTo - span);
    ZoomTo(start, start + span);
}

std::optional<double> THistoryChart::HighlightedTime() const {
    const std::optional<THistoryRecord> record = Lookup(Highlighted);
    if (!record)
        return std::nullopt;
    return ChartTime(record->TestDateTime);
}

void THistoryChart::StepSelection(int step) {
    // The results drawn in the range, in time order.
    const auto [from, to] = State->Zoom ? *State->Zoom : BaseRange();
    std::vector<std::pair<double, qint64>> points;
    // Goes through all data points of each drawn series, not just those in Kept, so the keys also
    // reach results that have no marker of their own. Points and Ids run in parallel.
    for (const TDrawn& drawn : State->Built.Plot->Drawn()) {
        const std::vector<TChartPoint>& all = drawn.Data->Points;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].X >= from && all[i].X <= to)
                points.emplace_back(all[i].X, drawn.Data->Ids[i]);
    }
    if (points.empty())
        return;
    std::sort(points.begin(), points.end());
    // A result present in two series at the same time gives equal pairs, which the sort has put
    // side by side, so unique can drop the repeat.
    points.erase(std::unique(points.begin(), points.end(),
                             [](const auto& a, const auto& b) { return a.second == b.second; }),
                 points.end());
    const auto current = std::find_if(points.begin(), points.end(),
                                      [this](const auto& p) { return p.second == Highlighted; });
    std::ptrdiff_t index = 0;
    // With nothing selected in view, a step forward starts at the first result and a step back at
    // the last. Otherwise the ends hold: at the last of 5, another step forward stays there.
    if (current == points.end())
        index = step > 0 ? 0 : static_cast<std::ptrdiff_t>(points.size()) - 1;
    else
        index = std::clamp<std::ptrdiff_t>(current - points.begin() + step, 0,
                                           static_cast<std::ptrdiff_t>(points.size()) - 1);
    const qint64 id = points[static_cast<std::size_t>(index)].second;
    HighlightRecord(id);
    emit RecordClicked(id);
}

TChartColours THistoryChart::Colours() const {
    return ChartColours(PaletteKindOf(palette()));
}

void THistoryChart::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours are read from the palette during Rebuild, so a switch of theme needs no more
    // than this.
    if (event->type() == QEvent::PaletteChange)
        Rebuild();
}

// Counts markers, not results: one result in two series counts twice. Zero is what brings up the
// empty text.
int THistoryChart::DrawnPoints() const {
    int points = 0;
    for (const TDrawn& drawn : State->Built.Plot->Drawn())
        points += static_cast<int>(drawn.Kept.size());
    return points;
}

QString THistoryChart::EmptyText() const {
    return State->Built.Empty ? State->Built.Empty->text() : QString();
}

namespace {

// The cholesterol value as the tooltip shows it. A reading with no place on the chart gives just
// its flag; High and Low give the flag and the unit without a number; Below and Above put the flag
// directly before the number.
QString ValueText(const THistoryRecord& record, const TMeterLimits& limits, TUnitChoice shown) {
    const THistoryReading reading = CholesterolReading(record);
    const TReadingKind kind = ReadingKind(reading);
    const std::optional<TPlotValue> at = PlotValue(reading, kind, shown, limits);
    if (!at)
        return record.CholesterolFlag.trimmed();
    const QString unit = ChartUnitText(at->Unit);
    switch (kind) {
    case TReadingKind::High:
    case TReadingKind::Low:
        return record.CholesterolFlag.trimmed() + u' ' + unit;
    case TReadingKind::Below:
    case TReadingKind::Above:
        return record.CholesterolFlag.trimmed() + CholesterolText(at->Value, at->Unit) + u' ' +
               unit;
    default:
        return CholesterolText(at->Value, at->Unit) + u' ' + unit;
    }
}

// The same for the control reading. The flag always goes before the number here; when it is empty
// it adds nothing.
QString ControlValueText(const THistoryRecord& record, const TMeterLimits& limits,
                         TUnitChoice shown) {
    const THistoryReading reading = ControlReading(record);
    const TReadingKind kind = ReadingKind(reading);
    const std::optional<TPlotValue> at = PlotValue(reading, kind, shown, limits);
    if (!at)
        return reading.Flag.trimmed().toString();
    if (kind == TReadingKind::High || kind == TReadingKind::Low)
        return reading.Flag.trimmed().toString() + u' ' + ChartUnitText(at->Unit);
    return reading.Flag.trimmed().toString() + CholesterolText(at->Value, at->Unit) + u' ' +
           ChartUnitText(at->Unit);
}

} // namespace

// An unknown id gives an empty text, which PointerAt and SelectionText take to mean there is
// nothing to show.
QString THistoryChart::ToolTipText(qint64 id) const {
    const std::optional<THistoryRecord> found = Lookup(id);
    if (!found)
        return QString();
    const THistoryRecord& record = *found;
    const std::optional<double> x = ChartTime(record.TestDateTime);
    // A test time that cannot be read leaves the date invalid, and an invalid date formats as an
    // empty text.
    const QDateTime when =
        x ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*x)) : QDateTime();
    // The record's own time text is preferred; hours and minutes are worked out only when it is
    // blank.
    const QString time = record.TimeText.trimmed().isEmpty()
                             ? when.toString(QStringLiteral("hh:mm"))
                             : record.TimeText.trimmed();
    QString text = when.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time + u'\n' +
                   ValueText(record, State->Limits, State->Unit);
    if (State->ShowControl && IsControlTest(record))
        text += u'\n' + TranslateText(QStringLiteral("Control tests")) + QStringLiteral(": ") +
                ControlValueText(record, State->Limits, State->Unit);
    return text;
}

void THistoryChart::SetDescription(const QString& text) {
    View->setAccessibleDescription(text);
    View->viewport()->setAccessibleDescription(text);
}

QWidget* THistoryChart::FocusView() const {
    return View;
}

// The tooltip on one line, its line breaks turned into commas, with the flag named at the end if
// there is one. Empty when nothing is selected.
QString THistoryChart::SelectionText() const {
    const QString text = ToolTipText(Highlighted);
    if (text.isEmpty())
        return text;
    QString line = text;
    line.replace(u'\n', QStringLiteral(", "));
    const std::optional<THistoryRecord> record = Lookup(Highlighted);
    const QString flag = record ? record->CholesterolFlag.trimmed() : QString();
    if (!flag.isEmpty())
        line += QStringLiteral(", ") + TranslateText(QStringLiteral("flag %1")).arg(flag);
    return line;
}

// Converts from view to scene to chart coordinates before asking the plot. Callers treat a
// negative id as no result there.
qint64 THistoryChart::ResultAt(QPoint viewAt) const {
    const QPointF at = State->Chart->mapFromScene(View->mapToScene(viewAt));
    return State->Built.Plot->ResultAt(at);
}

void THistoryChart::PointerAt(QPoint viewAt) {
    const qint64 id = ResultAt(viewAt);
    const QString text = id >= 0 ? ToolTipText(id) : QString();
    if (!text.isEmpty())
        QToolTip::showText(View->viewport()->mapToGlobal(viewAt), text, View);
    else if (QToolTip::isVisible())
        QToolTip::hideText();
}

void THistoryChart::ClickedAt(QPoint viewAt) {
    const qint64 id = ResultAt(viewAt);
    if (id < 0)
        return;
    HighlightRecord(id);
    emit RecordClicked(id);
}

void THistoryChart::HighlightRecord(qint64 id) {
    // Noted even when the record is not found or cannot be plotted, so a later Rebuild can draw
    // the ring once it is.
    Highlighted = id;
    if (State->Highlight) {
        State->Chart->removeSeries(State->Highlight);
        // removeSeries hands ownership back to the caller, so the series must be deleted here.
        delete State->Highlight;
        State->Highlight = nullptr;
    }
    const std::optional<THistoryRecord> found = Lookup(id);
    if (!found)
        return;
    const THistoryRecord& record = *found;
    const THistoryReading reading = CholesterolReading(record);
    std::optional<TPlotValue> at =
        PlotValue(reading, ReadingKind(reading), State->Unit, State->Limits);
    // A result without a cholesterol value to plot is ringed at its control value, provided
    // control tests are shown.
    if (!at && State->ShowControl) {
        const THistoryReading control = ControlReading(record);
        at = PlotValue(control, ReadingKind(control), State->Unit, State->Limits);
    }
    const std::optional<double> x = ChartTime(record.TestDateTime);
    // Each unit has its own axis. The chosen one may be null, and then no ring is drawn.
    QValueAxis* axis =
        at && at->Unit == TUnitChoice::MgPerDl ? State->Built.Mgdl : State->Built.Mmol;
    if (!at || !x || !axis)
        return;
    auto* ring = new QScatterSeries;
    ring->append(*x, at->Value);
    ring->setMarkerSize(20);
    ring->setBrush(Qt::NoBrush);
    // Fully transparent, so the result's own marker shows through the ring.
    ring->setColor(QColor(0, 0, 0, 0));
    ring->setPen(QPen(Colours().Highlight, 2.5));
    Attach(*State->Chart, ring, State->Built.X, axis);
    HideFromLegend(*State->Chart, ring);
    State->Highlight = ring;
}

// Where a result lies in this widget's own coordinates, judged by its cholesterol value alone.
// Nothing is returned for an unknown id, a reading without a plotted value or an unreadable time.
std::optional<QPointF> THistoryChart::PointPosition(qint64 id) const {
    const std::optional<THistoryRecord> found = Lookup(id);
    if (!found)
        return std::nullopt;
    const THistoryRecord& record = *found;
    const THistoryReading reading = CholesterolReading(record);
    const std::optional<TPlotValue> at =
        PlotValue(reading, ReadingKind(reading), State->Unit, State->Limits);
    const std::optional<double> x = ChartTime(record.TestDateTime);
    if (!at || !x)
        return std::nullopt;
    const std::optional<QPointF> inChart = State->Built.Plot->Position(*x, at->Value, at->Unit);
    if (!inChart)
        return std::nullopt;
    const QPoint inView = View->mapFromScene(State->Chart->mapToScene(*inChart));
    return QPointF(View->viewport()->mapTo(this, inView));
}

// Draws onto a printer or picture through a second, temporary chart, so the one on screen is
// untouched. It shows the same data and range, including a zoom, but not the selection ring.
void THistoryChart::PaintChart(QPainter& painter, const QRectF& target) const {
    if (target.width() <= 0 || target.height() <= 0)
        return;
    // The chart is laid out at target size divided by scale, then enlarged. A target three times
    // ReferenceWidth is laid out at ReferenceWidth and drawn three times as large, so texts and
    // lines grow with it. Below SmallestWidth the scale drops under 1: the chart is laid out at
    // SmallestWidth and shrunk to fit.
    double scale = std::max(1.0, target.width() / ReferenceWidth);
    if (target.width() < SmallestWidth)
        scale = target.width() / SmallestWidth;
    const QSizeF size(target.width() / scale, target.height() / scale);
    QGraphicsScene scene;
    auto* chart = new QChart;
    // The scene owns the chart from here and deletes it on return.
    scene.addItem(chart);
    chart->setFont(State->Chart->font());
    chart->resize(size);
    const auto [from, to] = State->Zoom ? *State->Zoom : BaseRange();
    // Paper stays black on white whatever the screen's theme.
    const TChartColours paper = ChartColours(TPaletteKind::Light);
    TBuiltChart built = FillChart(*chart, State->Data, from, to, size, paper);
    // No event loop runs before the rendering, so the layout has to be brought up to date by hand.
    chart->layout()->activate();
    const std::vector<TDrawn>& series = built.Plot->Drawn();
    const bool drawn =
        std::any_of(series.begin(), series.end(), [](const TDrawn& d) { return !d.Kept.empty(); });
    PlaceEmptyText(*chart, built.Empty, !drawn, paper.Text);
    scene.setSceneRect(QRectF(QPointF(0, 0), size));
    // Source and target have the same proportions by the way size was worked out, so ignoring the
    // aspect ratio distorts nothing.
    scene.render(&painter, target, QRectF(QPointF(0, 0), size), Qt::IgnoreAspectRatio);
}
