/*
 * Lays out and paints the table of results by hand, in the device's pixels. RowCells turns a
 * record into texts, TTableLayout settles fonts, column widths and heights when it is built, and
 * its Measure breaks a row's texts into lines. TTableFlow then deals those lines out to pages
 * knowing only how many there are, so pages can be planned without a painter. Rows go to Place in
 * reading order, each after its Measure, since the flow carries its page and height from one row
 * to the next.
 */
#include "ReportTable.h"

#include "DateTimeValue.h"
#include "PersonStore.h"
#include "ReportLayout.h"
#include "ReportTexts.h"
#include "ResultCells.h"
#include "Translation.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace ReportTable {

namespace {

using namespace ReportLayout;

const QString ResultsText = QStringLiteral(TR_NOOP("Results"));
const QString DateHeader = QStringLiteral(TR_NOOP("Date"));
const QString TimeHeader = QStringLiteral(TR_NOOP("Time"));
const QString CholesterolHeader = QStringLiteral(TR_NOOP("Cholesterol"));
const QString ControlHeader = QStringLiteral(TR_NOOP("Control"));
const QString FlagsHeader = QStringLiteral(TR_NOOP("Flags"));
const QString MealHeader = QStringLiteral(TR_NOOP("Meal"));
const QString NoteHeader = QStringLiteral(TR_NOOP("Note"));

// In pixels of 96 dpi, as the summary's formats are.
constexpr double CellPaddingPx = 3;
constexpr double TableBorderPx = 0.5;

// The columns' shares of the table's width, in per cent; the meal relation
// and the note take two columns when any result has one, and a table
// without them keeps the room for the readings.
constexpr std::array<double, 5> PlainWidths{18, 14, 25, 25, 18};
// Either set adds up to 100, in the order RowCells fills the cells. The size of the plain set is
// also the plain table's number of columns.
constexpr std::array<double, MostColumns> AnnotatedWidths{14, 8, 19, 19, 8, 11, 21};

const QColor HeaderShade(0xE4, 0xE8, 0xEE);
const QColor StripeShade(0xF5, 0xF6, 0xF8);
const QColor FlagColour(0xB0, 0x1E, 0x1E);

// The readings, under their headers.
bool Centred(int column) {
    // The indexes are those RowCells gives cholesterol and control.
    return column == 2 || column == 3;
}

// Where a text breaks into paragraphs as a text document breaks it: at
// "\r\n", "\r", "\n" and the paragraph separator.
bool IsParagraphEnd(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// A line separator ends a line but not a paragraph. Such a text is no single line either, so it
// takes the longer way through Measure, where the text layout breaks it.
bool OneParagraph(const QString& text) {
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return IsParagraphEnd(c) || c == QChar::LineSeparator; });
}

// The widest texts a column of bounded texts shows, as RowCells makes
// them: any date, a time with seconds, readings below, within and above
// the meter's range in either unit, the flags and the meal relations.
QStringList ColumnSamples(int column, TUnitChoice unit) {
    QStringList texts;
    switch (column) {
    case 0: {
        TDateTime day = 0;
        if (TryEncodeDate(2028, 12, 28, day))
            texts << ReportTexts::DateText(day);
        break;
    }
    case 1:
        texts << QStringLiteral("00:00:00") << QStringLiteral("23:59:59");
        break;
    case 2:
    case 3:
        // The empty flag stands for a reading within the range; the samples pass through
        // ReadingText so that they are converted and worded as the cells are.
        for (const QString& flag : {QString(), QStringLiteral("<"), QStringLiteral(">")}) {
            texts << ReportTexts::ReadingText(88.88, UnitMmolPerL, flag, unit);
            texts << ReportTexts::ReadingText(888, UnitMgPerDl, flag, unit);
        }
        for (const QString& flag : {QStringLiteral("HI"), QStringLiteral("LO")})
            texts << ReportTexts::ReadingText(std::nullopt, UnitMmolPerL, flag, unit);
        texts << ReportTexts::ReadingText(std::nullopt, QStringLiteral("NA"), QString(), unit);
        break;
    case 4: {
        // Each flag on a line of its own at most: the cholesterol's, then
        // the control's with its word.
        const QString unitText = UnitMmolPerL;
        for (const QString& flag : {QStringLiteral("HI"), QStringLiteral("LO"), QStringLiteral("<"),
                                    QStringLiteral(">")}) {
            TResultCells cells;
            cells.Cholesterol = ReadingCells(std::nullopt, unitText, flag);
            cells.Control = ReadingCells(std::nullopt, unitText, flag);
            // The parts are the pieces a full cell may wrap into. The comma is put back because it
            // stays at the end of its line and needs room too.
            for (const QString& part :
                 ReportTexts::FlagsText(cells).split(QStringLiteral(", "), Qt::SkipEmptyParts))
                texts << part + u',';
        }
        break;
    }
    case 5:
        for (const TMealRelation meal : {TMealRelation::Fasting, TMealRelation::NotFasting})
            texts << MealText(meal);
        break;
    // The note has no samples, its length being unbounded; NeededWidth returns before asking for
    // them.
    default:
        break;
    }
    return texts;
}

} // namespace

// Fills the meal and note cells whichever table is meant. A plain layout stops at its own column
// count, so the same cells can be measured by both tables.
TRowCells RowCells(const THistoryRecord& record, TUnitChoice unit) {
    TRowCells row;
    const TResultCells result = ResultCells(record);
    const QString flags = ReportTexts::FlagsText(result);
    row.Cells[0].Text = ReportTexts::DateText(record.TestDateTime);
    row.Cells[1].Text = record.TimeText.trimmed();
    row.Cells[2].Text = ReportTexts::ReadingText(result.Cholesterol, unit);
    row.Cells[3].Text = ReportTexts::ReadingText(result.Control, unit);
    row.Cells[4] = {flags, flags.isEmpty() ? TCellStyle::Plain : TCellStyle::Flagged};
    row.Cells[5].Text = MealText(record.Meal);
    row.Cells[6].Text = record.Note;
    // A note of blanks alone counts as a note here, while an unknown meal relation does not.
    row.Annotated = !record.Note.isEmpty() || record.Meal != TMealRelation::Unknown;
    return row;
}

// Members are initialised in the order of their declaration, so the fonts must stay declared ahead
// of the metrics made from them. In the body the steps build on each other too: padding and
// headers give the needed widths, those give the edges, and the edges let the header be measured.
TTableLayout::TTableLayout(QPaintDevice& device, double width, bool annotated, TUnitChoice unit)
    : Device(device), Columns(annotated ? MostColumns : static_cast<int>(PlainWidths.size())),
      Plain(ReportFont(BodyPt)), Bold(ReportFont(BodyPt, true)),
      HeadingFont(ReportFont(HeadingPt, true)), PlainMetrics(Plain, &device),
      BoldMetrics(Bold, &device) {
    // At 1200 dpi the scale is 12.5, so a padding of 3 becomes 37.5 pixels.
    const double scale = device.logicalDpiY() / FormatDpi;
    Border = TableBorderPx * scale;
    Padding = CellPaddingPx * scale;
    const double* shares = annotated ? AnnotatedWidths.data() : PlainWidths.data();
    const double inner = width - 2 * Border;
    // A text document's lines are whole pixels high.
    Ascent = std::max(PlainMetrics.ascent(), BoldMetrics.ascent());
    // The larger ascent and descent of the two fonts are taken, so plain and bold cells of a row
    // share their baselines.
    LineHeight = std::ceil(Ascent + std::max(PlainMetrics.descent(), BoldMetrics.descent()));
    const QFontMetricsF heading(HeadingFont, &device);
    HeadingAscent = heading.ascent();
    HeadingLine = std::ceil(heading.ascent() + heading.descent());

    const QString unitText = ReportTexts::ChoiceUnitText(unit);
    // The unit goes into the header only when the choice has a text for it; otherwise the header
    // stands alone.
    const auto withUnit = [&](const QString& header) {
        return unitText.isEmpty() ? TranslateText(header)
                                  : TranslateText(header) + QStringLiteral(" (") + unitText + u')';
    };
    const QString headers[MostColumns] = {TranslateText(DateHeader),   TranslateText(TimeHeader),
                                          withUnit(CholesterolHeader), withUnit(ControlHeader),
                                          TranslateText(FlagsHeader),  TranslateText(MealHeader),
                                          TranslateText(NoteHeader)};
    // The header is an ordinary row of cells, so it is measured, wrapped and painted by the same
    // code as the results.
    for (int c = 0; c < MostColumns; ++c)
        HeaderCells.Cells[c] = {headers[c], TCellStyle::Header};
    std::array<double, MostColumns> needed{};
    for (int c = 0; c < Columns; ++c)
        needed[c] = NeededWidth(c, unit);
    const std::array<double, MostColumns> widths =
        ColumnWidths(std::span<const double>(shares, Columns),
                     std::span<const double>(needed.data(), Columns), inner);
    // Running sums: column c lies between Edges[c] and Edges[c + 1], and the last edge is the
    // table's right side.
    Edges[0] = Border;
    for (int c = 0; c < Columns; ++c)
        Edges[c + 1] = Edges[c] + widths[c];
    // Has to come last, as the room in a cell is read from the edges. The number of lines found
    // here is the header's height on the pages.
    Measure(HeaderCells, Header);
}

double TTableLayout::NeededWidth(int column, TUnitChoice unit) const {
    // The header breaks between its words, never inside one.
    double needed = 0;
    for (const QString& word : HeaderCells.Cells[column].Text.split(u' ', Qt::SkipEmptyParts))
        needed = std::max(needed, BoldMetrics.horizontalAdvance(word));
    // A note wraps between its words in the room the others leave.
    if (column == NoteColumn)
        return needed + 2 * Padding;
    for (const QString& text : ColumnSamples(column, unit))
        needed = std::max(needed, PlainMetrics.horizontalAdvance(text));
    // A little more than the text, so a line laid out in whole pixels still
    // holds it.
    return std::ceil(needed + 2 * Padding + 1);
}

// Gives a column its share or what its texts need, whichever is more, then takes the excess back.
// With shares of 50 and 50, needs of 70 and 20 and a width of 100, the widths start at 70 and 50,
// which is 20 too many. The second column has all the slack, 30, and gives up 20 of it: 70 and 30.
std::array<double, MostColumns> ColumnWidths(std::span<const double> shares,
                                             std::span<const double> needed, double width) {
    const std::size_t n = std::min(shares.size(), needed.size());
    std::array<double, MostColumns> widths{};
    double total = 0;
    double slack = 0;
    for (std::size_t c = 0; c < n; ++c) {
        widths[c] = std::max(needed[c], width * shares[c] / 100);
        total += widths[c];
        slack += widths[c] - needed[c];
    }
    // What the widened columns took comes from the others' room beyond
    // their texts, each in proportion to its room.
    const double over = total - width;
    if (over > 0 && slack > 0) {
        // Capped at 1, so this step takes no column below what its texts need.
        const double taken = std::min(1.0, over / slack);
        // Added up again because the last step must see the width after the narrowing. Needs of 90
        // and 60 in a width of 100 have no slack and are scaled there to 60 and 40.
        total = 0;
        for (std::size_t c = 0; c < n; ++c) {
            widths[c] -= (widths[c] - needed[c]) * taken;
            total += widths[c];
        }
    }
    // Texts wider than the page altogether: every column in proportion, and
    // the texts wrap.
    if (total > width && total > 0)
        for (std::size_t c = 0; c < n; ++c)
            widths[c] *= width / total;
    return widths;
}

const QFont& TTableLayout::FontOf(TCellStyle style) const {
    return style == TCellStyle::Plain ? Plain : Bold;
}

// Must choose by the same test as FontOf, or texts would be measured in one font and painted in
// the other.
const QFontMetricsF& TTableLayout::MetricsOf(TCellStyle style) const {
    return style == TCellStyle::Plain ? PlainMetrics : BoldMetrics;
}

void TTableLayout::Break(const QString& text, const QFont& font, double width, int offset,
                         std::vector<TLine>& lines) const {
    QTextLayout layout(text, font, &Device);
    QTextOption option;
    // A word longer than the column breaks inside itself instead of running into the next column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        int length = line.textLength();
        // Blanks and a line separator at the end of a line are cut from its length, so they are
        // not drawn.
        while (length > 0 && text.at(line.textStart() + length - 1).isSpace())
            --length;
        lines.push_back({offset + line.textStart(), length, line.naturalTextWidth()});
    }
    layout.endLayout();
}

// Puts the lines of all columns one after another into a single list. Column c owns those from
// First[c] up to First[c + 1], and Count is the tallest cell's number, at least 1, so a row
// without any text still takes up a line. `out` is overwritten and may be reused from row to row.
void TTableLayout::Measure(const TRowCells& row, TRowLines& out) const {
    out.Lines.clear();
    out.Count = 1;
    for (int c = 0; c < Columns; ++c) {
        // Set before the test for an empty cell, so that such a cell gets an empty range and not
        // the one left by the row before.
        out.First[c] = static_cast<int>(out.Lines.size());
        const TCell& cell = row.Cells[c];
        if (cell.Text.isEmpty())
            continue;
        const QFont& font = FontOf(cell.Style);
        const double room = Edges[c + 1] - Edges[c] - 2 * Padding;
        if (OneParagraph(cell.Text)) {
            // Nearly every cell: one line, measured without a layout.
            if (cell.Width < 0)
                cell.Width = MetricsOf(cell.Style).horizontalAdvance(cell.Text);
            // The width stays in the cell once measured, so when PlanReport gives the same row to
            // its second table only the comparison with the room is left.
            if (cell.Width <= room)
                out.Lines.push_back({0, static_cast<int>(cell.Text.size()), cell.Width});
            else
                Break(cell.Text, font, room, 0, out.Lines);
        } else {
            const QString& text = cell.Text;
            // Runs up to and including the text's size, so a break at the very end adds an empty
            // last line: "a" and a line feed make two lines.
            for (int from = 0; from <= text.size();) {
                int end = from;
                while (end < text.size() && !IsParagraphEnd(text.at(end)))
                    ++end;
                if (end == from)
                    out.Lines.push_back({from, 0, 0}); // an empty paragraph is a line too
                else
                    Break(text.mid(from, end - from), font, room, from, out.Lines);
                // Carriage return and line feed count as one break; otherwise an empty line would
                // appear between the two paragraphs.
                if (end + 1 < text.size() && text.at(end) == u'\r' && text.at(end + 1) == u'\n')
                    ++end;
                from = end + 1;
            }
        }
        out.Count = std::max(out.Count, static_cast<int>(out.Lines.size()) - out.First[c]);
    }
    // Closes the last column's range, which has no next column to end it.
    out.First[Columns] = static_cast<int>(out.Lines.size());
}

void TTableLayout::PaintHeading(QPainter& painter, double top) const {
    painter.setFont(HeadingFont);
    painter.setPen(Qt::black);
    // Drawing at a point places the baseline there, so the ascent is added to get down from the
    // top.
    painter.drawText(QPointF(0, top + HeadingAscent), TranslateText(ResultsText));
}

void TTableLayout::PaintHeader(QPainter& painter, double top) const {
    // The header is painted whole, from its first line to its last; the flow does not split it.
    PaintCells(painter, HeaderCells, Header, 0, Header.Count, top, &HeaderShade);
}

void TTableLayout::PaintRow(QPainter& painter, const TRowCells& row, const TRowLines& lines,
                            int from, int to, double top, bool shaded) const {
    PaintCells(painter, row, lines, from, to, top, shaded ? &StripeShade : nullptr);
}

void TTableLayout::PaintCells(QPainter& painter, const TRowCells& row, const TRowLines& lines,
                              int from, int to, double top, const QColor* shade) const {
    // Painted before the texts, which it would otherwise cover, and only as high as the piece of
    // the row on this page.
    if (shade)
        painter.fillRect(QRectF(Edges[0], top, Edges[Columns] - Edges[0], RowHeight(to - from)),
                         *shade);
    const QFont* font = nullptr;
    for (int c = 0; c < Columns; ++c) {
        const TCell& cell = row.Cells[c];
        const int first = lines.First[c] + from;
        const int last = std::min(lines.First[c] + to, lines.First[c + 1]);
        if (first >= last)
            continue;
        // FontOf returns one of two members, so comparing addresses is enough to set the font only
        // when it changes.
        if (font != &FontOf(cell.Style)) {
            font = &FontOf(cell.Style);
            painter.setFont(*font);
        }
        painter.setPen(cell.Style == TCellStyle::Flagged ? FlagColour : QColor(Qt::black));
        const double left = Edges[c] + Padding;
        const double room = Edges[c + 1] - Edges[c] - 2 * Padding;
        for (int l = first; l < last; ++l) {
            const TLine& line = lines.Lines[static_cast<std::size_t>(l)];
            if (line.Length == 0)
                continue;
            // A line wider than the room starts at the left edge, not to the left of it.
            const double x = Centred(c) ? left + std::max(0.0, room - line.Width) / 2 : left;
            // Counted from the piece's first line, so a row continued on a new page starts at the
            // top of its piece there.
            const double baseline = top + Padding + (l - first) * LineHeight + Ascent;
            painter.drawText(QPointF(x, baseline),
                             line.Start == 0 && line.Length == cell.Text.size()
                                 ? cell.Text
                                 : cell.Text.mid(line.Start, line.Length));
        }
    }
}

// Y starts below what PaintReport draws on top of the page: the heading on page 0, then the inset
// and the column headers.
void TTableFlow::NewPage() {
    ++Page;
    Y = (Page == 0 ? Layout.HeadingHeight() : 0) + Layout.Inset() + Layout.HeaderHeight();
    Empty = true;
}

bool TTableFlow::Place(qint64 row, int lines, const TPieceSink& sink) {
    // The first page begins with the first row, so a flow that was given no rows has no pages.
    if (Page < 0)
        NewPage();
    for (int from = 0; from < lines;) {
        // The most lines of this row that fit below what the page holds.
        int room = 0;
        while (room < lines - from && Y + Layout.RowHeight(room + 1) <= Bottom)
            ++room;
        // A row that does not fit below others moves to a new page as a whole, and only a row too
        // tall for an empty page is split. The test of Empty also keeps this from opening pages
        // for ever.
        if (room < lines - from && !Empty) {
            NewPage();
            continue;
        }
        // A page too short for one line still takes one, so the rows end.
        const int to = from + std::max(1, std::min(room, lines - from));
        // Made before Y and Empty move on, so the sink learns where the piece begins and whether
        // it is the first on its page.
        const TPiece piece{Page, from, to, Y, Empty};
        // The row and line noted here become the plan's page starts, against which painting
        // compares its own pieces.
        if (Empty)
            PageStarts.push_back({row, from});
        Empty = false;
        Y += Layout.RowHeight(to - from);
        if (sink && !sink(piece))
            return false;
        from = to;
        if (from < lines)
            NewPage();
    }
    return true;
}

} // namespace ReportTable
