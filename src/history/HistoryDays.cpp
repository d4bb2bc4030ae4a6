#include "HistoryDays.h"

#include "Exception.h"
#include "HistorySql.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace HistorySql;

namespace {

// The first byte of every day's row, so that a later form is told apart
// from this one rather than misread.
constexpr char DayFormat = 1;

enum TRowFlag : quint8 {
    RemovedFlag = 1,
    FastingFlag = 2,
    PersonFlag = 4,
    OddDateFlag = 8,
    SamePersonFlag = 16, // the person of the row before: no number follows
    WholeMsecFlag = 32,  // the moment as day and millisecond, each from the row before
    SameDayFlag = 64,    // with WholeMsecFlag: the day of the row before
    ControlFlag = 128,   // a control reading follows (else the row has none)
};

// A moment as a day and a millisecond of it, when the date-time of those
// two is exactly the moment (as every date the program writes is); the
// moment's own eight bytes otherwise.
struct TMomentParts {
    qint64 Day = 0;
    qint64 Msec = 0;
};

TDateTime MomentOf(const TMomentParts& parts) {
    return ComposeDateTime(static_cast<double>(parts.Day),
                           static_cast<double>(parts.Msec) / MSecsPerDay);
}

std::optional<TMomentParts> WholeMsec(TDateTime moment) {
    const std::optional<TDayAndMsec> split = SplitDateTime(moment);
    if (!split)
        return std::nullopt;
    const TMomentParts parts{static_cast<qint64>(split->Day), split->Msec};
    const TDateTime back = MomentOf(parts);
    if (std::memcmp(&back, &moment, sizeof back) != 0)
        return std::nullopt;
    return parts;
}

// How a reading's number is kept: most are hundredths, kept as a small
// whole number; any other as its eight bytes.
enum TValueMode : quint8 { NoValue = 0, Hundredths = 1, RawValue = 2 };

quint64 Zigzag(qint64 v) {
    return (static_cast<quint64>(v) << 1) ^ static_cast<quint64>(v >> 63);
}

qint64 Unzigzag(quint64 v) {
    return static_cast<qint64>(v >> 1) ^ -static_cast<qint64>(v & 1);
}

void PutVarint(QByteArray& out, quint64 v) {
    while (v >= 0x80) {
        out.append(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
}

// A step between two moments of a day: whole seconds (as most are) kept in
// seconds, the lowest bit telling which.
void PutMsecStep(QByteArray& out, qint64 msecs) {
    if (msecs % 1000 == 0)
        PutVarint(out, Zigzag(msecs / 1000) << 1);
    else
        PutVarint(out, Zigzag(msecs) << 1 | 1);
}

void PutDouble(QByteArray& out, double v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    out.append(bytes, sizeof v);
}

quint8 UnitCode(const std::optional<TUnitChoice>& unit) {
    if (!unit)
        return 0;
    return *unit == TUnitChoice::MgPerDl ? 2 : 1;
}

std::optional<qint64> AsHundredths(double v) {
    if (!std::isfinite(v) || std::abs(v) >= 1e12)
        return std::nullopt;
    const qint64 scaled = std::llround(v * 100);
    if (static_cast<double>(scaled) / 100 != v)
        return std::nullopt;
    return scaled;
}

void PutReading(QByteArray& out, const TReadingFacts& reading) {
    const std::optional<qint64> hundredths =
        reading.Value ? AsHundredths(*reading.Value) : std::nullopt;
    const quint8 mode = !reading.Value ? NoValue : hundredths ? Hundredths : RawValue;
    out.append(static_cast<char>(static_cast<quint8>(reading.Kind) | UnitCode(reading.Unit) << 3 |
                                 mode << 5));
    if (mode == Hundredths)
        PutVarint(out, Zigzag(*hundredths));
    else if (mode == RawValue)
        PutDouble(out, *reading.Value);
}

class TDayReader {
public:
    explicit TDayReader(QByteArrayView bytes)
        : At(bytes.data()), End(bytes.data() + bytes.size()) {}
    bool Ok() const { return Good; }
    bool AtEnd() const { return At == End; }

    quint8 Byte() {
        if (At == End) {
            Good = false;
            return 0;
        }
        return static_cast<quint8>(*At++);
    }
    quint64 Varint() {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 b = Byte();
            v |= static_cast<quint64>(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        Good = false;
        return 0;
    }
    double Double() {
        double v = 0;
        if (End - At < static_cast<std::ptrdiff_t>(sizeof v)) {
            Good = false;
            At = End;
            return 0;
        }
        std::memcpy(&v, At, sizeof v);
        At += sizeof v;
        return v;
    }
    qint64 MsecStep() {
        const quint64 v = Varint();
        return v & 1 ? Unzigzag(v >> 1) : Unzigzag(v >> 1) * 1000;
    }
    QByteArray Bytes(quint64 count) {
        if (static_cast<quint64>(End - At) < count) {
            Good = false;
            At = End;
            return {};
        }
        QByteArray bytes(At, static_cast<qsizetype>(count));
        At += count;
        return bytes;
    }
    TReadingFacts Reading() {
        const quint8 code = Byte();
        TReadingFacts reading;
        reading.Kind = static_cast<TReadingKind>(code & 7);
        const int unit = code >> 3 & 3;
        if (unit == 1)
            reading.Unit = TUnitChoice::MmolPerL;
        else if (unit == 2)
            reading.Unit = TUnitChoice::MgPerDl;
        else if (unit != 0)
            Good = false;
        const int mode = code >> 5;
        if (mode == Hundredths)
            reading.Value = static_cast<double>(Unzigzag(Varint())) / 100;
        else if (mode == RawValue)
            reading.Value = Double();
        else if (mode != NoValue)
            Good = false;
        return reading;
    }

private:
    const char* At;
    const char* End;
    bool Good = true;
};

// Hands each row of a day to `each` (one row object, reused); false when
// the bytes are not a day as this build writes them. Stops, true, when
// `each` returns false.
template <typename TEach>
bool DecodeDay(QByteArrayView bytes, TEach&& each, bool* stopped = nullptr) {
    TDayReader in(bytes);
    if (in.Byte() != DayFormat)
        return false;
    THistoryDayRow row;
    TMomentParts moment;
    while (in.Ok() && !in.AtEnd()) {
        const quint8 flags = in.Byte();
        row.Facts.Key += Unzigzag(in.Varint());
        if (flags & WholeMsecFlag) {
            if (!(flags & SameDayFlag))
                moment.Day += Unzigzag(in.Varint());
            moment.Msec += in.MsecStep();
            row.Facts.TestDateTime = MomentOf(moment);
        } else {
            row.Facts.TestDateTime = in.Double();
        }
        row.Removed = flags & RemovedFlag;
        row.Fasting = flags & FastingFlag;
        if (!(flags & PersonFlag))
            row.Person.reset();
        else if (!(flags & SamePersonFlag))
            row.Person = Unzigzag(in.Varint());
        else if (!row.Person)
            return false; // the same person as a row that had none
        row.OddDate.reset();
        if (flags & OddDateFlag) {
            row.OddDateType = in.Byte();
            row.OddDate = in.Bytes(in.Varint());
        }
        row.Facts.Cholesterol = in.Reading();
        row.Facts.Control = flags & ControlFlag ? in.Reading() : TReadingFacts();
        if (in.Ok() && !each(row)) {
            if (stopped)
                *stopped = true;
            return true;
        }
    }
    return in.Ok();
}

// Whether `date` (an odd date, as the date index compares it) is at or past
// `bound`, a date as the program writes it.
bool AtOrPast(const THistoryDayRow& row, const QByteArray& bound) {
    if (row.OddDateType != 1)
        return row.OddDateType > 1;
    const QByteArray& date = *row.OddDate;
    return !std::lexicographical_compare(
        date.begin(), date.end(), bound.begin(), bound.end(),
        [](char a, char b) { return static_cast<quint8>(a) < static_cast<quint8>(b); });
}

// What a period of whole days compares the day's rows with.
struct TDayBounds {
    std::optional<QString> FromDay; // the first day's date as History_Day names it
    std::optional<QString> ToDay;   // the day after the last
    QByteArray From;                // the same as the rows' dates compare with them
    QByteArray To;

    explicit TDayBounds(const THistoryPeriod& period) {
        if (period.From) {
            const QString day = IsoDay(*period.From);
            FromDay = day.left(10);
            From = day.toUtf8();
        }
        if (period.To) {
            const QString day = IsoDay(period.To->addDays(1));
            ToDay = day.left(10);
            To = day.toUtf8();
        }
    }
    // The days of the period, the day '' apart.
    QString DaysWhere() const {
        QString where = QStringLiteral("fDay <> ''");
        if (FromDay)
            where += QStringLiteral(" AND fDay >= ?");
        if (ToDay)
            where += QStringLiteral(" AND fDay < ?");
        return where;
    }
    void Bind(TSqlStatement& s) const {
        int next = 0;
        if (FromDay)
            s.BindText(next++, *FromDay);
        if (ToDay)
            s.BindText(next++, *ToDay);
    }
    bool Holds(const THistoryDayRow& row) const {
        if (!row.OddDate)
            return true; // its day was chosen by the query
        return (!FromDay || AtOrPast(row, From)) && (!ToDay || !AtOrPast(row, To));
    }
};

QString DamagedDays() {
    return QStringLiteral("The history's days in %1 are damaged").arg(HistoryDayTable);
}

bool Lists(const THistoryFilter& filter, const THistoryDayRow& row) {
    return (filter.WithRemoved || !row.Removed) && (!filter.FastingOnly || row.Fasting) &&
           (!filter.Person || row.Person == filter.Person) &&
           (!filter.UpToKey || row.Facts.Key <= *filter.UpToKey);
}

} // namespace

QByteArray EncodeHistoryDay(const std::vector<THistoryDayRow>& rows) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(rows.size()) * 16 + 1);
    out.append(DayFormat);
    qint64 previous = 0;
    std::optional<qint64> previousPerson;
    TMomentParts previousMoment;
    for (const THistoryDayRow& row : rows) {
        const std::optional<TMomentParts> moment = WholeMsec(row.Facts.TestDateTime);
        const bool samePerson = row.Person && row.Person == previousPerson;
        const bool sameDay = moment && moment->Day == previousMoment.Day;
        const bool control = row.Facts.Control.Kind != TReadingKind::None ||
                             row.Facts.Control.Unit || row.Facts.Control.Value;
        const quint8 flags = (row.Removed ? RemovedFlag : 0) | (row.Fasting ? FastingFlag : 0) |
                             (row.Person ? PersonFlag : 0) | (row.OddDate ? OddDateFlag : 0) |
                             (samePerson ? SamePersonFlag : 0) | (moment ? WholeMsecFlag : 0) |
                             (sameDay ? SameDayFlag : 0) | (control ? ControlFlag : 0);
        out.append(static_cast<char>(flags));
        PutVarint(out, Zigzag(row.Facts.Key - previous));
        previous = row.Facts.Key;
        if (moment) {
            if (!(flags & SameDayFlag))
                PutVarint(out, Zigzag(moment->Day - previousMoment.Day));
            PutMsecStep(out, moment->Msec - previousMoment.Msec);
            previousMoment = *moment;
        } else {
            PutDouble(out, row.Facts.TestDateTime);
        }
        if (row.Person && !samePerson)
            PutVarint(out, Zigzag(*row.Person));
        previousPerson = row.Person;
        if (row.OddDate) {
            out.append(static_cast<char>(row.OddDateType));
            PutVarint(out, static_cast<quint64>(row.OddDate->size()));
            out.append(*row.OddDate);
        }
        PutReading(out, row.Facts.Cholesterol);
        if (control)
            PutReading(out, row.Facts.Control);
    }
    return out;
}

bool DecodeHistoryDay(QByteArrayView bytes, std::vector<THistoryDayRow>& rows) {
    rows.clear();
    return DecodeDay(bytes, [&](const THistoryDayRow& row) {
        rows.push_back(row);
        return true;
    });
}

void THistoryDayCache::Clear() {
    Serial = 0;
    Stamp = {-1, -1};
    Days.clear();
}

bool THistoryDayCache::Adopt(THistoryDayCache&& read, const TSqlConnection& connection) {
    if (read.Stamp.first < 0)
        return false;
    Days = std::move(read.Days);
    Stamp = read.Stamp;
    Serial = connection.OpenSerial();
    ++Readings;
    read.Clear();
    return true;
}

const std::map<QString, QByteArray>& THistoryDays::CachedDays() const {
    // Writing a day gives it a new row number, dropping one lowers the
    // count: either tells a cache that the days changed, whoever wrote.
    TSqlStatement version = Conn.Prepare(
        QStringLiteral("SELECT IFNULL(MAX(rowid), 0), count(*) FROM %1").arg(HistoryDayTable));
    const std::pair<qint64, qint64> stamp =
        version.Step() ? std::pair{version.ColumnInteger(0), version.ColumnInteger(1)}
                       : std::pair<qint64, qint64>{-1, -1};
    version.Finalize();
    if (Cache->Serial == Conn.OpenSerial() && Cache->Stamp == stamp)
        return Cache->Days;
    Cache->Clear();
    ++Cache->Readings;
    TSqlStatement s =
        Conn.Prepare(QStringLiteral("SELECT fDay, fReadings FROM %1").arg(HistoryDayTable));
    while (s.Step())
        Cache->Days.emplace(s.ColumnText(0), s.ColumnBlob(1).toByteArray());
    Cache->Serial = Conn.OpenSerial();
    Cache->Stamp = stamp;
    return Cache->Days;
}

std::optional<quint64> THistoryDays::Current() {
    if (!Cache || !Refresh())
        return std::nullopt;
    CachedDays();
    return Cache->Reading();
}

bool THistoryDays::ForEach(const THistoryFilter& filter,
                           const THistoryFactsVisitor& visitor) const {
    const THistoryPeriod& period = filter.Period;
    if (period.From && period.To && *period.From > *period.To)
        return true;
    const TDayBounds bounds(period);
    // The days in date order, then the rows without a date as the program
    // writes it, each compared with the period itself.
    const auto eachDay = [&](QByteArrayView bytes) {
        bool stopped = false;
        const bool read = DecodeDay(
            bytes,
            [&](const THistoryDayRow& row) {
                return !Lists(filter, row) || !bounds.Holds(row) || visitor(row.Facts);
            },
            &stopped);
        if (!read)
            throw Exception(DamagedDays());
        return !stopped;
    };
    if (Cache) {
        const std::map<QString, QByteArray>& days = CachedDays();
        for (auto day = bounds.FromDay ? days.lower_bound(*bounds.FromDay) : days.begin();
             day != days.end() && (!bounds.ToDay || day->first < *bounds.ToDay); ++day)
            if (!day->first.isEmpty() && !eachDay(day->second))
                return false;
        const auto odd = days.find(QString());
        return odd == days.end() || eachDay(odd->second);
    }
    TSqlStatement s = Conn.Prepare(QStringLiteral("SELECT fReadings FROM %1 WHERE %2 ORDER BY fDay")
                                       .arg(HistoryDayTable, bounds.DaysWhere()));
    bounds.Bind(s);
    TSqlStatement odd = Conn.Prepare(
        QStringLiteral("SELECT fReadings FROM %1 WHERE fDay = ''").arg(HistoryDayTable));
    for (TSqlStatement* days : {&s, &odd})
        while (days->Step())
            if (!eachDay(days->ColumnBlob(0)))
                return false;
    return true;
}

qint64 THistoryDays::Count(const THistoryFilter& filter) const {
    if (filter.Person || filter.FastingOnly || filter.UpToKey) {
        // Not in the days' counts: the rows of the days, a person's results
        // (or the results up to a number) being any share of the history.
        qint64 count = 0;
        ForEach(filter, [&count](const THistoryFacts&) {
            ++count;
            return true;
        });
        return count;
    }
    const THistoryPeriod& period = filter.Period;
    if (period.From && period.To && *period.From > *period.To)
        return 0;
    const TDayBounds bounds(period);
    TSqlStatement s = Conn.Prepare(
        QStringLiteral("SELECT IFNULL(SUM(%1), 0) FROM %2 WHERE %3")
            .arg(filter.WithRemoved ? QStringLiteral("fRows") : QStringLiteral("fKept"),
                 HistoryDayTable, bounds.DaysWhere()));
    bounds.Bind(s);
    qint64 count = s.Step() ? s.ColumnInteger(0) : 0;
    s.Finalize();
    // The rows without a date as the program writes it, one by one.
    TSqlStatement odd = Conn.Prepare(
        QStringLiteral("SELECT fReadings FROM %1 WHERE fDay = ''").arg(HistoryDayTable));
    if (odd.Step() && !DecodeDay(odd.ColumnBlob(0), [&](const THistoryDayRow& row) {
            count += Lists(filter, row) && bounds.Holds(row) ? 1 : 0;
            return true;
        }))
        throw Exception(DamagedDays());
    return count;
}

qint64 CountHistory(TSqlConnection& connection, const THistoryFilter& filter,
                    THistoryDayCache* cache) {
    THistoryDays days(connection, cache);
    if (days.Refresh())
        return days.Count(filter);
    return THistoryStore(connection).Count(filter);
}

bool ForEachFacts(TSqlConnection& connection, const THistoryFilter& filter,
                  const THistoryFactsVisitor& visitor, THistoryDayCache* cache) {
    THistoryDays days(connection, cache);
    if (days.Refresh())
        return days.ForEach(filter, visitor);
    return THistoryStore(connection).ForEachReading(filter, [&](const THistoryRecord& r) {
        return visitor(FactsOf(r));
    });
}
