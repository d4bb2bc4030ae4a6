/*
 * Arranges the chart's legend entries in centred rows and paints them as a single graphics item.
 * SetEntries stores the entries and font, LayOut turns them into rectangles, text metrics and the
 * item's bounds, and paint only reads those results. LayOut must therefore run after SetEntries,
 * and again for a new width, before anything is drawn.
 */
#include "TrendLegendItem.h"

#include <QChart>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double SymbolWidth = 18;
constexpr double SymbolGap = 5;
constexpr double EntryGap = 16;
constexpr double RowGap = 3;

} // namespace

// The chart, as parent item, owns this one; FillChart finds an earlier legend by its type and
// deletes it before adding another.
TTrendLegendItem::TTrendLegendItem(QChart& chart) : QGraphicsItem(&chart) {
    setZValue(10);
}

QRectF TTrendLegendItem::boundingRect() const {
    return Bounds;
}

void TTrendLegendItem::SetEntries(std::vector<TEntry> entries, const QFont& font,
                                  const QColor& text) {
    Items = std::move(entries);
    // In the chart's own units: a font in points would grow with a
    // printer's resolution on top of the scale the chart is painted at.
    Font = font;
    // QFontInfo gives the resolved pixel size even for a font set in points, where
    // QFont::pixelSize() returns -1.
    Font.setPixelSize(std::max(1, QFontInfo(font).pixelSize()));
    TextColour = text;
    // Old rectangles may not match the new entries; with none, paint draws nothing until LayOut
    // runs.
    Places.clear();
}

double TTrendLegendItem::LayOut(double width) {
    // Must come before Bounds changes, so that the scene can still find the item by its old
    // rectangle.
    prepareGeometryChange();
    Places.assign(Items.size(), {});
    const QFontMetricsF metrics(Font);
    Ascent = metrics.ascent();
    Descent = metrics.descent();
    const double line = std::ceil(std::max(metrics.height(), SymbolWidth * 0.7));
    // The entries of each row, then each row centred in the width.
    std::vector<std::pair<std::size_t, std::size_t>> rows; // [first, last)
    double x = 0;
    std::size_t first = 0;
    std::vector<double> widths(Items.size());
    for (std::size_t i = 0; i < Items.size(); ++i) {
        Places[i].TextWidth = metrics.horizontalAdvance(Items[i].Text);
        widths[i] = SymbolWidth + SymbolGap + std::ceil(Places[i].TextWidth) + 1;
        // With widths of 100 each and 220 to fill, two entries take 216 and the third starts a new
        // row. An entry wider than the whole width still gets a row, since the first of a row is
        // never moved on.
        if (i > first && x + EntryGap + widths[i] > width) {
            rows.emplace_back(first, i);
            first = i;
            x = 0;
        }
        x += (i > first ? EntryGap : 0) + widths[i];
    }
    if (first < Items.size())
        rows.emplace_back(first, Items.size());
    double y = 0;
    for (const auto& [from, to] : rows) {
        double used = 0;
        for (std::size_t i = from; i < to; ++i)
            used += (i > from ? EntryGap : 0) + widths[i];
        // A row wider than the item starts at the left edge and runs over on the right.
        x = std::max(0.0, (width - used) / 2);
        for (std::size_t i = from; i < to; ++i) {
            if (i > from)
                x += EntryGap;
            Places[i].Symbol = QRectF(x, y, SymbolWidth, line);
            Places[i].Text =
                QRectF(x + SymbolWidth + SymbolGap, y, widths[i] - SymbolWidth - SymbolGap, line);
            x += widths[i];
        }
        y += line + RowGap;
    }
    // Each row added a gap after itself; the last one is dropped, so two rows of 16 take 35.
    const double height = rows.empty() ? 0 : y - RowGap;
    Bounds = QRectF(0, 0, width, height);
    update();
    return height;
}

void TTrendLegendItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setFont(Font);
    for (std::size_t i = 0; i < Items.size() && i < Places.size(); ++i) {
        const TEntry& entry = Items[i];
        const QRectF& symbol = Places[i].Symbol;
        painter->setPen(entry.Pen);
        painter->setBrush(entry.Brush);
        switch (entry.Symbol) {
        case TSymbol::Line:
            painter->drawLine(QPointF(symbol.left() + 1, symbol.center().y()),
                              QPointF(symbol.right() - 1, symbol.center().y()));
            break;
        case TSymbol::Band:
            painter->drawRect(symbol.adjusted(2, 2, -2, -2));
            break;
        case TSymbol::Marker:
            painter->drawPath(entry.Shape.translated(symbol.center()));
            break;
        }
        painter->setPen(TextColour);
        // From its baseline, never clipped to its box: a device that
        // measures a glyph a little wider still shows the whole text.
        const QRectF& text = Places[i].Text;
        // With an ascent of 12 and a descent of 4 the baseline lies 4 below the centre, leaving 8
        // on either side.
        painter->drawText(QPointF(text.left(), text.center().y() + (Ascent - Descent) / 2),
                          entry.Text);
    }
    painter->restore();
}
