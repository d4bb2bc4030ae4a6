#pragma once

#include "HistoryRecord.h"
#include "HistoryUnits.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <array>
#include <functional>
#include <span>
#include <vector>

class QPainter;
class QPaintDevice;

// The report's table of results, laid out and painted a row at a time, so
// its length is bounded by nothing but the pages: the columns, the header
// row, the stripes and the flags as the report has always shown them. A
// row is measured in lines of text; a row taller than a page is split
// between pages at a line.
namespace ReportTable {

// Date, time, cholesterol, control, flags; meal and note with annotations.
inline constexpr int MostColumns = 7;
inline constexpr int NoteColumn = 6;

// The columns' widths in a table `width` wide: each its share (per cent)
// of the width, or what its texts need where that is more, the room taken
// from the columns whose share is more than their texts need; when the
// texts need more than the width, each column in proportion to its need.
std::array<double, MostColumns> ColumnWidths(std::span<const double> shares,
                                             std::span<const double> needed, double width);

enum class TCellStyle { Plain, Header, Flagged };

struct TCell {
    QString Text;
    TCellStyle Style = TCellStyle::Plain;
    // Its width on one line, once measured: the tables of both widths
    // measure a row in the same fonts.
    mutable double Width = -1;
};

// One result's cells in the columns' order, the meal and the note always
// made (a table without them leaves them out).
struct TRowCells {
    std::array<TCell, MostColumns> Cells;
    // It has a note or a meal relation: the table needs their columns.
    bool Annotated = false;
};
TRowCells RowCells(const THistoryRecord& record, TUnitChoice unit);

// Where a cell's lines of text start and end, as laid out in its column.
struct TLine {
    int Start = 0;
    int Length = 0;
    double Width = 0;
};
// A row's cells broken into lines; kept between rows, so a pass over the
// rows allocates nothing once it has met its longest row.
struct TRowLines {
    std::vector<TLine> Lines;
    std::array<int, MostColumns + 1> First{}; // cell c's lines: [First[c], First[c + 1])
    int Count = 1;                            // the row's height in lines
};

// The table's geometry on one device, in its pixels.
class TTableLayout {
public:
    // `width`: the page's width between the margins; `annotated`: with the
    // meal and note columns. The columns are as wide as their titles' words
    // and the widest texts they hold need in this device's fonts; the room
    // for that comes from the columns, the note's first, whose share is
    // more than their texts need.
    TTableLayout(QPaintDevice& device, double width, bool annotated, TUnitChoice unit);

    void Measure(const TRowCells& row, TRowLines& lines) const;
    // A row of `lines` lines, its padding included.
    double RowHeight(int lines) const { return lines * LineHeight + 2 * Padding; }
    // The header row's height, and the heading above the table's first page.
    double HeaderHeight() const { return RowHeight(Header.Count); }
    double HeadingHeight() const { return HeadingLine; }
    // Where the rows begin below a top edge: inside the table's border.
    double Inset() const { return Border; }

    void PaintHeading(QPainter& painter, double top) const;
    void PaintHeader(QPainter& painter, double top) const;
    // Lines [from, to) of the row, its top edge at `top`.
    void PaintRow(QPainter& painter, const TRowCells& row, const TRowLines& lines, int from, int to,
                  double top, bool shaded) const;

private:
    void PaintCells(QPainter& painter, const TRowCells& row, const TRowLines& lines, int from,
                    int to, double top, const QColor* shade) const;
    double NeededWidth(int column, TUnitChoice unit) const;
    const QFont& FontOf(TCellStyle style) const;
    const QFontMetricsF& MetricsOf(TCellStyle style) const;
    void Break(const QString& text, const QFont& font, double width, int offset,
               std::vector<TLine>& lines) const;

    QPaintDevice& Device;
    int Columns;
    QFont Plain;
    QFont Bold;
    QFont HeadingFont;
    QFontMetricsF PlainMetrics;
    QFontMetricsF BoldMetrics;
    std::array<double, MostColumns + 1> Edges{}; // the columns' left edges, then the right
    double Border = 0;
    double Padding = 0;
    double LineHeight = 0;
    double Ascent = 0;
    double HeadingLine = 0;
    double HeadingAscent = 0;
    TRowCells HeaderCells;
    TRowLines Header;
};

// Lays the rows out on pages one after another: a row that does not fit
// below the rows before it begins the next page, under the header row
// again; a row taller than a whole page is split between pages at a line.
// The first page holds the heading above the header. The same rows give
// the same pages, whether they are painted or only counted.
class TTableFlow {
public:
    // A row's part on one page: its lines [From, To), its top edge.
    struct TPiece {
        int Page = 0; // from 0
        int From = 0;
        int To = 0;
        double Top = 0;
        bool BeginsPage = false;
    };
    // Returns false to stop.
    using TPieceSink = std::function<bool(const TPiece&)>;

    // `bottom`: how far down a page the table may reach.
    TTableFlow(const TTableLayout& layout, double bottom) : Layout(layout), Bottom(bottom) {}
    // Places row `row` of `lines` lines; false when `sink` stopped.
    bool Place(qint64 row, int lines, const TPieceSink& sink = {});
    int Pages() const { return Page + 1; }
    // Where each page begun so far begins: its row and that row's line.
    struct TStart {
        qint64 Row = 0;
        int Line = 0;
    };
    const std::vector<TStart>& Starts() const { return PageStarts; }

private:
    void NewPage();

    const TTableLayout& Layout;
    double Bottom;
    int Page = -1;
    double Y = 0;
    bool Empty = true;
    std::vector<TStart> PageStarts;
};

} // namespace ReportTable
