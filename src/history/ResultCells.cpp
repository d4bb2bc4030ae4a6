#include "ResultCells.h"

#include <algorithm>
#include <cmath>

namespace {

// Every word asked for has two letters; most texts met do not, and are
// passed over without a case-blind comparison (the CSV asks for each row).
bool Is(QStringView text, const char* word) {
    return text.size() == 2 && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// No cholesterol is 0 or less: such a value is what the download stores
// for a line without a number ("HI mg/dL"), or a damaged row. A number the
// meter did send beside HI or LO ("lo 3.1 mmol/L") is kept with its flag.
std::optional<double> NumberOf(const std::optional<double>& value, bool notAvailable) {
    if (!notAvailable && value && std::isfinite(*value) && *value > 0)
        return value;
    return std::nullopt;
}

// The blanks QStringView::trimmed drops, among ASCII characters.
bool IsAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

QByteArrayView AsciiTrimmed(QByteArrayView text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && IsAsciiSpace(text[from]))
        ++from;
    while (to > from && IsAsciiSpace(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `word` in capitals; case-blind as the comparison of texts above is,
// among ASCII letters.
bool Is(QByteArrayView text, const char* word) {
    return text.size() == 2 && AsciiUpper(text[0]) == word[0] && AsciiUpper(text[1]) == word[1];
}

bool IsAscii(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

TReadingCells ReadingCells(const std::optional<double>& value, QStringView unit, QStringView flag) {
    TReadingCells cells;
    cells.Unit = unit.trimmed();
    cells.Flag = flag.trimmed();
    cells.OutOfRange = Is(cells.Flag, "HI") || Is(cells.Flag, "LO");
    cells.NotAvailable = Is(cells.Flag, "NA") || Is(cells.Unit, "NA");
    cells.Number = NumberOf(value, cells.NotAvailable);
    return cells;
}

TResultCells ResultCells(const THistoryRecord& record) {
    return {ReadingCells(record.Cholesterol, record.CholesterolUnit, record.CholesterolFlag),
            ReadingCells(record.Control, record.ControlUnit, record.ControlFlag)};
}

std::optional<TReadingBytes> AsciiReadingCells(const std::optional<double>& value,
                                               QByteArrayView unit, QByteArrayView flag) {
    if (!IsAscii(unit) || !IsAscii(flag))
        return std::nullopt;
    TReadingBytes cells;
    cells.Unit = AsciiTrimmed(unit);
    cells.Flag = AsciiTrimmed(flag);
    cells.Number = NumberOf(value, Is(cells.Flag, "NA") || Is(cells.Unit, "NA"));
    return cells;
}
