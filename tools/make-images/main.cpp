// Draws the application's window icon, "VexaLogo.ico", at several sizes.
#include "VexaDrop.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

namespace {

QImage DrawLogo(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    DrawVexaDrop(p, QRectF(0.1 * size, 0.04 * size, 0.8 * size, 0.93 * size));
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: telvo-make-images OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    // Qt's ICO writer stores one image; 48 pixels scales well down to the
    // sizes a title bar and a task bar use.
    QImageWriter writer(folder + QStringLiteral("/VexaLogo.ico"), "ico");
    if (!writer.write(DrawLogo(48))) {
        std::fprintf(stderr, "telvo-make-images: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
