// Draws the application's window icon, "VexaLogo.ico", at several sizes.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QImage DrawLogo(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // A blue drop, the sample the meter reads, with a white cross on it.
    QPainterPath drop;
    drop.moveTo(32, 3);
    drop.cubicTo(44, 20, 56, 32, 56, 42);
    drop.cubicTo(56, 55, 45, 62, 32, 62);
    drop.cubicTo(19, 62, 8, 55, 8, 42);
    drop.cubicTo(8, 32, 20, 20, 32, 3);
    QLinearGradient fill(0, 0, 0, 64);
    fill.setColorAt(0, QColor(60, 150, 230));
    fill.setColorAt(1, QColor(15, 70, 150));
    p.setPen(QPen(QColor(10, 50, 110), 2));
    p.setBrush(fill);
    p.drawPath(drop);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(28, 30, 8, 24), 2, 2);
    p.drawRoundedRect(QRectF(20, 38, 24, 8), 2, 2);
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
