/*
 * Keeps one worksheet as an XML tree together with an index of its rows and cells, so that a cell
 * is found without walking the tree. The constructor parses the part and IndexRows builds the
 * index, refusing rows or cells that are not in ascending order. FindCell only looks up, while
 * Cell adds what is missing to the tree and the index at the same sorted place; the two must
 * always change together. ToBytes brings the used range up to date and serializes the tree.
 */
#include "XlsxWorksheet.h"

#include "XlsxText.h"
#include "XlsxXml.h"

#include <algorithm>
#include <string_view>

namespace {

// The worksheet's children in the order the schema requires.
const std::initializer_list<const char*> WorksheetOrder = {"sheetPr",
                                                           "dimension",
                                                           "sheetViews",
                                                           "sheetFormatPr",
                                                           "cols",
                                                           "sheetData",
                                                           "sheetCalcPr",
                                                           "sheetProtection",
                                                           "protectedRanges",
                                                           "scenarios",
                                                           "autoFilter",
                                                           "sortState",
                                                           "dataConsolidate",
                                                           "customSheetViews",
                                                           "mergeCells",
                                                           "phoneticPr",
                                                           "conditionalFormatting",
                                                           "dataValidations",
                                                           "hyperlinks",
                                                           "printOptions",
                                                           "pageMargins",
                                                           "pageSetup",
                                                           "headerFooter",
                                                           "rowBreaks",
                                                           "colBreaks",
                                                           "customProperties",
                                                           "cellWatches",
                                                           "ignoredErrors",
                                                           "smartTags",
                                                           "drawing",
                                                           "legacyDrawing",
                                                           "legacyDrawingHF",
                                                           "drawingHF",
                                                           "picture",
                                                           "oleObjects",
                                                           "controls",
                                                           "webPublishItems",
                                                           "tableParts",
                                                           "extLst"};

// The highest format number accepted from rows and columns; an entry beyond it is treated as
// having no format.
constexpr int MaxStyleIndex = 65535;

// XML allows both spellings. A missing attribute reads as an empty text and so counts as false.
bool IsTrue(const pugi::xml_attribute& attribute) {
    const std::string_view value(attribute.value());
    return value == "1" || value == "true";
}

// The order std::lower_bound searches by; it relies on the cells of a row being sorted by column.
bool ByColumn(const std::pair<int, pugi::xml_node>& cell, int column) {
    return cell.first < column;
}

} // namespace

TXlsxWorksheet::TXlsxWorksheet(const QByteArray& xml, const QString& partName)
    : PartName(partName), SourceSize(xml.size()) {
    Xlsx::ParseXml(Doc, xml, partName);
    Root = Doc.child("worksheet");
    if (!Root)
        Xlsx::ThrowDamaged(PartName, QStringLiteral("it is not a worksheet"));
    // Row adds its rows to this node, so a sheet without one gets it at the place the schema
    // demands.
    SheetData = Root.child("sheetData");
    if (!SheetData)
        SheetData = Xlsx::InsertChildInOrder(Root, "sheetData", WorksheetOrder);
    // Ranges without a usable format are left out. Format 0 is what InheritedStyle returns anyway
    // when no range matches.
    for (const pugi::xml_node& col : Root.child("cols").children("col")) {
        TColumnStyle style;
        if (Xlsx::ReadIndex(col.attribute("min"), Xlsx::MaxColumn, style.Min) &&
            Xlsx::ReadIndex(col.attribute("max"), Xlsx::MaxColumn, style.Max) &&
            Xlsx::ReadIndex(col.attribute("style"), MaxStyleIndex, style.Style) && style.Style > 0)
            ColumnStyles.push_back(style);
    }
    IndexRows();
}

// Builds the index and checks the sheet on the way. Row and Cell insert by position, so they
// depend on numbers that rise strictly; a duplicate is refused like a step back.
void TXlsxWorksheet::IndexRows() {
    int lastRow = 0;
    for (pugi::xml_node row = SheetData.child("row"); row; row = row.next_sibling("row")) {
        int r = lastRow + 1;
        // A row or cell without its reference follows the one before it.
        if (row.attribute("r")) {
            if (!Xlsx::ReadIndex(row.attribute("r"), Xlsx::MaxRow, r) || r < 1)
                Xlsx::ThrowDamaged(PartName, QStringLiteral("a row number is not valid"));
        } else {
            // Written into the tree, because an implied number would shift as soon as another row
            // is inserted before it. After row 3 such a row becomes row 4.
            row.append_attribute("r") = r;
        }
        // The upper limit matters for implied numbers: a row without a reference after row 1048576
        // would be 1048577.
        if (r <= lastRow || r > Xlsx::MaxRow)
            Xlsx::ThrowDamaged(PartName, QStringLiteral("the rows are out of order"));
        lastRow = r;
        TRow& entry = Rows[r];
        entry.Node = row;
        entry.Style = RowStyle(row);
        int lastColumn = 0;
        for (pugi::xml_node cell = row.child("c"); cell; cell = cell.next_sibling("c")) {
            int cellRow = r;
            int column = lastColumn + 1;
            if (cell.attribute("r")) {
                // The reference must also name the row it stands in: "B4" inside row 3 is damage.
                if (!Xlsx::ParseCellReference(QString::fromUtf8(cell.attribute("r").value()),
                                              cellRow, column) ||
                    cellRow != r)
                    Xlsx::ThrowDamaged(PartName, QStringLiteral("a cell reference is not valid"));
            } else {
                // As with rows, the implied place is made explicit: after C5 such a cell becomes
                // D5.
                cell.prepend_attribute("r") = Xlsx::CellReference(r, column).toUtf8().constData();
            }
            if (column <= lastColumn || column > Xlsx::MaxColumn)
                Xlsx::ThrowDamaged(PartName, QStringLiteral("the cells are out of order"));
            lastColumn = column;
            // Appending keeps the list sorted, since the column was just checked to be higher than
            // the last one.
            entry.Cells.emplace_back(column, cell);
        }
    }
}

// A row's "s" counts only together with "customFormat"; without it the row has no format of its
// own.
int TXlsxWorksheet::RowStyle(const pugi::xml_node& row) const {
    int style = 0;
    if (IsTrue(row.attribute("customFormat")) &&
        Xlsx::ReadIndex(row.attribute("s"), MaxStyleIndex, style))
        return style;
    return 0;
}

// Returns a null node when the row or the cell does not exist, and changes nothing.
pugi::xml_node TXlsxWorksheet::FindCell(int row, int column) const {
    const auto rowIt = Rows.find(row);
    if (rowIt == Rows.end())
        return {};
    const TCellIndex& cells = rowIt->second.Cells;
    const auto cellIt = std::lower_bound(cells.begin(), cells.end(), column, ByColumn);
    return cellIt == cells.end() || cellIt->first != column ? pugi::xml_node() : cellIt->second;
}

// Finds or adds a row. The last one is remembered, so that filling a row cell by cell searches the
// map only once.
TXlsxWorksheet::TRow& TXlsxWorksheet::Row(int row) {
    if (LastRow && LastRowNumber == row)
        return *LastRow;
    auto rowIt = Rows.find(row);
    if (rowIt == Rows.end()) {
        // The first row after the wanted one. With rows 3 and 8 present, a new row 5 goes before
        // row 8; without a later row it goes to the end.
        const auto next = Rows.upper_bound(row);
        pugi::xml_node node = next == Rows.end()
                                  ? SheetData.append_child("row")
                                  : SheetData.insert_child_before("row", next->second.Node);
        node.append_attribute("r") = row;
        rowIt = Rows.emplace_hint(next, row, TRow{node, {}, 0});
        Changed = true;
    }
    // Map entries stay where they are while others come and go.
    LastRowNumber = row;
    LastRow = &rowIt->second;
    return *LastRow;
}

// Finds or adds a cell. `added` tells the caller that the cell is new and so has no value to
// clear; it may be null.
pugi::xml_node TXlsxWorksheet::Cell(int row, int column, bool* added) {
    if (added)
        *added = false;
    TRow& entry = Row(row);
    TCellIndex& cells = entry.Cells;
    // New cells come at the end of their row as a rule.
    const auto next = cells.empty() || cells.back().first < column
                          ? cells.end()
                          : std::lower_bound(cells.begin(), cells.end(), column, ByColumn);
    if (next != cells.end() && next->first == column)
        return next->second;

    pugi::xml_node cell;
    // Cells must be in column order and before the row's extension list, hence the three cases.
    if (next != cells.end())
        cell = entry.Node.insert_child_before("c", next->second);
    else if (pugi::xml_node ext = entry.Node.child("extLst"))
        cell = entry.Node.insert_child_before("c", ext);
    else
        cell = entry.Node.append_child("c");
    char reference[Xlsx::CellReferenceSize];
    Xlsx::WriteCellReference(row, column, reference);
    cell.append_attribute("r") = reference;
    // Once a cell element exists, its own format counts and not that of the row or column, so a
    // new cell takes that format over to keep its look.
    if (const int style = InheritedStyle(entry, column); style > 0)
        cell.append_attribute("s") = style;
    // Inserting may move the list's storage, so `next` must not be used after this.
    cells.emplace(next, column, cell);
    WidenSpans(entry, column);
    // Counted only for the size estimate in ToBytes.
    ++AddedCells;
    Changed = true;
    if (added)
        *added = true;
    return cell;
}

// The row's format goes before the column's. Among the column ranges the first that holds the
// column decides: with a range 2 to 4 of format 7, a cell in column 3 gets 7. 0 means there is
// nothing to inherit.
int TXlsxWorksheet::InheritedStyle(const TRow& row, int column) const {
    if (row.Style > 0)
        return row.Style;
    for (const TColumnStyle& range : ColumnStyles)
        if (column >= range.Min && column <= range.Max)
            return range.Style;
    return 0;
}

void TXlsxWorksheet::WidenSpans(TRow& row, int column) {
    // "spans" is a reader's hint of the columns a row uses; keep it true.
    pugi::xml_attribute spans = row.Node.attribute("spans");
    if (!spans)
        return;
    const QString text = QString::fromUtf8(spans.value());
    const qsizetype colon = text.indexOf(u':');
    bool okFirst = false;
    bool okLast = false;
    // "2:5" gives 2 and 5, and a new cell in column 8 makes it "2:8". Without a colon both halves
    // are the whole text and may well be numbers, so the colon is tested separately below.
    int first = text.left(colon).toInt(&okFirst);
    int last = text.mid(colon + 1).toInt(&okLast);
    if (colon < 0 || !okFirst || !okLast) {
        // The hint is optional, so one that is not a single pair is dropped. This includes a list
        // such as "1:3 5:7", whose second half is no number.
        row.Node.remove_attribute(spans);
        return;
    }
    first = std::min(first, column);
    last = std::max(last, column);
    spans.set_value(QStringLiteral("%1:%2").arg(first).arg(last).toUtf8().constData());
}

// Works out the smallest range that holds all cells: B3 and D7 give "B3:D7", a single B3 gives
// "B3" and a sheet without cells "A1".
void TXlsxWorksheet::UpdateDimension() {
    int firstRow = 0;
    int lastRow = 0;
    // One past the last column, so that the first row with cells always lowers it.
    int firstColumn = Xlsx::MaxColumn + 1;
    int lastColumn = 0;
    for (const auto& [r, row] : Rows) {
        if (row.Cells.empty())
            continue;
        // The map runs in ascending order, so the first row with cells is the top one and the last
        // one seen is the bottom.
        if (firstRow == 0)
            firstRow = r;
        lastRow = r;
        // Cells are sorted by column, so the first and the last one bound the row.
        firstColumn = std::min(firstColumn, row.Cells.front().first);
        lastColumn = std::max(lastColumn, row.Cells.back().first);
    }
    QString reference = QStringLiteral("A1");
    if (firstRow > 0) {
        reference = Xlsx::CellReference(firstRow, firstColumn);
        if (firstRow != lastRow || firstColumn != lastColumn)
            reference += u':' + Xlsx::CellReference(lastRow, lastColumn);
    }
    pugi::xml_node dimension = Root.child("dimension");
    if (!dimension)
        dimension = Xlsx::InsertChildInOrder(Root, "dimension", WorksheetOrder);
    pugi::xml_attribute ref = dimension.attribute("ref");
    if (!ref)
        ref = dimension.append_attribute("ref");
    ref.set_value(reference.toUtf8().constData());
}

QByteArray TXlsxWorksheet::ToBytes() {
    // Done once here rather than for each added cell, as it goes through all rows.
    UpdateDimension();
    // A new cell with its value and its share of a new row takes about this
    // many bytes; a guess too small only costs the growing it avoids.
    constexpr qsizetype BytesPerAddedCell = 40;
    // A part of 10000 bytes with 100 added cells is estimated at 14000.
    return Xlsx::SaveXml(Doc, SourceSize + AddedCells * BytesPerAddedCell);
}
