// telvo-make-desktop-icon OUTPUT.png
//
// Draws the 48 x 48 icon of the desktop menu entry: the blue drop with the
// white cross that the window icon shows, on a light rounded tile so it
// reads on dark and light menus alike.

#include "VexaDrop.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>

namespace {

constexpr int IconSize = 48;

QImage DrawIcon() {
    QImage image(IconSize, IconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(IconSize / 64.0, IconSize / 64.0);

    p.setPen(QPen(QColor(150, 175, 205), 1.5));
    p.setBrush(QColor(240, 251, 255));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    DrawVexaDrop(p, QRectF(12, 7, 40, 51));
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: telvo-make-desktop-icon OUTPUT.png\n");
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!DrawIcon().save(target, "PNG")) {
        std::fprintf(stderr, "telvo-make-desktop-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
