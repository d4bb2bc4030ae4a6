#pragma once

#include <QHash>
#include <QString>
#include <limits>
#include <optional>

// Date-times as the system has always held them: days since 1899-12-30,
// the time of day as the fraction. Before that day the whole part counts
// backwards while the fraction still counts forwards (-1.25 is
// 1899-12-29 06:00).
using TDateTime = double;

inline constexpr double MSecsPerDay = 86400000.0;

// False when the parts are no date of the calendar (years 1 to 9999).
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// False when the parts are no time of day.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time);
// A date plus a time of day, also before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// A value as its whole day and the milliseconds into it, rounded to the
// millisecond (a rounding that reaches midnight is the next day's start);
// none for NaN, infinity and values far beyond any calendar.
struct TDayAndMsec {
    double Day = 0;
    qint64 Msec = 0;
};
std::optional<TDayAndMsec> SplitDateTime(TDateTime value);

struct TDateTimeParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MSec = 0;
};
// False for values outside the years 1 to 9999 (and for NaN).
bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts);

// The current local date and time.
TDateTime Now();

// "YYYY-MM-DD HH:MM:SS.zzz", the form the database keeps. Values outside
// the calendar give an empty text.
QString DateTimeToIsoText(TDateTime value);
// Reads that form back; the time part, the seconds and the milliseconds
// may be missing, and a "T" may stand for the blank.
bool TryIsoTextToDateTime(const QString& text, TDateTime& value);

class QDate;
class QTime;

// The offset from UTC of local time (in seconds, as QDateTime gives it) for
// many values in a row. Asking the time zone costs a look at its file each
// time; this asks about once per day met. A day whose start and the next
// day's start have the same offset has it throughout; on a day the clocks
// change, each value is asked for.
class TLocalOffsets {
public:
    // Of a local date and time.
    int OfLocal(const TDateTimeParts& local);
    // The moment a local date and time (a wall clock that knows no zone,
    // such as the meter's) stands for, as the offset in force then; for a
    // time the clocks skipped, `local` moves on to the wall time of that
    // moment. Such a time is read with the offset before the change, as a
    // clock left unchanged would have shown it: 02:30 on the night Central
    // Europe springs from 02:00 to 03:00 is the moment of 03:30 summer
    // time, as QDateTime places it. A time the clocks show twice is the
    // first of the two, still summer time in the autumn. Every offset
    // given is one the zone really has at that moment.
    int Place(TDateTimeParts& local);
    // Of a moment.
    int OfUtc(qint64 secsSinceEpoch);

private:
    static int Ask(const QDate& day, const QTime& time);
    // Whether the day of `local` has one offset throughout (LastOffset).
    bool SteadyDay(const TDateTimeParts& local);
    int StartOf(const QDate& day);
    static constexpr int UnsteadyDay = 1 << 30;
    QHash<qint64, int> DayStarts; // by Julian day
    qint64 LastDay = -1;
    bool LastSteady = false;
    int LastOffset = 0;
    QHash<qint64, int> UtcDayStarts; // by day since the epoch
    qint64 LastUtcDay = std::numeric_limits<qint64>::min();
    int LastUtcOffset = 0;
};
