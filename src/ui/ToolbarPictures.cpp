/*
 * Draws the toolbar and window icons from outlines and loads a window icon from disk. A
 * TDrawnIconEngine wraps one drawing function, scales the painter so that the function can work in
 * the same 32-unit box at each size, and tells it whether the icon is disabled. ToolbarIcon and
 * BuiltInWindowIcon differ only in the function they wrap. LoadIconFile stands apart: it reads the
 * bytes through ReadRegularFile, decodes them from memory and changes the caller's icon only on
 * success.
 */
#include "ToolbarPictures.h"

#include "OwnerFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

// The shades a picture is drawn from: Dark for outlines, Light for pale fills and lines, Main for
// the part that stands out.
struct TPalette {
    QColor Main;
    QColor Dark;
    QColor Light;
};

// Disabled is decided before the picture, so the greyed pictures share one set of greys. The last
// return is reached only by a value outside the enum.
TPalette PaletteFor(TToolbarPicture picture, bool disabled) {
    if (disabled)
        return {QColor(160, 160, 160), QColor(120, 120, 120), QColor(225, 225, 225)};
    switch (picture) {
    case TToolbarPicture::Download:
        return {QColor(30, 120, 210), QColor(15, 70, 140), QColor(200, 228, 250)};
    case TToolbarPicture::ClearData:
        return {QColor(215, 70, 50), QColor(140, 35, 25), QColor(250, 215, 205)};
    case TToolbarPicture::ExportExcel:
        return {QColor(30, 140, 70), QColor(15, 90, 40), QColor(205, 240, 215)};
    case TToolbarPicture::Exit:
        return {QColor(110, 110, 130), QColor(60, 60, 80), QColor(230, 230, 240)};
    }
    return {Qt::black, Qt::black, Qt::white};
}

// A meter with an arrow pointing down into a tray.
void DrawDownload(QPainter& p, const TPalette& c) {
    p.setPen(QPen(c.Dark, 1.5));
    p.setBrush(c.Light);
    // The tray goes first: the arrow's tip at y 23 is then painted over the tray's top edge at y
    // 22.
    p.drawRoundedRect(QRectF(3, 22, 26, 7), 2, 2);
    QPainterPath arrow;
    arrow.moveTo(12, 3);
    arrow.lineTo(20, 3);
    arrow.lineTo(20, 13);
    arrow.lineTo(26, 13);
    arrow.lineTo(16, 23);
    arrow.lineTo(6, 13);
    arrow.lineTo(12, 13);
    arrow.closeSubpath();
    p.setBrush(c.Main);
    p.drawPath(arrow);
}

// A sheet of rows crossed out.
void DrawClearData(QPainter& p, const TPalette& c) {
    p.setPen(QPen(c.Dark, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 3, 20, 26));
    // The light shade is darkened so the rows at y 9, 14, 19 and 24 show against the white sheet.
    p.setPen(QPen(c.Light.darker(130), 2));
    for (int y = 9; y <= 24; y += 5)
        p.drawLine(QPointF(9, y), QPointF(21, y));
    p.setPen(QPen(c.Main, 4, Qt::SolidLine, Qt::RoundCap));
    // The cross reaches x 28, past the sheet's right edge at 25, and is drawn last so that it lies
    // over the rows.
    p.drawLine(QPointF(15, 14), QPointF(28, 27));
    p.drawLine(QPointF(28, 14), QPointF(15, 27));
}

// A green workbook with a grid and an arrow leaving it.
void DrawExportExcel(QPainter& p, const TPalette& c) {
    p.setPen(QPen(c.Dark, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 5, 20, 23));
    p.setPen(QPen(c.Main, 1));
    // With these steps the lines fall at y 11, 16, 21 and 26 and at x 10 and 17, all inside the
    // sheet.
    for (int y = 11; y < 28; y += 5)
        p.drawLine(QPointF(3, y), QPointF(23, y));
    for (int x = 10; x < 23; x += 7)
        p.drawLine(QPointF(x, 5), QPointF(x, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(c.Main);
    QPainterPath arrow;
    // The arrow starts inside the sheet at x 17 and its tip ends at 31, beyond the sheet's edge at
    // 23.
    arrow.moveTo(17, 14);
    arrow.lineTo(24, 14);
    arrow.lineTo(24, 9);
    arrow.lineTo(31, 17);
    arrow.lineTo(24, 25);
    arrow.lineTo(24, 20);
    arrow.lineTo(17, 20);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

// An open door with an arrow walking out.
void DrawExit(QPainter& p, const TPalette& c) {
    p.setPen(QPen(c.Dark, 1.5));
    p.setBrush(c.Light);
    p.drawRect(QRectF(4, 3, 16, 26));
    p.setBrush(c.Main);
    QPolygonF door;
    // The leaf hangs on the frame's left side at x 4. Its free edge at x 13 runs down to y 31,
    // below the frame's 29, so it seems to swing towards the viewer.
    door << QPointF(4, 3) << QPointF(13, 6) << QPointF(13, 31) << QPointF(4, 29);
    p.drawPolygon(door);
    p.setPen(QPen(c.Dark, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 16), QPointF(29, 16));
    p.drawLine(QPointF(29, 16), QPointF(24, 11));
    p.drawLine(QPointF(29, 16), QPointF(24, 21));
}

} // namespace

// Leaves the painter's pen, brush and antialiasing changed. The icon engine saves and restores the
// painter around the call; another caller that draws on must do the same.
void DrawToolbarPicture(QPainter& p, TToolbarPicture picture, bool disabled) {
    p.setRenderHint(QPainter::Antialiasing);
    const TPalette c = PaletteFor(picture, disabled);
    switch (picture) {
    case TToolbarPicture::Download:
        DrawDownload(p, c);
        break;
    case TToolbarPicture::ClearData:
        DrawClearData(p, c);
        break;
    case TToolbarPicture::ExportExcel:
        DrawExportExcel(p, c);
        break;
    case TToolbarPicture::Exit:
        DrawExit(p, c);
        break;
    }
}

namespace {

// An icon drawn from its outline at whatever size and density it is asked
// for, so it stays sharp at 125 %, 150 % or 200 % scaling; the outline is
// laid out in a box of ToolbarPictureSize units.
class TDrawnIconEngine : public QIconEngine {
public:
    using TDraw = std::function<void(QPainter&, bool disabled)>;
    explicit TDrawnIconEngine(TDraw draw) : Draw(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->translate(rect.topLeft());
        // A 48 x 48 rectangle gives a factor of 1.5, so 32 units fill it. Moving the origin before
        // scaling keeps the offset in the painter's own units; a rectangle that is not square
        // stretches the picture.
        painter->scale(rect.width() / double(ToolbarPictureSize),
                       rect.height() / double(ToolbarPictureSize));
        // Only Disabled looks different; the active and selected modes are drawn like the normal
        // one.
        Draw(*painter, mode == QIcon::Disabled);
        painter->restore();
    }
    // Qt asks for the pixels a screen needs: the logical size times the
    // screen's scale.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        // A new QPixmap has undefined contents, which would show wherever the outline paints
        // nothing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The sizes a window manager is offered for the window's icon.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int side : {16, 22, 24, 32, 48, 64, 96, 128, 256})
            sizes.append(QSize(side, side));
        return sizes;
    }
    // QIcon takes over the copy when it detaches; the drawing function is all the state there is
    // to copy.
    QIconEngine* clone() const override { return new TDrawnIconEngine(Draw); }
    QString key() const override { return QStringLiteral("TDrawnIconEngine"); }

private:
    TDraw Draw;
};

// A white cross on a blue disc. The unnamed flag is there to fit TDraw: this icon has no greyed
// form.
void DrawWindowIcon(QPainter& p, bool) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 120, 210));
    p.drawEllipse(QRectF(1, 1, 30, 30));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(13, 7, 6, 18));
    p.drawRect(QRectF(7, 13, 18, 6));
}

} // namespace

QIcon ToolbarIcon(TToolbarPicture picture) {
    // QIcon owns the engine. The picture is captured by value because the engine outlives this
    // call.
    return QIcon(new TDrawnIconEngine(
        [picture](QPainter& p, bool disabled) { DrawToolbarPicture(p, picture, disabled); }));
}

QIcon BuiltInWindowIcon() {
    return QIcon(new TDrawnIconEngine(DrawWindowIcon));
}

bool LoadIconFile(const QString& path, QIcon& icon, QString& reason) {
    QByteArray bytes;
    if (!QFileInfo(path).exists()) {
        // The picture reader's own words for a missing file.
        QImageReader missing(path);
        missing.read();
        reason = missing.errorString();
        return false;
    }
    if (!ReadRegularFile(path, bytes, reason, MaxPictureFileBytes))
        return false;
    // The buffer refers to bytes without copying them, so bytes has to stay unchanged while the
    // reader works.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1());
    // The reader now goes by the content and not by the suffix, so a PNG saved under an .ico name
    // still loads.
    reader.setDecideFormatFromContent(true);
    QIcon loaded;
    // An icon file may hold several images, and each becomes one size of the same icon. An image
    // that cannot be read ends the loop but keeps those before it; the load fails only when there
    // were none.
    do {
        const QImage image = reader.read();
        if (image.isNull())
            break;
        loaded.addPixmap(QPixmap::fromImage(image));
    } while (reader.jumpToNextImage());
    if (loaded.isNull()) {
        reason = reader.errorString();
        return false;
    }
    icon = loaded;
    return true;
}
