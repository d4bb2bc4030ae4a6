#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

// The maker's mark: a blue drop, the sample the meter reads, with a white
// cross on it, drawn to fill `box`. Header-only, so the build-time picture
// tools draw the same mark as the window without linking the window.
inline void DrawVexaDrop(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 48.0, box.height() / 59.0);

    QPainterPath drop;
    drop.moveTo(24, 0);
    drop.cubicTo(36, 17, 48, 29, 48, 39);
    drop.cubicTo(48, 52, 37, 59, 24, 59);
    drop.cubicTo(11, 59, 0, 52, 0, 39);
    drop.cubicTo(0, 29, 12, 17, 24, 0);
    QLinearGradient fill(0, 0, 0, 59);
    fill.setColorAt(0, QColor(60, 150, 230));
    fill.setColorAt(1, QColor(15, 70, 150));
    p.setPen(QPen(QColor(10, 50, 110), 1.5));
    p.setBrush(fill);
    p.drawPath(drop);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(20, 27, 8, 24), 2, 2);
    p.drawRoundedRect(QRectF(12, 35, 24, 8), 2, 2);
    p.restore();
}
