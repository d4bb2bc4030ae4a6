/*
 * Checks that a day count held as a floating-point number turns into database text and back, that
 * a date and a time compose into one such number, and that the UTC offsets worked out for local
 * times and for moments match Qt's own. The text tests go through fixed cases, most of them in
 * both directions. The offset test compares with QDateTime, so the process's time zone has to be
 * set before either side is asked.
 */
#include "DateTimeValue.h"
#include "ScopedTimeZone.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

struct TIsoCase {
    double Value;
    const char* Text;
};

TEST(DateTimeValueTest, WritesAndReadsTheDatabaseForm) {
    // Day 0 is 1899-12-30. For 14:05 the fraction is (14 * 60 + 5) / 1440. Below zero the whole
    // part counts days back while the fraction still runs forward from midnight: -1.25 is day -1,
    // 1899-12-29, plus a quarter day, 06:00.
    const TIsoCase cases[] = {
        {0.0, "1899-12-30 00:00:00.000"},
        {2.0, "1900-01-01 00:00:00.000"},
        {73051.0, "2100-01-01 00:00:00.000"},
        {41401.0 + (14 * 60 + 5) / 1440.0, "2013-05-07 14:05:00.000"},
        {-1.25, "1899-12-29 06:00:00.000"},
        {-693593.0, "0001-01-01 00:00:00.000"},
        {2958465.0 + 86399999.0 / MSecsPerDay, "9999-12-31 23:59:59.999"},
    };
    for (const TIsoCase& c : cases) {
        EXPECT_EQ(DateTimeToIsoText(c.Value), QString::fromLatin1(c.Text)) << c.Text;
        // Starts far from the expected values, so a reader that reports success without storing a
        // result fails the comparison below.
        TDateTime back = -1e9;
        ASSERT_TRUE(TryIsoTextToDateTime(QString::fromLatin1(c.Text), back)) << c.Text;
        // The text carries whole milliseconds, so a round trip may move a value by up to half of
        // one.
        EXPECT_NEAR(back, c.Value, 0.5 / MSecsPerDay) << c.Text;
    }
}

TEST(DateTimeValueTest, ATimeThatRoundsToMidnightMovesToTheNextDay) {
    // A tenth of a millisecond before midnight rounds up to a full day. The carry has to reach the
    // date, or the text would name hour 24 of 1899-12-30.
    EXPECT_EQ(DateTimeToIsoText(1.0 - 0.1 / MSecsPerDay),
              QStringLiteral("1899-12-31 00:00:00.000"));
}

TEST(DateTimeValueTest, RejectsWhatIsNoDate) {
    for (const char* text : {"", "2013-02-30", "2013-13-01", "0000-01-01 00:00:00",
                             "2013-05-07 24:00", "2013-05-07 12:60", "07/05/2013", "2013-05-07x"}) {
        TDateTime v = 0;
        EXPECT_FALSE(TryIsoTextToDateTime(QString::fromLatin1(text), v)) << text;
    }
    // A value outside the range of years, or not a number, gives empty text rather than an
    // exception.
    EXPECT_TRUE(DateTimeToIsoText(1e12).isEmpty());
    EXPECT_TRUE(DateTimeToIsoText(std::nan("")).isEmpty());
}

TEST(DateTimeValueTest, ComposesBeforeTheZeroDayToo) {
    TDateTime date = 0;
    TDateTime time = 0;
    ASSERT_TRUE(TryEncodeDate(1899, 12, 29, date));
    ASSERT_TRUE(TryEncodeTime(6, 0, 0, 0, time));
    // The date is -1 and the time 0.25, and the result has to be -1.25. Plain addition would give
    // -0.75, which reads as 18:00 on 1899-12-30.
    EXPECT_EQ(DateTimeToIsoText(ComposeDateTime(date, time)),
              QStringLiteral("1899-12-29 06:00:00.000"));
    ASSERT_TRUE(TryEncodeDate(2013, 5, 7, date));
    EXPECT_EQ(DateTimeToIsoText(ComposeDateTime(date, time)),
              QStringLiteral("2013-05-07 06:00:00.000"));
}

} // namespace

namespace {

// The offsets are asked of the zone about once a day; each must still be
// the one QDateTime gives for that value: on ordinary days, in the hour
// the clocks skip and the one they repeat, for half-hour changes, before
// 1970, and for moments as well as for local times.
TEST(LocalOffsetsTest, AgreeWithQDateTimeOnDaysTheClocksChange) {
    for (const char* zone : {"America/New_York", "Australia/Lord_Howe", "Europe/Berlin"}) {
        const TScopedTimeZone local(zone);
        for (const int year : {1965, 2024}) {
            TLocalOffsets offsets;
            const QDate first(year, 1, 1);
            const auto startOffset = [](const QDate& day) {
                return QDateTime(day, QTime(0, 0)).offsetFromUtc();
            };
            // Every 433 minutes of the year, and every 10 minutes of a day
            // whose start and end differ and of the day before (whose UTC
            // hours hold the change east of Greenwich).
            for (QDate day = first; day.year() == year; day = day.addDays(1)) {
                const bool changes = startOffset(day) != startOffset(day.addDays(1)) ||
                                     startOffset(day.addDays(1)) != startOffset(day.addDays(2));
                // A day near a change gets 144 samples, an ordinary one three or four, which keeps
                // the year's run short.
                const int step = changes ? 10 : 433;
                // Shifts the first sample from day to day so that ordinary days are not probed at
                // the same times: day 0 starts at minute 0, day 1 at 1440 % 433 = 141, day 2 at
                // 282.
                const int startMinute =
                    changes ? 0 : static_cast<int>(first.daysTo(day)) * 1440 % 433;
                for (int minute = startMinute; minute < 1440; minute += step) {
                    const QTime time(minute / 60, minute % 60);
                    TDateTimeParts p;
                    p.Year = day.year();
                    p.Month = day.month();
                    p.Day = day.day();
                    p.Hour = time.hour();
                    p.Minute = time.minute();
                    ASSERT_EQ(offsets.OfLocal(p), QDateTime(day, time).offsetFromUtc())
                        << zone << " " << qPrintable(day.toString(Qt::ISODate)) << " "
                        << qPrintable(time.toString());
                    // The same calendar fields are now read as UTC, which gives the moment for the
                    // second question.
                    const qint64 moment = QDateTime(day, time, QTimeZone::utc()).toSecsSinceEpoch();
                    ASSERT_EQ(offsets.OfUtc(moment),
                              QDateTime::fromSecsSinceEpoch(moment, QTimeZone::utc())
                                  .toLocalTime()
                                  .offsetFromUtc())
                        << zone << " UTC " << qPrintable(day.toString(Qt::ISODate)) << " "
                        << qPrintable(time.toString());
                }
            }
        }
    }
}

} // namespace
