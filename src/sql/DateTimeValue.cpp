#include "DateTimeValue.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <ctime>

namespace {

// QDate's Julian day of 1899-12-30.
constexpr qint64 JulianDayOfZero = 2415019;
// And of 1970-01-01.
constexpr qint64 JulianDayOfUnixEpoch = 2440588;
constexpr int MinYear = 1;
constexpr int MaxYear = 9999;

} // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    if (year < MinYear || year > MaxYear || !QDate::isValid(year, month, day))
        return false;
    date = static_cast<double>(QDate(year, month, day).toJulianDay() - JulianDayOfZero);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return false;
    time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    return date < 0 ? date - time : date + time;
}

std::optional<TDayAndMsec> SplitDateTime(TDateTime value) {
    if (!std::isfinite(value))
        return std::nullopt;
    double whole = std::trunc(value);
    qint64 msecs = std::llround(std::fabs(value - whole) * MSecsPerDay);
    if (msecs >= static_cast<qint64>(MSecsPerDay)) {
        // Rounding reached the next midnight: move one day in the
        // direction the time counts.
        msecs = 0;
        whole += value < 0 ? -1 : 1;
    }
    if (std::fabs(whole) > 4.0e6)
        return std::nullopt;
    return TDayAndMsec{whole, msecs};
}

bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts) {
    const std::optional<TDayAndMsec> split = SplitDateTime(value);
    if (!split)
        return false;
    const qint64 msecs = split->Msec;
    const QDate date = QDate::fromJulianDay(static_cast<qint64>(split->Day) + JulianDayOfZero);
    if (!date.isValid() || date.year() < MinYear || date.year() > MaxYear)
        return false;
    parts.Year = date.year();
    parts.Month = date.month();
    parts.Day = date.day();
    parts.Hour = static_cast<int>(msecs / 3600000);
    parts.Minute = static_cast<int>(msecs / 60000 % 60);
    parts.Second = static_cast<int>(msecs / 1000 % 60);
    parts.MSec = static_cast<int>(msecs % 1000);
    return true;
}

TDateTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    TDateTime date = 0;
    TDateTime time = 0;
    const QDate d = now.date();
    const QTime t = now.time();
    TryEncodeDate(d.year(), d.month(), d.day(), date);
    TryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), time);
    return ComposeDateTime(date, time);
}

QString DateTimeToIsoText(TDateTime value) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(value, p))
        return {};
    // Written digit by digit: a history's import or export writes this for
    // every row, and a formatted print is most of that row's cost.
    char16_t text[23];
    const auto put = [&text](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = static_cast<char16_t>(u'0' + value % 10);
    };
    put(0, p.Year, 4);
    text[4] = u'-';
    put(5, p.Month, 2);
    text[7] = u'-';
    put(8, p.Day, 2);
    text[10] = u' ';
    put(11, p.Hour, 2);
    text[13] = u':';
    put(14, p.Minute, 2);
    text[16] = u':';
    put(17, p.Second, 2);
    text[19] = u'.';
    put(20, p.MSec, 3);
    return QString(reinterpret_cast<const QChar*>(text), 23);
}

bool TryIsoTextToDateTime(const QString& text, TDateTime& value) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), date))
        return false;
    int msec = 0;
    if (m.hasCaptured(7)) {
        // ".5" is half a second, as in any ISO text.
        msec = m.captured(7).leftJustified(3, u'0').toInt();
    }
    if (!TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec,
                       time))
        return false;
    value = ComposeDateTime(date, time);
    return true;
}

int TLocalOffsets::Ask(const QDate& day, const QTime& time) {
    return QDateTime(day, time).offsetFromUtc();
}

int TLocalOffsets::StartOf(const QDate& day) {
    const qint64 key = day.toJulianDay();
    const auto known = DayStarts.constFind(key);
    if (known != DayStarts.constEnd())
        return *known;
    const int offset = Ask(day, QTime(0, 0));
    DayStarts.insert(key, offset);
    return offset;
}

bool TLocalOffsets::SteadyDay(const TDateTimeParts& p) {
    const qint64 dayKey = (static_cast<qint64>(p.Year) * 13 + p.Month) * 32 + p.Day;
    if (dayKey != LastDay) {
        const QDate day(p.Year, p.Month, p.Day);
        const int start = StartOf(day);
        LastDay = dayKey;
        LastSteady = start == StartOf(day.addDays(1));
        LastOffset = start;
    }
    return LastSteady;
}

int TLocalOffsets::OfLocal(const TDateTimeParts& p) {
    if (SteadyDay(p))
        return LastOffset;
    // The day the clocks change: each value asked for (a change need not
    // fall on a whole hour).
    return Ask(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
}

int TLocalOffsets::Place(TDateTimeParts& p) {
    if (SteadyDay(p))
        return LastOffset;
    // A day the clocks change: the offsets on either side of it, one day
    // away (no zone changes twice in two days), and whether the wall time
    // exists under each. Asked of moments, which always have one answer,
    // not of local times, which a skipped hour has none for.
    constexpr qint64 SecsPerDay = 86400;
    const qint64 day = QDate(p.Year, p.Month, p.Day).toJulianDay() - JulianDayOfUnixEpoch;
    const qint64 wall = day * SecsPerDay + p.Hour * 3600 + p.Minute * 60 + p.Second;
    const int before = OfUtc(day * SecsPerDay - SecsPerDay);
    const int after = OfUtc(day * SecsPerDay + 2 * SecsPerDay);
    for (const int offset : {before, after})
        if (OfUtc(wall - offset) == offset)
            return offset;
    const qint64 moment = wall - before;
    const int offset = OfUtc(moment);
    const qint64 shown = moment + offset;
    const qint64 shownDay =
        shown >= 0 ? shown / SecsPerDay : -((-shown + SecsPerDay - 1) / SecsPerDay);
    const QDate date = QDate::fromJulianDay(shownDay + JulianDayOfUnixEpoch);
    if (date.year() < MinYear || date.year() > MaxYear)
        return before;
    const qint64 secs = shown - shownDay * SecsPerDay;
    p.Year = date.year();
    p.Month = date.month();
    p.Day = date.day();
    p.Hour = static_cast<int>(secs / 3600);
    p.Minute = static_cast<int>(secs / 60 % 60);
    p.Second = static_cast<int>(secs % 60);
    return offset;
}

int TLocalOffsets::OfUtc(qint64 secsSinceEpoch) {
    const qint64 day =
        secsSinceEpoch >= 0 ? secsSinceEpoch / 86400 : -((-secsSinceEpoch + 86399) / 86400);
    const auto at = [](qint64 secs) {
#ifdef Q_OS_UNIX
        // The C library's own answer: a QDateTime in local time has the
        // library read the zone's file again, a look at the disk each time.
        const time_t moment = static_cast<time_t>(secs);
        tm parts{};
        if (static_cast<qint64>(moment) == secs && localtime_r(&moment, &parts))
            return static_cast<int>(parts.tm_gmtoff);
#endif
        // The local wall time less the moment: what offsetFromUtc() gives,
        // without its second look at the zone.
        const QDateTime local = QDateTime::fromSecsSinceEpoch(secs);
        const qint64 wall = (local.date().toJulianDay() - 2440588) * 86400 +
                            local.time().msecsSinceStartOfDay() / 1000;
        return static_cast<int>(wall - secs);
    };
    if (day != LastUtcDay) {
        // A day's start is the day before's end: one question a day.
        const auto startOf = [this, &at](qint64 d) {
            const auto known = UtcDayStarts.constFind(d);
            if (known != UtcDayStarts.constEnd())
                return *known;
            const int offset = at(d * 86400);
            UtcDayStarts.insert(d, offset);
            return offset;
        };
        const int start = startOf(day);
        LastUtcOffset = start == startOf(day + 1) ? start : UnsteadyDay;
        LastUtcDay = day;
    }
    return LastUtcOffset != UnsteadyDay ? LastUtcOffset : at(secsSinceEpoch);
}
