#pragma once

#include <QString>

// Text rules of the spreadsheet file format that do not depend on a part.

namespace Xlsx {

constexpr int MaxRow = 1048576;
constexpr int MaxColumn = 16384;
// The longest text a cell holds; a spreadsheet program refuses longer ones.
constexpr qsizetype MaxCellTextLength = 32767;

// A cell text in the form the format stores (its "_xHHHH_" escape): UTF-16
// units that XML cannot carry (control characters, U+FFFE/U+FFFF, unpaired
// surrogates) and CR, which XML readers would turn into LF, become
// "_xHHHH_"; an underscore that would otherwise start such a sequence
// becomes "_x005F_". Everything else is kept, so nothing is lost.
QString EncodeXString(const QString& text);
// The reverse: every "_xHHHH_" becomes the unit it names.
QString DecodeXString(const QString& stored);

// A text that a spreadsheet program would take as a plain whole number when
// it is typed into a cell: "0", or an optional "-" and ASCII digits without a
// leading zero, at most 15 of them (the digits a cell keeps exactly). Texts
// such as "007", "+1", " 1", "1.5" or "2024-03-05" stay texts, so no digit
// or character the caller wrote is lost.
bool IsPlainWholeNumber(const QString& text);

// "A", "Z", "AA", ... for 1, 26, 27, ...; empty outside 1..MaxColumn.
QString ColumnName(int column);
// "B3" for row 3, column 2.
QString CellReference(int row, int column);
// The same into `buffer` (at least CellReferenceSize bytes), NUL-terminated,
// for the many cells a sheet adds.
constexpr int CellReferenceSize = 12;
void WriteCellReference(int row, int column, char* buffer);
// Parses "B3" (letters, then a row number, nothing else). False for
// anything outside the sheet's limits.
bool ParseCellReference(QStringView reference, int& row, int& column);

} // namespace Xlsx
