#pragma once

#include "ChartSeries.h"
#include "HistoryReading.h"
#include "HistoryRecord.h"
#include "HistoryUnits.h"
#include "PaletteColours.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <unordered_map>

class QPainter;
class TTrendChartView;
class QChart;

// The trend of the history: cholesterol over time for the period shown.
// The chart library stays behind this widget; what it draws comes from
// BuildChartData in the history library.
class THistoryChart : public QWidget {
    Q_OBJECT
public:
    explicit THistoryChart(QWidget* parent = nullptr);
    ~THistoryChart() override;

    // Reads one result by its Key, for the tooltip and the ring around a
    // chosen point; none when it cannot.
    using TLookup = std::function<std::optional<THistoryRecord>(qint64 key)>;

    // The results of the period (the filter's rows, removed ones left out),
    // held by the chart, which works out what to draw from them.
    void SetRecords(std::vector<THistoryRecord> records);
    // What to draw, worked out already (by a pass over the period that kept
    // no rows), with the period and where to read a result: one rebuild.
    // Until the next call, a change of unit, control tests, patient or
    // limits is kept for the tooltips and waits for the next data.
    void ShowData(TChartData data, TLookup lookup, const QDateTime& from, const QDateTime& to);
    void SetUnitChoice(TUnitChoice unit);
    void SetShowControlTests(bool show);
    void SetPatient(const TPatient& patient);
    void SetLimits(const TMeterLimits& limits);
    // The filter's period; invalid dates: the span of the results. A period
    // other than the one a zoom announced ends that zoom.
    void SetPeriod(const QDateTime& from, const QDateTime& to);

    // The same chart painted into any painter (screen, image, PDF) at any
    // size; `target` in the painter's own units. Fonts keep the size they
    // have on screen relative to a chart 1000 units wide or less.
    void PaintChart(QPainter& painter, const QRectF& target) const;

    // What is drawn now, for the page and for tests.
    QChart* Chart() const;
    int DrawnPoints() const;
    QString EmptyText() const;
    // Where a result's point is, in this widget's coordinates; none when it
    // is not drawn.
    std::optional<QPointF> PointPosition(qint64 id) const;
    qint64 HighlightedRecord() const { return Highlighted; }
    // Whether a drag chose the range shown (a double-click goes back).
    bool Zoomed() const;
    // How many times the chart was laid out anew, for tests.
    int Rebuilds() const;
    QString ToolTipText(qint64 id) const;
    // The selected result in one line: date and time, value, and its flag
    // when it has one; empty when none is selected.
    QString SelectionText() const;
    // What a screen reader says of the chart besides its name.
    void SetDescription(const QString& text);
    // The control that takes the focus and the keys, and speaks for the chart.
    QWidget* FocusView() const;

signals:
    void RecordClicked(qint64 id);
    void PeriodZoomed(const QDateTime& from, const QDateTime& to);

public slots:
    void HighlightRecord(qint64 id);

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class TTrendChartView;
    // The screen's colours, from the palette's kind.
    TChartColours Colours() const;
    void Rebuild();
    // A new size: the chart laid out again, built anew only when it must be.
    void Relayout(QSize size);
    void DataChanged();
    void TakePeriod(const QDateTime& from, const QDateTime& to);
    std::optional<THistoryRecord> Lookup(qint64 key) const;
    void ZoomTo(double fromMsecs, double toMsecs);
    // The time under a column of the view (clamped to the plot).
    double TimeAt(int viewX) const;
    void ResetZoom();
    // The keyboard's zoom: the span shown times `factor`, around the
    // selected point when it is in view; back to the whole period when it
    // would reach it.
    void ZoomBy(double factor);
    // The previous (-1) or next (1) result drawn becomes the selected one.
    void StepSelection(int step);
    std::optional<double> HighlightedTime() const;
    // The result drawn under a place in the view; -1 when none is.
    qint64 ResultAt(QPoint viewAt) const;
    // The pointer resting over a result names it in a tooltip; a click on
    // one chooses it.
    void PointerAt(QPoint viewAt);
    void ClickedAt(QPoint viewAt);
    std::pair<double, double> BaseRange() const;

    struct TState;
    std::unique_ptr<TState> State;
    TTrendChartView* View = nullptr;
    qint64 Highlighted = -1;
};
