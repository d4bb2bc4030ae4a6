#pragma once

#include <QChartView>
#include <QPoint>
#include <optional>

class QRubberBand;
class THistoryChart;

// The view of the trend chart: a drag across the plot selects a stretch of
// time to zoom to, a click goes to the point under the mouse, double-click
// goes back; + and -, Home, Left and Right do the same from the keyboard.
// The chart view's own rubber band would zoom on a mere click and take the
// press from the points, so the band is drawn here.
class TTrendChartView : public QChartView {
public:
    TTrendChartView(QChart* chart, THistoryChart* owner);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int MinimumDrag = 6;
    static constexpr int FocusFrameWidth = 2;
    THistoryChart* Owner;
    std::optional<QPoint> Origin;
    bool Dragging = false;
    QRubberBand* Band = nullptr;
};
