#include "HistoryCsv.h"

#include "ResultCells.h"
#include "StoredRowRelay.h"

#include <QDateTime>
#include <QIODevice>
#include <algorithm>
#include <atomic>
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
// Dates, the moment with its offset and milliseconds, two numbers,
// separators, the meal relation, line end.
constexpr qsizetype FixedBytesPerLine = 144;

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

bool NeedsQuotes(char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

bool IsAscii(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A stored text with bytes past ASCII becomes text as ColumnText makes it
// and UTF-8 again, so a damaged sequence is written as the replacement
// character, as it always was. A person's name or a unit repeats row after
// row: the last one met is kept.
class TUtf8 {
public:
    QByteArrayView Of(QByteArrayView stored) {
        if (stored != QByteArrayView(Stored)) {
            Stored = stored.toByteArray();
            Text = QString::fromUtf8(stored).toUtf8();
        }
        return Text;
    }

private:
    QByteArray Stored;
    QByteArray Text;
};

// The general way: quoted when the text holds a comma, a quote or a line
// break, quotes doubled.
void PutAnyText(TBuffer& out, QByteArrayView utf8, bool guard, qsizetype restOfLine) {
    out.Room(utf8.size() * 2 + 3 + restOfLine);
    const bool quote = std::any_of(utf8.begin(), utf8.end(), NeedsQuotes);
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

// Texts come one line at a time: the line made room for each text's bytes
// and an apostrophe (`restOfLine` in all), which the plain ASCII texts of
// a meter never pass; any other text makes room of its own.
void PutText(TBuffer& out, QByteArrayView stored, TUtf8& utf8, qsizetype restOfLine) {
    if (stored.isEmpty())
        return;
    const bool guard = HistoryCsvFormat::NeedsGuard(stored);
    char* const start = out.Mark();
    if (guard)
        out.Put('\'');
    // Copied straight across in one pass; anything else starts again the
    // general way.
    for (const char c : stored) {
        if (static_cast<unsigned char>(c) >= 0x80 || NeedsQuotes(c)) {
            out.Rewind(start);
            // Decoded, a text may start otherwise than its bytes did.
            const QByteArrayView text = IsAscii(stored) ? stored : utf8.Of(stored);
            PutAnyText(out, text, HistoryCsvFormat::NeedsGuard(text), restOfLine);
            return;
        }
        out.Put(c);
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

// The fields whose texts are decoded apart (see TUtf8).
enum TTextField {
    TimeField,
    CholesterolUnitField,
    CholesterolFlagField,
    ControlUnitField,
    ControlFlagField,
    MeterTypeField,
    SerialNumberField,
    PersonField,
    NoteField,
    CholesterolLineField,
    ControlLineField,
    TextFields
};

struct TLineWriter {
    TLocalOffsets Offsets;
    TDecoder TestDates;
    TDecoder Downloads;
    TUtf8 Texts[TextFields];
    // A reading's unit and flag past ASCII, as ReadingCells leaves them.
    QByteArray Unit;
    QByteArray Flag;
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
    // A download's moment has milliseconds; a file read back must give
    // the very moment, not the second it fell in.
    if (p.MSec != 0) {
        out.Put('.');
        out.Digits(p.MSec, 3);
    }
    int offset = offsets.OfLocal(p);
    out.Put(offset < 0 ? '-' : '+');
    offset = std::abs(offset) / 60;
    out.Digits(offset / 60, 2);
    out.Put(':');
    out.Digits(offset % 60, 2);
}

void PutMeal(TBuffer& out, TMealRelation meal) {
    const QByteArrayView word = HistoryCsvFormat::MealWord(meal);
    if (!word.isEmpty())
        out.Put(word.data(), word.size());
}

// A reading's number, unit and flag cells. A meter's unit and flag are
// ASCII; any other goes through ReadingCells on its text.
void PutReading(TBuffer& out, const std::optional<double>& value, QByteArrayView unit,
                QByteArrayView flag, TTextField unitField, TLineWriter& writer,
                qsizetype restOfLine) {
    std::optional<TReadingBytes> cells = AsciiReadingCells(value, unit, flag);
    if (!cells) {
        const QString unitText = QString::fromUtf8(unit);
        const QString flagText = QString::fromUtf8(flag);
        const TReadingCells text = ReadingCells(value, unitText, flagText);
        writer.Unit = text.Unit.toUtf8();
        writer.Flag = text.Flag.toUtf8();
        cells = TReadingBytes{text.Number, writer.Unit, writer.Flag};
    }
    PutValue(out, cells->Number);
    out.Put(',');
    PutText(out, cells->Unit, writer.Texts[unitField], restOfLine);
    out.Put(',');
    PutText(out, cells->Flag, writer.Texts[unitField + 1], restOfLine);
}

void PutLine(TBuffer& out, const THistoryStoredRow& r, TLineWriter& writer) {
    // Room for every fixed part and every text as stored: all a line of
    // ASCII texts can take.
    const qsizetype line = FixedBytesPerLine + 3 * TextFields + r.TimeText.size() +
                           r.CholesterolUnit.size() + r.CholesterolFlag.size() +
                           r.ControlUnit.size() + r.ControlFlag.size() + r.MeterType.size() +
                           r.SerialNumber.size() + r.Person.size() + r.Note.size() +
                           r.CholesterolLine.size() + r.ControlLine.size();
    out.Room(line);
    TDateTimeParts test;
    if (writer.TestDates.Decode(r.TestDateTime, test))
        PutDate(out, test);
    out.Put(',');
    PutText(out, r.TimeText, writer.Texts[TimeField], line);
    out.Put(',');
    PutReading(out, r.Cholesterol, r.CholesterolUnit, r.CholesterolFlag, CholesterolUnitField,
               writer, line);
    out.Put(',');
    PutReading(out, r.Control, r.ControlUnit, r.ControlFlag, ControlUnitField, writer, line);
    out.Put(',');
    PutText(out, r.MeterType, writer.Texts[MeterTypeField], line);
    out.Put(',');
    PutText(out, r.SerialNumber, writer.Texts[SerialNumberField], line);
    out.Put(',');
    PutLocalTime(out, r.Downloaded, writer.Downloads, writer.Offsets);
    out.Put(',');
    PutText(out, r.Person, writer.Texts[PersonField], line);
    out.Put(',');
    PutMeal(out, r.Meal);
    out.Put(',');
    PutText(out, r.Note, writer.Texts[NoteField], line);
    out.Put(',');
    PutText(out, r.CholesterolLine, writer.Texts[CholesterolLineField], line);
    out.Put(',');
    PutText(out, r.ControlLine, writer.Texts[ControlLineField], line);
    out.Put(LineEnd, 2);
}

// A result in memory as the writer reads rows: its texts as UTF-8.
class TRecordRow {
public:
    explicit TRecordRow(const THistoryRecord& r)
        : Texts{r.TimeText.toUtf8(),        r.MeterType.toUtf8(),       r.SerialNumber.toUtf8(),
                r.CholesterolUnit.toUtf8(), r.CholesterolFlag.toUtf8(), r.ControlUnit.toUtf8(),
                r.ControlFlag.toUtf8(),     r.Person.toUtf8(),          r.Note.toUtf8(),
                r.CholesterolLine.toUtf8(), r.ControlLine.toUtf8()} {
        Row.TestDateTime = r.TestDateTime;
        Row.Downloaded = r.Downloaded;
        Row.Cholesterol = r.Cholesterol;
        Row.Control = r.Control;
        Row.Meal = r.Meal;
        THistoryStoredRow::TTexts views;
        std::copy(std::begin(Texts), std::end(Texts), views.begin());
        Row.SetTexts(views);
    }
    const THistoryStoredRow& Stored() const { return Row; }

private:
    QByteArray Texts[THistoryStoredRow::TextCount]; // in the order of THistoryStoredRow::Texts
    THistoryStoredRow Row;
};

// A NaN date (a damaged row) sorts first instead of breaking the order.
double SortKey(TDateTime value) {
    return std::isnan(value) ? -HUGE_VAL : value;
}

} // namespace

namespace {

bool WriteStream(const THistoryStoredSource& rows, const TSink& sink, const TProgress& progress,
                 qint64 total) {
    Advance(progress, 0, total);
    TBuffer out(BlockBytes, sink);
    out.Room(sizeof HeaderLine + 2);
    out.Put(HeaderLine, sizeof HeaderLine - 1);
    out.Put(LineEnd, 2);
    TLineWriter writer;
    // The lines' count on a cache line of its own, written by the line
    // maker alone (no locked add): the reader's every look at it would
    // otherwise take the line from the maker.
    struct alignas(64) TLines {
        std::atomic<qint64> Made = 0;
    } lines;
    const THistoryStoredVisitor makeLine = [&](const THistoryStoredRow& r) {
        PutLine(out, r, writer);
        lines.Made.store(lines.Made.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return out.Good();
    };
    const auto tell = [&] { Advance(progress, lines.Made.load(std::memory_order_relaxed), total); };
    // The lines are made on a thread of their own while the rows are read.
    RelayRows(rows, makeLine, progress ? std::function<void()>(tell) : std::function<void()>());
    if (!out.Flush())
        return false;
    const qint64 made = lines.Made.load();
    Advance(progress, made, made);
    return true;
}

bool WriteLines(const std::vector<THistoryRecord>& rows, const TSink& sink,
                const TProgress& progress = {}) {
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
        [&](const THistoryStoredVisitor& visitor) {
            for (const TKey& key : order)
                if (!visitor(TRecordRow(rows[key.Index]).Stored()))
                    return false;
            return true;
        },
        sink, progress, static_cast<qint64>(rows.size()));
}

} // namespace

QByteArray CsvText(const std::vector<THistoryRecord>& rows) {
    QByteArray text;
    text.reserve(static_cast<qsizetype>(rows.size() + 1) * BytesPerLineGuess);
    WriteLines(rows, Into(text));
    return text;
}

TSaveResult WriteCsv(const QString& fileName, const std::vector<THistoryRecord>& rows,
                     const TProgress& progress) {
    if (rows.empty())
        return {TSaveStatus::NoResults, {}};
    return SaveWhole(fileName, [&](QIODevice& file) {
        return WriteLines(
            rows, [&file](const char* bytes, qsizetype n) { return file.write(bytes, n) == n; },
            progress);
    });
}

TSaveResult StreamCsv(const QString& fileName, const THistoryStoredSource& rows, qint64 count,
                      const TProgress& progress) {
    return SaveWhole(fileName, [&](QIODevice& file) {
        return WriteStream(
            rows, [&file](const char* bytes, qsizetype n) { return file.write(bytes, n) == n; },
            progress, count);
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
    const QByteArray utf8 = text.toUtf8();
    TBuffer out(utf8.size() + 1, Into(field));
    TUtf8 decoded;
    PutText(out, utf8, decoded, 0);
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
