// telvo-make-desktop-icon FOLDER
//
// Draws the icons of the desktop menu entry, FOLDER/<N>x<N>/telvo.png for
// each size a desktop or a software centre asks for: the blue drop with the
// white cross that the window icon shows, on a light rounded tile so it
// reads on dark and light menus alike. resources/desktop/telvo.svg is the
// same picture for any other size.

#include "VexaDrop.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {

// 48 for menus; 64 and 128 for software centres, which want at least 64;
// 256 for their detail pages and for scaled screens.
constexpr int IconSizes[] = {48, 64, 128, 256};

QImage DrawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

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
        std::fprintf(stderr, "usage: telvo-make-desktop-icon FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : IconSizes) {
        const QString sub = QStringLiteral("%1x%1").arg(size);
        const QString target = folder + u'/' + sub + QStringLiteral("/telvo.png");
        if (!QDir(folder).mkpath(sub) || !DrawIcon(size).save(target, "PNG")) {
            std::fprintf(stderr, "telvo-make-desktop-icon: cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
