/*
 * Converts between strings in memory and the forms the sheet XML uses: escaped text, whole numbers
 * and cell references such as "AB12". Encoding and decoding are inverses, so characters XML cannot
 * carry survive a save and a load. Columns use letters as digits from 1 to 26 with no zero, which
 * is why the conversions subtract one before dividing. The functions share no state.
 */
#include "XlsxText.h"

namespace Xlsx {

namespace {

constexpr qsizetype EscapeLength = 7; // "_xHHHH_"
constexpr int MaxWholeNumberDigits = 15;
constexpr int ColumnLetters = 26;

bool IsHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// True when `text` holds "_xHHHH_" at `at`.
bool IsEscapeAt(QStringView text, qsizetype at) {
    // The length test comes first so that the fixed offsets below stay inside the text.
    if (at + EscapeLength > text.size())
        return false;
    if (text[at] != u'_' || text[at + 1] != u'x' || text[at + 6] != u'_')
        return false;
    for (qsizetype i = at + 2; i < at + 6; ++i)
        if (!IsHexDigit(text[i]))
            return false;
    return true;
}

// Characters an XML 1.0 document may hold, for one UTF-16 unit that is not
// part of a surrogate pair. CR is legal but would not survive a reader's
// line-end normalisation, so it is escaped with the other control
// characters; only tab and line feed pass.
bool NeedsEscape(char16_t u) {
    if (u == 0x9 || u == 0xA)
        return false;
    if (u < 0x20)
        return true;
    if (u >= 0xD800 && u <= 0xDFFF)
        return true;
    return u == 0xFFFE || u == 0xFFFF;
}

// Writes four upper-case hex digits, highest first: a carriage return, 0x0D, becomes "_x000D_".
void AppendEscape(QString& out, char16_t u) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    out += QLatin1String("_x");
    for (int shift = 12; shift >= 0; shift -= 4)
        out += QLatin1Char(HexDigits[(u >> shift) & 0xF]);
    out += u'_';
}

} // namespace

QString EncodeXString(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        // Text that already looks like an escape has its underscore escaped, or decoding would
        // change it. "_x0041_" is stored as "_x005F_x0041_" and read back as "_x0041_", not "A".
        if (u == u'_' && IsEscapeAt(text, i)) {
            out += QLatin1String("_x005F_");
            continue;
        }
        // A complete surrogate pair is one legal character and passes unchanged; a lone half falls
        // through and is escaped.
        if (QChar::isHighSurrogate(u) && i + 1 < size &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[i + 1];
            ++i;
            continue;
        }
        if (NeedsEscape(u))
            AppendEscape(out, u);
        else
            out += text[i];
    }
    return out;
}

QString DecodeXString(const QString& stored) {
    if (!stored.contains(QLatin1String("_x")))
        return stored;
    QString out;
    out.reserve(stored.size());
    const qsizetype size = stored.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (IsEscapeAt(stored, i)) {
            out += QChar(static_cast<char16_t>(stored.mid(i + 2, 4).toUInt(nullptr, 16)));
            // Together with the loop's own step this skips all seven characters, so a decoded
            // underscore cannot start another escape.
            i += EscapeLength - 1;
        } else {
            out += stored[i];
        }
    }
    return out;
}

// Accepts only text that a number gives back exactly: "-12" passes, while "007", "-0", "+5" and
// "-" stay text. Fifteen digits is the length a double holds without loss.
bool IsPlainWholeNumber(const QString& text) {
    QStringView digits(text);
    if (digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty() || digits.size() > MaxWholeNumberDigits)
        return false;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    if (digits[0] == u'0')
        return text == QLatin1String("0");
    return true;
}

// Works from the last letter to the first. Column 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1,
// which gives "A": "AB". Column 26 gives "Z" and stops.
QString ColumnName(int column) {
    if (column < 1 || column > MaxColumn)
        return {};
    QString name;
    while (column > 0) {
        const int rest = (column - 1) % ColumnLetters;
        name.prepend(QChar(u'A' + rest));
        column = (column - 1) / ColumnLetters;
    }
    return name;
}

QString CellReference(int row, int column) {
    return ColumnName(column) + QString::number(row);
}

// Does the work of CellReference() without allocating. The buffer needs room for three letters,
// seven digits and the closing zero, 11 characters. Row and column must already be in range, since
// no error is reported.
void WriteCellReference(int row, int column, char* buffer) {
    char letters[4];
    int count = 0;
    for (int c = column; c > 0 && count < 3; c = (c - 1) / ColumnLetters)
        letters[count++] = static_cast<char>('A' + (c - 1) % ColumnLetters);
    // Letters and digits were collected last to first, so both are copied out backwards.
    char* out = buffer;
    while (count > 0)
        *out++ = letters[--count];
    char digits[8];
    int length = 0;
    for (int r = row; r > 0 && length < 7; r /= 10)
        digits[length++] = static_cast<char>('0' + r % 10);
    while (length > 0)
        *out++ = digits[--length];
    *out = '\0';
}

// Takes letters followed by digits and nothing else; lower case is accepted, "$A$1" is not. `row`
// and `column` are set only on success.
bool ParseCellReference(QStringView reference, int& row, int& column) {
    constexpr int MaxColumnLetters = 3;
    constexpr int MaxRowDigits = 7;
    qsizetype i = 0;
    int col = 0;
    // isLetter() also accepts letters of other alphabets, so the limit to ASCII keeps the
    // arithmetic below valid.
    while (i < reference.size() && reference[i].isLetter() && reference[i].unicode() < 0x80) {
        if (i >= MaxColumnLetters)
            return false;
        // For "AB" the value goes from 1 to 1 * 26 + 2 = 28. The limits on letters and digits keep
        // both sums within an int.
        col = col * ColumnLetters + (reference[i].toUpper().unicode() - u'A' + 1);
        ++i;
    }
    if (i == 0 || col > MaxColumn)
        return false;
    const qsizetype digitsStart = i;
    int r = 0;
    while (i < reference.size() && reference[i] >= u'0' && reference[i] <= u'9') {
        if (i - digitsStart >= MaxRowDigits)
            return false;
        r = r * 10 + (reference[i].unicode() - u'0');
        ++i;
    }
    if (i == digitsStart || i != reference.size() || r < 1 || r > MaxRow)
        return false;
    row = r;
    column = col;
    return true;
}

} // namespace Xlsx
