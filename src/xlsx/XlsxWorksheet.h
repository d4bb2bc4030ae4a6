#pragma once

// One worksheet part with an index of its rows and cells, so that cells can
// be found and added in reference order without walking the sheet.

#include <QByteArray>
#include <QString>
#include <map>
#include <pugixml.hpp>
#include <utility>
#include <vector>

class TXlsxWorksheet {
public:
    // Throws Exception when the part is not a worksheet or its rows or cells
    // are out of order.
    TXlsxWorksheet(const QByteArray& xml, const QString& partName);

    // The cell's element, or an empty node when the sheet has no such cell.
    pugi::xml_node FindCell(int row, int column) const;
    // The cell's element, added in reference order when missing. A new cell
    // takes the style of its row or column, as a spreadsheet program gives it.
    // `added` tells whether the cell was just made (and so holds no value).
    pugi::xml_node Cell(int row, int column, bool* added = nullptr);

    // The part's bytes, with its dimension covering every cell.
    QByteArray ToBytes();

    bool Modified() const { return Changed; }
    void SetModified() { Changed = true; }

private:
    // A row's cells by column, in column order. Cells are mostly added at
    // the end of a row, which a sorted vector does without an allocation
    // per cell.
    using TCellIndex = std::vector<std::pair<int, pugi::xml_node>>;
    struct TRow {
        pugi::xml_node Node;
        TCellIndex Cells;
        // The style the row gives its new cells; 0 for none.
        int Style = 0;
    };
    struct TColumnStyle {
        int Min = 0;
        int Max = 0;
        int Style = 0;
    };
    void IndexRows();
    TRow& Row(int row);
    int RowStyle(const pugi::xml_node& row) const;
    int InheritedStyle(const TRow& row, int column) const;
    void WidenSpans(TRow& row, int column);
    void UpdateDimension();

    QString PartName;
    pugi::xml_document Doc;
    pugi::xml_node Root;
    pugi::xml_node SheetData;
    std::map<int, TRow> Rows;
    // The row the last cell was asked of: a sheet is filled row by row.
    int LastRowNumber = 0;
    TRow* LastRow = nullptr;
    std::vector<TColumnStyle> ColumnStyles;
    // For the size of the saved part.
    qsizetype SourceSize = 0;
    qsizetype AddedCells = 0;
    bool Changed = false;
};
