#include "HistoryCsv.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace HistoryCsv {

namespace {

constexpr char LineEnd[] = "\r\n";
// A typical line is about 110 bytes; reserving once keeps 100,000 lines
// from growing the buffer dozens of times.
constexpr qsizetype BytesPerLineGuess = 128;

void AppendDigits(QByteArray& out, int value, int width) {
    char digits[4];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, width);
}

void AppendDate(QByteArray& out, const TDateTimeParts& p) {
    AppendDigits(out, p.Year, 4);
    out += '-';
    AppendDigits(out, p.Month, 2);
    out += '-';
    AppendDigits(out, p.Day, 2);
}

bool LooksLikeFormula(QChar first) {
    return first == u'=' || first == u'+' || first == u'-' || first == u'@';
}

void AppendText(QByteArray& out, const QString& text) {
    if (text.isEmpty())
        return;
    const QByteArray utf8 = text.toUtf8();
    const bool guard = LooksLikeFormula(text.front());
    bool quote = false;
    for (const char c : utf8) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        if (guard)
            out += '\'';
        out += utf8;
        return;
    }
    out += '"';
    if (guard)
        out += '\'';
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

bool IsNotAvailable(const QString& unit) {
    return unit.trimmed().compare(QLatin1String("NA"), Qt::CaseInsensitive) == 0;
}

// The shortest text that reads back as the same double, "." always;
// nothing for a value that is no number (a damaged row).
void AppendValue(QByteArray& out, const std::optional<double>& value, const QString& unit) {
    if (!value || !std::isfinite(*value) || IsNotAvailable(unit))
        return;
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *value);
    if (error == std::errc())
        out.append(buffer, end - buffer);
}

// The offset from UTC of local time, looked up once per hour of local time
// met: a history's results share few download moments, and asking the time
// zone for every row would cost more than the rest of the line.
class TOffsetCache {
public:
    int OffsetSeconds(const TDateTimeParts& p) {
        const qint64 key = (static_cast<qint64>(p.Year) * 12 + p.Month) * 31 * 24 +
                           static_cast<qint64>(p.Day) * 24 + p.Hour;
        const auto known = Offsets.constFind(key);
        if (known != Offsets.constEnd())
            return *known;
        const QDateTime local(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second),
                              Qt::LocalTime);
        const int offset = local.offsetFromUtc();
        Offsets.insert(key, offset);
        return offset;
    }

private:
    QHash<qint64, int> Offsets;
};

void AppendLocalTime(QByteArray& out, TDateTime value, TOffsetCache& offsets) {
    TDateTimeParts p;
    if (!std::isfinite(value) || !TryDecodeDateTime(value, p))
        return;
    AppendDate(out, p);
    out += 'T';
    AppendDigits(out, p.Hour, 2);
    out += ':';
    AppendDigits(out, p.Minute, 2);
    out += ':';
    AppendDigits(out, p.Second, 2);
    int offset = offsets.OffsetSeconds(p);
    out += offset < 0 ? '-' : '+';
    offset = std::abs(offset) / 60;
    AppendDigits(out, offset / 60, 2);
    out += ':';
    AppendDigits(out, offset % 60, 2);
}

void AppendLine(QByteArray& out, const THistoryRecord& r, TOffsetCache& offsets) {
    TDateTimeParts test;
    if (std::isfinite(r.TestDateTime) && TryDecodeDateTime(r.TestDateTime, test))
        AppendDate(out, test);
    out += ',';
    AppendText(out, r.TimeText);
    out += ',';
    AppendValue(out, r.Cholesterol, r.CholesterolUnit);
    out += ',';
    AppendText(out, r.CholesterolUnit);
    out += ',';
    AppendText(out, r.CholesterolFlag);
    out += ',';
    AppendValue(out, r.Control, r.ControlUnit);
    out += ',';
    AppendText(out, r.ControlUnit);
    out += ',';
    AppendText(out, r.ControlFlag);
    out += ',';
    AppendText(out, r.MeterType);
    out += ',';
    AppendText(out, r.SerialNumber);
    out += ',';
    AppendLocalTime(out, r.Downloaded, offsets);
    out += LineEnd;
}

// A NaN date (a damaged row) sorts first instead of breaking the order.
double SortKey(TDateTime value) {
    return std::isnan(value) ? -HUGE_VAL : value;
}

} // namespace

QByteArray CsvText(const std::vector<THistoryRecord>& rows) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double ka = SortKey(rows[a].TestDateTime);
        const double kb = SortKey(rows[b].TestDateTime);
        if (ka != kb)
            return ka < kb;
        return rows[a].Id < rows[b].Id;
    });

    QByteArray out;
    out.reserve(static_cast<qsizetype>(sizeof HeaderLine) +
                static_cast<qsizetype>(rows.size()) * BytesPerLineGuess);
    out += HeaderLine;
    out += LineEnd;
    TOffsetCache offsets;
    for (const std::size_t i : order)
        AppendLine(out, rows[i], offsets);
    return out;
}

TSaveResult WriteCsv(const QString& fileName, const std::vector<THistoryRecord>& rows) {
    if (rows.empty())
        return {TSaveStatus::NoResults, {}};
    const QByteArray text = CsvText(rows);
    return SaveWhole(fileName, [&](QIODevice& file) { return file.write(text) == text.size(); });
}

QString ProposedFileName(TDateTime now) {
    TDateTimeParts p;
    QByteArray date;
    if (std::isfinite(now) && TryDecodeDateTime(now, p))
        AppendDate(date, p);
    return QStringLiteral("TELVO Results ") + QString::fromLatin1(date) + Extension;
}

QByteArray TextField(const QString& text) {
    QByteArray out;
    AppendText(out, text);
    return out;
}

QByteArray LocalTimeWithOffset(TDateTime value) {
    QByteArray out;
    TOffsetCache offsets;
    AppendLocalTime(out, value, offsets);
    return out;
}

} // namespace HistoryCsv
