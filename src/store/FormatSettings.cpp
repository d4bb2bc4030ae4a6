/*
 * Builds the format settings from a locale and reads times and numbers typed or sent as text. The
 * global FormatSettings is filled during static initialisation and consulted again at each call,
 * so a later change to its separators or markers affects the next text read. TryReadTimeOfDay
 * walks its text with a TTimeScanner, while the float readers all end in TryReadFloat and differ
 * only in the separator they pass. Both accept a text only when it is used up to its end.
 */
#include "FormatSettings.h"

#include <QLocale>
#include <charconv>
#include <cmath>

TFormatSettings UserFormatSettings() {
    return FormatSettingsOf(QLocale::system());
}

TFormatSettings FormatSettingsOf(const QLocale& user) {
    // The date and time separators are not taken from the locale; they keep the defaults of the
    // struct.
    TFormatSettings s;
    s.ShortDateFormat = user.dateFormat(QLocale::ShortFormat);
    s.LongDateFormat = user.dateFormat(QLocale::LongFormat);
    s.ShortTimeFormat = user.timeFormat(QLocale::ShortFormat);
    s.LongTimeFormat = user.timeFormat(QLocale::LongFormat);
    s.TimeAMString = user.amText();
    s.TimePMString = user.pmText();
    for (int d = 0; d < 7; ++d) {
        // Qt counts the days from Monday (1) to Sunday (7).
        const int qtDay = d == 0 ? 7 : d;
        s.LongDayNames[static_cast<size_t>(d)] = user.dayName(qtDay, QLocale::LongFormat);
        s.ShortDayNames[static_cast<size_t>(d)] = user.dayName(qtDay, QLocale::ShortFormat);
    }
    for (int m = 0; m < 12; ++m) {
        s.LongMonthNames[static_cast<size_t>(m)] = user.monthName(m + 1, QLocale::LongFormat);
        s.ShortMonthNames[static_cast<size_t>(m)] = user.monthName(m + 1, QLocale::ShortFormat);
    }
    const QString decimal = user.decimalPoint();
    // A separator is held in one QChar, so a locale whose text for it is empty or longer leaves
    // the default in place.
    if (decimal.size() == 1)
        s.DecimalSeparator = decimal[0];
    const QString group = user.groupSeparator();
    if (group.size() == 1)
        s.ThousandSeparator = group[0];
    return s;
}

// Initialised before main; a static initialiser in another source file must not rely on it, since
// the order between files is not fixed.
TFormatSettings FormatSettings = UserFormatSettings();

namespace {

// Hours, minutes and the rest never need more digits than this; a longer
// run of digits is no time.
constexpr int MaxTimeDigits = 5;

// A cursor over the text that only moves forward. Each reading step first skips spaces, and those
// stay consumed even when the step then finds nothing.
class TTimeScanner {
public:
    explicit TTimeScanner(const QString& text) : S(text) {}

    void SkipBlanks() {
        while (Pos < S.size() && S[Pos] == u' ')
            ++Pos;
    }
    bool AtEnd() const { return Pos >= S.size(); }

    bool Char(QChar c) {
        SkipBlanks();
        if (Pos < S.size() && S[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }

    // Fails when no digit stands at the cursor or when a sixth one follows; the limit also keeps
    // the value at 99999 or less, so the int cannot overflow.
    bool Number(int& value) {
        SkipBlanks();
        const qsizetype start = Pos;
        value = 0;
        while (Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9') {
            if (Pos - start >= MaxTimeDigits)
                return false;
            value = value * 10 + (S[Pos].unicode() - u'0');
            ++Pos;
        }
        return Pos > start;
    }

    // 0 for the morning marker, 1 for the afternoon one, -1 for none.
    int Marker() {
        SkipBlanks();
        // Morning and afternoon markers alternate, so i % 2 below gives the half of the day for
        // both the fixed and the translated pair.
        const QString candidates[] = {QStringLiteral("AM"), QStringLiteral("PM"),
                                      FormatSettings.TimeAMString, FormatSettings.TimePMString};
        for (int i = 0; i < 4; ++i) {
            const QString& marker = candidates[i];
            // Every text starts with an empty string, so an empty marker would match anywhere and
            // must be passed over.
            if (marker.isEmpty())
                continue;
            if (QStringView(S).mid(Pos).startsWith(marker, Qt::CaseInsensitive)) {
                Pos += marker.size();
                return i % 2;
            }
        }
        return -1;
    }

private:
    // Held by reference: the text must outlive the scanner.
    const QString& S;
    qsizetype Pos = 0;
};

} // namespace

bool TryReadTimeOfDay(const QString& text, TDateTime& time) {
    TTimeScanner scan(text);
    int marker = scan.Marker();
    const bool markerInFront = marker >= 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    if (!scan.Number(hour))
        return false;
    // Minutes and seconds are optional, but a separator commits to the number after it: "7" is
    // seven o'clock, while "7:" is refused.
    if (scan.Char(FormatSettings.TimeSeparator)) {
        if (!scan.Number(minute))
            return false;
        if (scan.Char(FormatSettings.TimeSeparator)) {
            if (!scan.Number(second))
                return false;
            if (scan.Char(FormatSettings.DecimalSeparator) && !scan.Number(msec))
                return false;
        }
    }
    // A closing marker is looked for only when none stood in front, so "AM 7:00 PM" keeps its "PM"
    // unread and fails the end check.
    if (!markerInFront)
        marker = scan.Marker();
    scan.SkipBlanks();
    if (!scan.AtEnd())
        return false;
    if (marker >= 0) {
        if (hour < 1 || hour > 12)
            return false;
        // Twelve is the zeroth hour of its half: 12 AM becomes 0, 12 PM becomes 0 + 12 = 12, and 1
        // PM becomes 13.
        if (hour == 12)
            hour = 0;
        if (marker == 1)
            hour += 12;
    }
    return TryEncodeTime(hour, minute, second, msec, time);
}

bool TryReadRegionalFloat(const QString& text, double& value) {
    return TryReadFloat(text, FormatSettings.DecimalSeparator, value);
}

bool TryReadMeterFloat(const QString& text, double& value) {
    return TryReadFloat(text, MeterDecimalPoint, value);
}

// Checks the whole shape first and converts afterwards; `value` is written only on success, so a
// caller's earlier value survives a refused text.
bool TryReadFloat(const QString& text, QChar separator, double& value) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto digits = [&] {
        const qsizetype start = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i - start;
    };
    while (i < n && text[i] == u' ')
        ++i;
    QString plain;
    const qsizetype begin = i;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype mantissa = digits();
    if (i < n && text[i] == separator) {
        ++i;
        mantissa += digits();
    }
    // Digits on both sides of the separator count together, so "5." and ".5" pass while a lone
    // separator or sign does not.
    if (mantissa == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    const qsizetype end = i;
    while (i < n && text[i] == u' ')
        ++i;
    if (i != n)
        return false;
    // The digits, sign, separator and exponent checked above are ASCII:
    // read in place, which gives the same correctly rounded value as the
    // C locale. Anything it refuses (too long, out of range) goes the
    // locale's way.
    if (end - begin < 64) {
        char ascii[64];
        qsizetype length = 0;
        for (qsizetype k = begin; k < end; ++k) {
            const QChar c = text[k];
            // std::from_chars accepts no leading plus, so it is left out. With ',' as separator,
            // "+1,5e3" is copied as "1.5e3" and gives 1500.
            if (k == begin && c == u'+')
                continue;
            ascii[length++] = c == separator ? '.' : static_cast<char>(c.unicode());
        }
        double v = 0;
        const auto [last, error] = std::from_chars(ascii, ascii + length, v);
        if (error == std::errc() && last == ascii + length && std::isfinite(v)) {
            value = v;
            return true;
        }
    }
    plain = text.mid(begin, end - begin);
    // The scan let at most one separator through, so this replaces just the decimal one.
    if (separator != u'.')
        plain.replace(separator, u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}
