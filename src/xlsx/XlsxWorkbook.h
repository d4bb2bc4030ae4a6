#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

// An Office Open XML workbook (.xlsx) opened for changing a few cells: the
// parts it does not change are written back byte for byte, the parts it
// changes keep every element they had. Texts become shared strings, plain
// whole numbers number cells; alignment goes through the style sheet's cell
// formats. Every failure throws Exception with a message for the user; no
// input, however broken, makes it crash.
class TXlsxWorkbook {
public:
    // Reads and checks the workbook file at `path`.
    static std::unique_ptr<TXlsxWorkbook> Open(const QString& path);
    // The same from the file's bytes; `name` appears in error messages.
    static std::unique_ptr<TXlsxWorkbook> FromBytes(const QByteArray& bytes, const QString& name);
    ~TXlsxWorkbook();
    TXlsxWorkbook(const TXlsxWorkbook&) = delete;
    TXlsxWorkbook& operator=(const TXlsxWorkbook&) = delete;

    const QString& Name() const;
    QStringList SheetNames() const;
    // The index of the worksheet called `name` (ignoring case, as sheet
    // names do), or -1.
    int FindWorksheet(const QString& name) const;
    // The sheet shown when the workbook was saved; cells go there until
    // another sheet is activated.
    int ActiveSheet() const;
    // Makes sheet `index` the one cells go to; throws when it is not a
    // worksheet.
    void ActivateSheet(int index);

    // Row and column count from 1. An empty text empties the cell (its
    // format stays).
    void SetCellText(int row, int column, const QString& text);
    // `alignment` is a horizontal alignment of the format: "center",
    // "left", "right", "general", "fill", "justify", "centerContinuous" or
    // "distributed".
    void SetCellHorizontalAlignment(int row, int column, const char* alignment);
    // The cell's value as text (decoded); empty for an empty cell.
    QString CellText(int row, int column);
    // The cell format's horizontal alignment; empty when it has none.
    QString CellHorizontalAlignment(int row, int column);

    // The workbook file's bytes.
    QByteArray ToBytes();
    // Writes the workbook to `path` through a temporary file that replaces
    // the target only when complete; a failed save leaves the target as it
    // was. Throws Exception when the file cannot be written.
    void SaveAs(const QString& path);

private:
    TXlsxWorkbook();
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};
