/*
 * Turns mouse, key and focus events on the chart into calls on Owner, which does the zooming,
 * selecting and laying out; the view itself keeps only the state of a drag. A left press inside
 * the plot records Origin, a sideways move of MinimumDrag pixels or more sets Dragging and shows
 * the band, and the left release then ends in ZoomTo, or in ClickedAt when nothing was dragged.
 */
#include "TrendChartView.h"

#include "HistoryChart.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <algorithm>
#include <cmath>

TTrendChartView::TTrendChartView(QChart* chart, THistoryChart* owner)
    : QChartView(chart), Owner(owner) {
    setRenderHint(QPainter::Antialiasing);
    // Without tracking, moves arrive only while a button is down and PointerAt would not hear of
    // the mouse passing over the points.
    setMouseTracking(true);
    // Reached by Tab like any control; the keys do what the mouse does.
    setFocusPolicy(Qt::StrongFocus);
}

void TTrendChartView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        Owner->ZoomBy(0.5);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        Owner->ZoomBy(2);
        break;
    case Qt::Key_Home:
        Owner->ResetZoom();
        break;
    case Qt::Key_Left:
        Owner->StepSelection(-1);
        break;
    case Qt::Key_Right:
        Owner->StepSelection(1);
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

// The focus shows as a frame in the palette's highlight, whatever the
// theme draws for a graphics view.
void TTrendChartView::paintEvent(QPaintEvent* event) {
    QChartView::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), FocusFrameWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its line, so the inset of 1 keeps all of it visible: in a
    // viewport 100 wide it covers 0 to 2 and 98 to 100.
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
}

void TTrendChartView::focusInEvent(QFocusEvent* event) {
    QChartView::focusInEvent(event);
    viewport()->update();
}

void TTrendChartView::focusOutEvent(QFocusEvent* event) {
    QChartView::focusOutEvent(event);
    viewport()->update();
}

void TTrendChartView::mousePressEvent(QMouseEvent* event) {
    Dragging = false;
    Origin.reset();
    if (event->button() == Qt::LeftButton &&
        chart()->plotArea().contains(mapToScene(event->position().toPoint())))
        Origin = event->position().toPoint();
    QGraphicsView::mousePressEvent(event);
}

void TTrendChartView::mouseMoveEvent(QMouseEvent* event) {
    if (Origin && (event->buttons() & Qt::LeftButton)) {
        const int x = event->position().toPoint().x();
        // Once set, Dragging stays set until the release, even if the mouse comes back. Pressed at
        // 100, a move to 105 is still a click and one to 106 a drag.
        if (!Dragging && std::abs(x - Origin->x()) >= MinimumDrag)
            Dragging = true;
        if (Dragging) {
            if (!Band)
                Band = new QRubberBand(QRubberBand::Rectangle, viewport());
            const QRectF plot = mapFromScene(chart()->plotArea()).boundingRect();
            Band->setGeometry(QRect(QPoint(std::min(x, Origin->x()), int(plot.top())),
                                    QPoint(std::max(x, Origin->x()), int(plot.bottom()))));
            Band->show();
        }
    } else if (event->buttons() == Qt::NoButton) {
        Owner->PointerAt(event->position().toPoint());
    }
    QGraphicsView::mouseMoveEvent(event);
}

void TTrendChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (Dragging && event->button() == Qt::LeftButton) {
        Band->hide();
        Dragging = false;
        // Both times are read before Origin is reset and before ZoomTo changes what the pixels
        // stand for. A drag to the left gives a later than b, hence the min and max.
        const double a = Owner->TimeAt(Origin->x());
        const double b = Owner->TimeAt(event->position().toPoint().x());
        Origin.reset();
        event->accept();
        Owner->ZoomTo(std::min(a, b), std::max(a, b));
        return;
    }
    // A press and release on the plot that did not drag: a click.
    if (Origin && event->button() == Qt::LeftButton)
        Owner->ClickedAt(event->position().toPoint());
    Origin.reset();
    QGraphicsView::mouseReleaseEvent(event);
}

void TTrendChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    Owner->ResetZoom();
}

void TTrendChartView::resizeEvent(QResizeEvent* event) {
    // The ticks for the new size first, so the chart's own layout for the
    // size (done at once) shows them.
    Owner->Relayout(event->size());
    QChartView::resizeEvent(event);
}
