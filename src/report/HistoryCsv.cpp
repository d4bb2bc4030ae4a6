#include "HistoryCsv.h"

#include "ResultCells.h"

#include <QDateTime>
#include <QIODevice>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

namespace HistoryCsv {

namespace {

constexpr char LineEnd[] = "\r\n";
// A typical line is about 110 bytes; reserving once keeps 100,000 lines
// from growing the buffer dozens of times.
constexpr qsizetype BytesPerLineGuess = 128;
// Dates, the moment with its offset, two numbers, separators, the meal
// relation, line end.
constexpr qsizetype FixedBytesPerLine = 136;

// Where the lines go: a file, or a text in memory.
using TSink = std::function<bool(const char*, qsizetype)>;

// The lines being built, handed to the sink a block at a time, so a large
// export goes through one small buffer that stays in the cache. Each line
// first makes room for the most it can take, then is written without
// further checks.
class TBuffer {
public:
    TBuffer(qsizetype size, TSink sink) : Sink(std::move(sink)) {
        Bytes.resize(size);
        Point = Bytes.data();
        End = Point + Bytes.size();
    }
    void Room(qsizetype n) {
        if (End - Point >= n)
            return;
        Flush();
        if (End - Point < n) {
            Bytes.resize(n);
            Point = Bytes.data();
            End = Point + Bytes.size();
        }
    }
    // False once the sink failed; nothing more is handed to it.
    bool Flush() {
        const qsizetype used = Point - Bytes.data();
        if (used > 0 && SinkGood)
            SinkGood = Sink(Bytes.constData(), used);
        Point = Bytes.data();
        return SinkGood;
    }
    bool Good() const { return SinkGood; }
    void Put(char c) { *Point++ = c; }
    char* Mark() const { return Point; }
    void Rewind(char* mark) { Point = mark; }
    void Put(const char* text, qsizetype n) {
        std::memcpy(Point, text, static_cast<std::size_t>(n));
        Point += n;
    }
    void Digits(int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            Point[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        Point += width;
    }

private:
    TSink Sink;
    QByteArray Bytes;
    char* Point;
    char* End;
    bool SinkGood = true;
};

constexpr qsizetype BlockBytes = 256 * 1024;

// Appends to a text in memory.
TSink Into(QByteArray& text) {
    return [&text](const char* bytes, qsizetype n) {
        text.append(bytes, n);
        return true;
    };
}

// At most what a text can take: three UTF-8 bytes per UTF-16 unit, each
// doubled when it is a quote, the quotes and the apostrophe.
qsizetype MostBytes(QStringView text) {
    return text.size() * 6 + 3;
}

// Decodes date-times as TryDecodeDateTime does, asking the calendar once
// per day met instead of once per value.
class TDecoder {
public:
    bool Decode(TDateTime value, TDateTimeParts& parts) {
        if (!std::isfinite(value))
            return false;
        double whole = std::trunc(value);
        qint64 msecs = std::llround(std::fabs(value - whole) * MSecsPerDay);
        if (msecs >= static_cast<qint64>(MSecsPerDay)) {
            msecs = 0;
            whole += value < 0 ? -1 : 1;
        }
        if (whole != Whole) {
            Whole = whole;
            Valid = TryDecodeDateTime(whole, Date);
        }
        if (!Valid)
            return false;
        parts = Date;
        parts.Hour = static_cast<int>(msecs / 3600000);
        parts.Minute = static_cast<int>(msecs / 60000 % 60);
        parts.Second = static_cast<int>(msecs / 1000 % 60);
        parts.MSec = static_cast<int>(msecs % 1000);
        return true;
    }

private:
    double Whole = std::nan("");
    bool Valid = false;
    TDateTimeParts Date;
};

void PutDate(TBuffer& out, const TDateTimeParts& p) {
    out.Digits(p.Year, 4);
    out.Put('-');
    out.Digits(p.Month, 2);
    out.Put('-');
    out.Digits(p.Day, 2);
}

bool StartsFormula(QChar c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@';
}

// Spreadsheets drop a leading tab or carriage return and then run what
// follows as a formula all the same.
bool LooksLikeFormula(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u'\t' || text[i] == u'\r'))
        ++i;
    return i < text.size() && StartsFormula(text[i]);
}

bool NeedsQuotes(char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

// The general way: any text, through UTF-8.
void PutAnyText(TBuffer& out, QStringView text, bool guard) {
    const QByteArray utf8 = text.toUtf8();
    const bool quote = std::any_of(utf8.cbegin(), utf8.cend(), NeedsQuotes);
    if (quote)
        out.Put('"');
    if (guard)
        out.Put('\'');
    for (const char c : utf8) {
        if (c == '"')
            out.Put('"');
        out.Put(c);
    }
    if (quote)
        out.Put('"');
}

void PutText(TBuffer& out, QStringView text) {
    const qsizetype n = text.size();
    if (n == 0)
        return;
    const bool guard = LooksLikeFormula(text);
    char* const start = out.Mark();
    if (guard)
        out.Put('\'');
    // Meter texts are plain ASCII nearly always: copied straight across in
    // one pass; anything else starts again the general way.
    const char16_t* chars = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = chars[i];
        if (c >= 0x80 || NeedsQuotes(static_cast<char>(c))) {
            out.Rewind(start);
            PutAnyText(out, text, guard);
            return;
        }
        out.Put(static_cast<char>(c));
    }
}

// Stored readings have at most three decimals: such a value is written from
// its thousandths, which gives the same shortest text as the general way
// at a fraction of its cost.
bool PutThousandths(TBuffer& out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < 1e6))
        return false;
    const long long thousandths = std::llround(magnitude * 1000);
    if (static_cast<double>(thousandths) / 1000 != magnitude)
        return false;
    if (value < 0)
        out.Put('-');
    const long long whole = thousandths / 1000;
    char digits[8];
    int n = 0;
    long long rest = whole;
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    while (n > 0)
        out.Put(digits[--n]);
    int fraction = static_cast<int>(thousandths % 1000);
    if (fraction == 0)
        return true;
    out.Put('.');
    for (int unit = 100; fraction > 0; unit /= 10) {
        out.Put(static_cast<char>('0' + fraction / unit));
        fraction %= unit;
    }
    return true;
}

// The shortest text that reads back as the same double, "." always;
// nothing for a reading without a number.
void PutValue(TBuffer& out, const std::optional<double>& value) {
    if (!value)
        return;
    if (PutThousandths(out, *value))
        return;
    // Plain decimals wherever they stay short, so no reader meets "1e+06".
    const double magnitude = std::fabs(*value);
    const std::chars_format format = magnitude >= 1e-6 && magnitude < 1e15
                                         ? std::chars_format::fixed
                                         : std::chars_format::general;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *value, format);
    if (error == std::errc())
        out.Put(buffer, end - buffer);
}

struct TLineWriter {
    TLocalOffsets Offsets;
    TDecoder TestDates;
    TDecoder Downloads;
};

void PutLocalTime(TBuffer& out, TDateTime value, TDecoder& decoder, TLocalOffsets& offsets) {
    TDateTimeParts p;
    if (!decoder.Decode(value, p))
        return;
    PutDate(out, p);
    out.Put('T');
    out.Digits(p.Hour, 2);
    out.Put(':');
    out.Digits(p.Minute, 2);
    out.Put(':');
    out.Digits(p.Second, 2);
    int offset = offsets.OfLocal(p);
    out.Put(offset < 0 ? '-' : '+');
    offset = std::abs(offset) / 60;
    out.Digits(offset / 60, 2);
    out.Put(':');
    out.Digits(offset % 60, 2);
}

// "yes", "no", or nothing when not known.
void PutMeal(TBuffer& out, TMealRelation meal) {
    if (meal == TMealRelation::Fasting)
        out.Put("yes", 3);
    else if (meal == TMealRelation::NotFasting)
        out.Put("no", 2);
}

void PutLine(TBuffer& out, const THistoryRecord& r, TLineWriter& writer) {
    out.Room(FixedBytesPerLine + MostBytes(r.TimeText) + MostBytes(r.CholesterolUnit) +
             MostBytes(r.CholesterolFlag) + MostBytes(r.ControlUnit) + MostBytes(r.ControlFlag) +
             MostBytes(r.MeterType) + MostBytes(r.SerialNumber) + MostBytes(r.Person) +
             MostBytes(r.Note));
    TDateTimeParts test;
    if (writer.TestDates.Decode(r.TestDateTime, test))
        PutDate(out, test);
    out.Put(',');
    PutText(out, r.TimeText);
    out.Put(',');
    const TResultCells cells = ResultCells(r);
    PutValue(out, cells.Cholesterol.Number);
    out.Put(',');
    PutText(out, cells.Cholesterol.Unit);
    out.Put(',');
    PutText(out, cells.Cholesterol.Flag);
    out.Put(',');
    PutValue(out, cells.Control.Number);
    out.Put(',');
    PutText(out, cells.Control.Unit);
    out.Put(',');
    PutText(out, cells.Control.Flag);
    out.Put(',');
    PutText(out, r.MeterType);
    out.Put(',');
    PutText(out, r.SerialNumber);
    out.Put(',');
    PutLocalTime(out, r.Downloaded, writer.Downloads, writer.Offsets);
    out.Put(',');
    PutText(out, r.Person);
    out.Put(',');
    PutMeal(out, r.Meal);
    out.Put(',');
    PutText(out, r.Note);
    out.Put(LineEnd, 2);
}

// A NaN date (a damaged row) sorts first instead of breaking the order.
double SortKey(TDateTime value) {
    return std::isnan(value) ? -HUGE_VAL : value;
}

} // namespace

namespace {

// The header, then a line per row as the source hands them over; a sink
// that fails stops the source.
bool WriteStream(const THistoryRowSource& rows, const TSink& sink) {
    TBuffer out(BlockBytes, sink);
    out.Room(sizeof HeaderLine + 2);
    out.Put(HeaderLine, sizeof HeaderLine - 1);
    out.Put(LineEnd, 2);
    TLineWriter writer;
    rows([&](const THistoryRecord& r) {
        PutLine(out, r, writer);
        return out.Good();
    });
    return out.Flush();
}

bool WriteLines(const std::vector<THistoryRecord>& rows, const TSink& sink) {
    struct TKey {
        double Test;
        qint64 Id;
        std::size_t Index;
    };
    std::vector<TKey> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        order.push_back({SortKey(rows[i].TestDateTime), rows[i].Id, i});
    const auto older = [](const TKey& a, const TKey& b) {
        if (a.Test != b.Test)
            return a.Test < b.Test;
        return a.Id != b.Id ? a.Id < b.Id : a.Index < b.Index;
    };
    // The history comes newest first from the page, or oldest first from a
    // query: then a pass or a reversal is all the order needs.
    std::reverse(order.begin(), order.end());
    if (!std::is_sorted(order.begin(), order.end(), older)) {
        std::reverse(order.begin(), order.end());
        if (!std::is_sorted(order.begin(), order.end(), older))
            std::sort(order.begin(), order.end(), older);
    }
    return WriteStream(
        [&](const THistoryVisitor& visitor) {
            for (const TKey& key : order)
                if (!visitor(rows[key.Index]))
                    return false;
            return true;
        },
        sink);
}

} // namespace

QByteArray CsvText(const std::vector<THistoryRecord>& rows) {
    QByteArray text;
    text.reserve(static_cast<qsizetype>(rows.size() + 1) * BytesPerLineGuess);
    WriteLines(rows, Into(text));
    return text;
}

TSaveResult WriteCsv(const QString& fileName, const std::vector<THistoryRecord>& rows) {
    if (rows.empty())
        return {TSaveStatus::NoResults, {}};
    return SaveWhole(fileName, [&](QIODevice& file) {
        return WriteLines(
            rows, [&file](const char* bytes, qsizetype n) { return file.write(bytes, n) == n; });
    });
}

TSaveResult StreamCsv(const QString& fileName, const THistoryRowSource& rows) {
    return SaveWhole(fileName, [&](QIODevice& file) {
        return WriteStream(
            rows, [&file](const char* bytes, qsizetype n) { return file.write(bytes, n) == n; });
    });
}

QString ProposedFileName(TDateTime now) {
    TDateTimeParts p;
    if (!std::isfinite(now) || !TryDecodeDateTime(now, p))
        return QStringLiteral("TELVO Results") + Extension;
    return QStringLiteral("TELVO Results ") +
           QString::asprintf("%04d-%02d-%02d", p.Year, p.Month, p.Day) + Extension;
}

QByteArray TextField(const QString& text) {
    QByteArray field;
    TBuffer out(MostBytes(text), Into(field));
    PutText(out, text);
    out.Flush();
    return field;
}

QByteArray LocalTimeWithOffset(TDateTime value) {
    QByteArray text;
    TBuffer out(FixedBytesPerLine, Into(text));
    TDecoder decoder;
    TLocalOffsets offsets;
    PutLocalTime(out, value, decoder, offsets);
    out.Flush();
    return text;
}

} // namespace HistoryCsv
