/*
 * Turns a row's stored readings and date into the text shown for them. CalcDisplayFields drives
 * the work for a row: it fetches the stored fields through small readers that turn an exception
 * into a neutral value, hands them to ReadingText and DateText, and writes the results to the _Cal
 * fields. The formatters touch no result set and take the decimal separator as a parameter; only
 * CalcDisplayFields reads it from the global FormatSettings.
 */
#include "DisplayFields.h"

#include "FormatSettings.h"
#include "RecordImport.h"
#include "ResultSet.h"

#include <QLocale>
#include <cmath>

namespace {

// Equal to "HI" or "LO" in ASCII letters of either case.
bool IsRangeFlag(const QString& trimmed) {
    if (trimmed.size() != 2)
        return false;
    // Clearing bit 0x20 folds 'h' (0x68) onto 'H' (0x48), so one comparison serves both cases.
    const char a = static_cast<char>(trimmed[0].toLatin1() & ~0x20);
    const char b = static_cast<char>(trimmed[1].toLatin1() & ~0x20);
    const bool ascii = trimmed[0].unicode() < 128 && trimmed[1].unicode() < 128;
    return ascii && ((a == 'H' && b == 'I') || (a == 'L' && b == 'O'));
}

// An empty field or one that is no number reads as 0.
double NumberOf(TResultSet& dataSet, const QString& field) {
    try {
        const double v = dataSet.FieldByName(field).AsFloat();
        // NaN counts as 0, for which ReadingText leaves the number out. Infinity passes through
        // and is written as stored.
        return std::isnan(v) ? 0 : v;
    } catch (const std::exception&) {
        return 0;
    }
}

QString TextOf(TResultSet& dataSet, const QString& field) {
    try {
        return dataSet.FieldByName(field).AsString();
    } catch (const std::exception&) {
        return {};
    }
}

TDateTime DateOf(TResultSet& dataSet, const QString& field) {
    try {
        return dataSet.FieldByName(field).AsDateTime();
    } catch (const std::exception&) {
        return std::nan("");
    }
}

void SetText(TResultSet& dataSet, const QString& field, const QString& text) {
    try {
        dataSet.FieldByName(field).SetAsString(text);
    } catch (const std::exception&) {
        // A result set without this field shows nothing for it.
    }
}

} // namespace

QString StoredNumberText(double value, QChar decimalSeparator) {
    // QString::number writes '.' and no grouping marks whatever the locale, so swapping that one
    // character is enough.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    text.replace(u'.', decimalSeparator);
    return text;
}

QString OneDecimalText(double value, QChar decimalSeparator) {
    if (!std::isfinite(value) || std::fabs(value) >= MeterReadingLimit)
        return StoredNumberText(value, decimalSeparator);
    // Whole thousandths, ties to the even one (the default rounding mode),
    // then whole tenths from that exact count, half away from zero: a stored
    // 4.05 (just below it in binary) shows as 4.1.
    const double thousandths = std::fabs(std::nearbyint(value * 1000.0));
    // Adding 50 and dropping the remainder by 100 rounds to tenths: 4.05 gives 4050, then 4100, so
    // 41 tenths; 4.049 gives 4049, then 4099, cut to 4000, so 40 tenths.
    const double shifted = thousandths + 50.0;
    const double tenths = (shifted - std::fmod(shifted, 100.0)) / 100.0;
    QString digits = QString::number(tenths, 'f', 0);
    // The last digit becomes the decimal, so a count below ten needs a leading zero: 0.5 is 5
    // tenths, padded to "05" and split around the separator.
    if (digits.size() < 2)
        digits.prepend(u'0');
    // The sign was lost in fabs and returns only when a nonzero digit is left, so -0.04 shows as
    // 0.0 rather than -0.0.
    const QString sign =
        value < 0 && digits.count(u'0') != digits.size() ? QStringLiteral("-") : QString();
    return sign + digits.left(digits.size() - 1) + decimalSeparator + digits.right(1);
}

QString ReadingText(const QString& flag, double value, const QString& unit,
                    QChar decimalSeparator) {
    const QString trimmedFlag = RecordText::TrimBlanks(flag);
    if (IsRangeFlag(trimmedFlag))
        return flag;
    // Zero and negative values give no digits, leaving just the flag and unit; 0.04 is above 0 and
    // still shows as 0.0.
    const QString number = value > 0 ? OneDecimalText(value, decimalSeparator) : QString();
    return trimmedFlag + number + RecordText::TrimBlanks(unit);
}

QString DateText(TDateTime value) {
    TDateTimeParts parts;
    if (!TryDecodeDateTime(value, parts))
        return {};
    return QString::asprintf("%04d-%02d-%02d", parts.Year, parts.Month, parts.Day);
}

void CalcDisplayFields(TResultSet& dataSet) {
    // Each field below is set through its own guarded SetText, so one missing field does not keep
    // the others from being filled.
    const QChar separator = FormatSettings.DecimalSeparator;
    SetText(dataSet, QStringLiteral("fTELVO_Cal"),
            ReadingText(TextOf(dataSet, QStringLiteral("fTELVO_Flag")),
                        NumberOf(dataSet, QStringLiteral("fTELVO_v")),
                        TextOf(dataSet, QStringLiteral("fTELVO_Unit")), separator));
    SetText(dataSet, QStringLiteral("fControl_Cal"),
            ReadingText(TextOf(dataSet, QStringLiteral("fControl_Flag")),
                        NumberOf(dataSet, QStringLiteral("fControl_v")),
                        TextOf(dataSet, QStringLiteral("fControl_Unit")), separator));
    SetText(dataSet, QStringLiteral("fDate_Cal"),
            DateText(DateOf(dataSet, QStringLiteral("fDate"))));
    SetText(dataSet, QStringLiteral("fDateFmt_Cal"), DateFormatLabel);
}
