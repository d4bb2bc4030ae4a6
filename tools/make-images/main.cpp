// Draws the application's window icon, "VexaLogo.ico", at several sizes.
#include "VexaDrop.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <cstdio>

namespace {

QImage DrawLogo(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    DrawVexaDrop(p, QRectF(0.1 * size, 0.04 * size, 0.8 * size, 0.93 * size));
    return image;
}

// An icon file holding one PNG-coded picture per size, so a title bar or a
// task bar on a scaled screen picks one drawn for its pixels rather than
// enlarging a small one. Qt's own ICO writer stores one picture only.
bool WriteIcon(const QString& path, const QList<int>& sizes, QString& error) {
    QList<QByteArray> pictures;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!DrawLogo(size).save(&buffer, "PNG")) {
            error = QStringLiteral("cannot code the %1 pixel picture").arg(size);
            return false;
        }
        pictures.append(png);
    }
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(sizes.size());
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        // 256 is written as 0 in the one-byte width and height.
        const auto side = quint8(sizes[i] >= 256 ? 0 : sizes[i]);
        out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(pictures[i].size()) << offset;
        offset += quint32(pictures[i].size());
    }
    for (const QByteArray& png : pictures)
        out.writeRawData(png.constData(), int(png.size()));
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(file) != file.size() ||
        !target.commit()) {
        error = target.errorString();
        return false;
    }
    return true;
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

    // From a small title bar to a task bar at twice the scale.
    QString error;
    if (!WriteIcon(folder + QStringLiteral("/VexaLogo.ico"), {16, 24, 32, 48, 64, 96, 128, 256},
                   error)) {
        std::fprintf(stderr, "telvo-make-images: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
