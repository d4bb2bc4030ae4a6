#pragma once

#include <QBrush>
#include <QFont>
#include <QGraphicsItem>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <vector>

class QChart;

// The trend chart's legend, laid out from its texts: the entries side by
// side in rows as wide as the chart, each row centred, a new row where the
// next entry would not fit whole. No text is ever shortened; Qt Charts'
// own legend keeps one row and cuts its entries to "..." when they do not
// fit, which a legend of a unit, every flag and a target range did at
// every width a window has. The chart keeps room for it below the axes.
class TTrendLegendItem : public QGraphicsItem {
public:
    enum { Type = UserType + 2 };
    enum class TSymbol { Line, Band, Marker };
    struct TEntry {
        QString Text;
        TSymbol Symbol = TSymbol::Line;
        QPen Pen;
        QBrush Brush;
        QPainterPath Shape; // a marker's, centred on (0, 0)
    };
    // An entry where it is drawn: its symbol and its text, in the item's
    // coordinates, and the width its text takes.
    struct TPlaced {
        QRectF Symbol;
        QRectF Text;
        double TextWidth = 0;
    };

    explicit TTrendLegendItem(QChart& chart);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void SetEntries(std::vector<TEntry> entries, const QFont& font, const QColor& text);
    const std::vector<TEntry>& Entries() const { return Items; }
    // Lays the entries out in rows at most `width` wide; the height they take.
    double LayOut(double width);
    const std::vector<TPlaced>& Placed() const { return Places; }

private:
    std::vector<TEntry> Items;
    std::vector<TPlaced> Places;
    QFont Font;
    QColor TextColour;
    double Ascent = 0;
    double Descent = 0;
    QRectF Bounds;
};
