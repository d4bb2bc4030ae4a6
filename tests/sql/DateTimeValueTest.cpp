#include "DateTimeValue.h"

#include <gtest/gtest.h>

namespace {

struct TIsoCase {
    double Value;
    const char* Text;
};

TEST(DateTimeValueTest, WritesAndReadsTheDatabaseForm) {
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
        TDateTime back = -1e9;
        ASSERT_TRUE(TryIsoTextToDateTime(QString::fromLatin1(c.Text), back)) << c.Text;
        EXPECT_NEAR(back, c.Value, 0.5 / MSecsPerDay) << c.Text;
    }
}

TEST(DateTimeValueTest, ATimeThatRoundsToMidnightMovesToTheNextDay) {
    EXPECT_EQ(DateTimeToIsoText(1.0 - 0.1 / MSecsPerDay),
              QStringLiteral("1899-12-31 00:00:00.000"));
}

TEST(DateTimeValueTest, RejectsWhatIsNoDate) {
    for (const char* text : {"", "2013-02-30", "2013-13-01", "0000-01-01 00:00:00",
                             "2013-05-07 24:00", "2013-05-07 12:60", "07/05/2013", "2013-05-07x"}) {
        TDateTime v = 0;
        EXPECT_FALSE(TryIsoTextToDateTime(QString::fromLatin1(text), v)) << text;
    }
    EXPECT_TRUE(DateTimeToIsoText(1e12).isEmpty());
    EXPECT_TRUE(DateTimeToIsoText(std::nan("")).isEmpty());
}

TEST(DateTimeValueTest, ComposesBeforeTheZeroDayToo) {
    TDateTime date = 0;
    TDateTime time = 0;
    ASSERT_TRUE(TryEncodeDate(1899, 12, 29, date));
    ASSERT_TRUE(TryEncodeTime(6, 0, 0, 0, time));
    EXPECT_EQ(DateTimeToIsoText(ComposeDateTime(date, time)),
              QStringLiteral("1899-12-29 06:00:00.000"));
    ASSERT_TRUE(TryEncodeDate(2013, 5, 7, date));
    EXPECT_EQ(DateTimeToIsoText(ComposeDateTime(date, time)),
              QStringLiteral("2013-05-07 06:00:00.000"));
}

} // namespace
