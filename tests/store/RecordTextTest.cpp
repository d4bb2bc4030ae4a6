/*
 * Tests the functions that take a meter's text apart: cutting off labels, splitting a reading into
 * flag, number and unit, and reading dates, times and numbers. The tests run tables of inputs,
 * where a null or NaN expectation means that the text must be refused. FormatSettings steers the
 * time and regional number functions but must not affect how a reading is split, so the fixture
 * sets it before a test and restores it afterwards.
 */
#include "FormatSettings.h"
#include "RecordImport.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using namespace RecordText;

// Every test here may change the process-wide formats; each starts from
// the ones the data module sets and restores what it found.
class RecordTextTest : public testing::Test {
protected:
    void SetUp() override {
        // The whole structure is copied, because one test swaps all of it for a locale's formats.
        Saved = FormatSettings;
        FormatSettings.DecimalSeparator = u'.';
        FormatSettings.TimeSeparator = u':';
        FormatSettings.TimeAMString = QStringLiteral("AM");
        FormatSettings.TimePMString = QStringLiteral("PM");
    }
    void TearDown() override { FormatSettings = Saved; }
    TFormatSettings Saved;
};

// The label is matched with its case and cut at its first place, so a second "SN:" stays in the
// value. The rest is trimmed of blanks and control characters such as \x03, but text without the
// label comes back untouched.
TEST_F(RecordTextTest, ValueAfter) {
    const struct {
        const char* Text;
        const char* Label;
        const char* Expected;
    } cases[] = {
        {"Meter Type: TELVO", "Meter Type:", "TELVO"},
        {"Meter Type:\tTELVO \x03", "Meter Type:", "TELVO"},
        {" SN: A1 SN: B2", "SN:", "A1 SN: B2"},
        {"  TELVO without label ", "Meter Type:", "  TELVO without label "},
        {"SN:", "SN:", ""},
        {"sn: lower", "SN:", "sn: lower"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueAfter(QString::fromLatin1(c.Text), QString::fromLatin1(c.Label)),
                  QString::fromLatin1(c.Expected))
            << c.Text;
}

// Number stays text and is empty when no number follows the label, as with 5.2.1. Without the
// label the whole text comes back as Number, so a caller still has to check that it converts.
TEST_F(RecordTextTest, SplitReading) {
    const struct {
        const char* Text;
        const char* Flag;
        const char* Number;
    } cases[] = {
        {"Cholesterol: 5.2 mmol/L", "", "5.2"},
        {"Cholesterol: >10.3mmol/L", ">", "10.3"},
        {"Cholesterol: HI", "HI", ""},
        {"Cholesterol: HI mg/dL", "HI", ""},
        {"Cholesterol:    < 2.59 mmol/L", "<", "2.59"},
        {"Cholesterol:", "", ""},
        {"Cholesterol:    ", "", ""},
        {"Cholesterol: 5.2.1 mmol/L", "", ""},
        {"Cholesterol: 200 mg/dL", "", "200"},
        {"Cholesterol: .5", "", ".5"},
        {"No label 5.2", "", "No label 5.2"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const TReading r =
            SplitReading(QString::fromLatin1(c.Text), QStringLiteral("Cholesterol:"));
        EXPECT_EQ(r.Flag, QString::fromLatin1(c.Flag)) << c.Text;
        EXPECT_EQ(r.Number, QString::fromLatin1(c.Number)) << c.Text;
    }
}

// The meter writes "." whatever the computer's locale; a comma never
// makes a number.
TEST_F(RecordTextTest, SplitReadingReadsTheMeterNumberWithAPointInEveryLocale) {
    const char* const locales[] = {"C", "de_DE", "fr_FR", "en_US"};
    const struct {
        const char* Text;
        const char* Number;
    } readings[] = {
        {"Cholesterol: 5.2 mmol/L", "5.2"},  {"Cholesterol: >10.3mmol/L", "10.3"},
        {"Cholesterol: 200 mg/dL", "200"},   {"Cholesterol: 5,2 mmol/L", ""},
        {"Cholesterol: 1.000,5 mmol/L", ""},
    };
    for (const char* locale : locales) {
        FormatSettings = FormatSettingsOf(QLocale(QString::fromLatin1(locale)));
        for (const auto& r : readings)
            EXPECT_EQ(
                SplitReading(QString::fromLatin1(r.Text), QStringLiteral("Cholesterol:")).Number,
                QString::fromLatin1(r.Number))
                << locale << " " << r.Text;
    }
}

// The unit is what remains after the label and the number or two-letter flag. The blank after a
// number goes, the one after HI stays. HI is matched in either case but NA in capitals only, and
// NA is taken off once, so NANA leaves NA.
TEST_F(RecordTextTest, UnitOfReading) {
    const struct {
        const char* Text;
        const char* Unit;
    } cases[] = {
        {"Cholesterol: 5.2 mmol/L", "mmol/L"},
        {"Cholesterol: HI mg/dL", " mg/dL"},
        {"Cholesterol: hi mg/dL", " mg/dL"},
        {"Cholesterol: NA", ""},
        {"Cholesterol: LO", ""},
        {"Cholesterol: na mg/dL", "na mg/dL"},
        {"Cholesterol: NANA", "NA"},
        {"Cholesterol: 5.2", ""},
        {"Cholesterol:", ""},
        {"mmol/L", "mmol/L"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnitOfReading(QString::fromLatin1(c.Text)), QString::fromLatin1(c.Unit))
            << c.Text;
}

// In Perl-style patterns $ also matches just before a final newline; the inputs ending in \n make
// sure that a number ends at the true end of the text.
TEST_F(RecordTextTest, IsNumber) {
    for (const char* yes : {"2013", "05", "  7", "-1", "+2", "1e03", "1.5", "2E+3", "20.3"})
        EXPECT_TRUE(IsNumber(QString::fromLatin1(yes))) << yes;
    // Digits on both sides of a point, and nothing at all after the number.
    for (const char* no :
         {"",    " ",   "5 ", "05a", "1,5", "0x10", "$10",  ".",     "e3",  "1e",
          "--1", "/05", "1.", ".5",  "7\n", " 7\n", "05\n", "1.5\n", "7\r", "7\n\n"})
        EXPECT_FALSE(IsNumber(QString::fromLatin1(no))) << no;
}

// The date is read by position: characters 1 to 4 are the year, 6 and 7 the month, 9 and 10 the
// day, and what follows is ignored. So 13-05-07 fails on the year part "13-0" and 2013-5-7xx on
// the month part "5-".
TEST_F(RecordTextTest, TestDate) {
    // The parts follow the rules of IsNumber: " 201" passes as the year 201, while "7." and ".7"
    // fail. The parts 1e03 and 20.3 pass too and both give 2010. The date must also exist, which
    // rules out 30 February and the year 0.
    const struct {
        const char* Text;
        const char* Expected; // nullptr: the record is dropped
    } cases[] = {
        {"2013-05-07", "2013-05-07"},
        {"2013/05/07", "2013-05-07"},
        {"2013-05-07 trailing", "2013-05-07"},
        {"1e03-05-07", "2010-05-07"},
        {"20.3-05-07", "2010-05-07"},
        {" 201-05-07", "0201-05-07"},
        {"2024-02-29", "2024-02-29"},
        {"13-05-07", nullptr},
        {"", nullptr},
        {"2013-13-07", nullptr},
        {"2013-02-30", nullptr},
        {"2013-00-07", nullptr},
        {"0000-05-07", nullptr},
        {"-201-05-07", nullptr},
        {"2013-5-7xx", nullptr},
        {"abcd-05-07", nullptr},
        {"2013-05-7\n", nullptr},
        {"2013-5\n-07", nullptr},
        {"201\n-05-07", nullptr},
        {"2013-05-7.", nullptr},
        {"2013-05-.7", nullptr},
        {"2013-5.-07", nullptr},
        {"2013-05-07\n", "2013-05-07"},
    };
    for (const auto& c : cases) {
        TDateTime date = -1;
        const bool accepted = ReadTestDate(QString::fromLatin1(c.Text), date);
        ASSERT_EQ(accepted, c.Expected != nullptr) << c.Text;
        if (accepted) {
            EXPECT_EQ(DateTimeToIsoText(date).left(10), QString::fromLatin1(c.Expected)) << c.Text;
        }
    }
}

// AM or PM may stand before or after the time, once and in either case, and then needs an hour
// from 1 to 12: 12:30 AM is 00:30 and 13:00 PM is refused. The part after the seconds counts
// milliseconds and is no decimal fraction, so 25 gives .025 and 1000 is out of range.
TEST_F(RecordTextTest, TimeOfDay) {
    const struct {
        const char* Text;
        const char* Expected; // "hh:mm:ss.zzz", nullptr: no time
    } cases[] = {
        {"14:05", "14:05:00.000"},
        {"14:05:30", "14:05:30.000"},
        {"14:05:30.250", "14:05:30.250"},
        {" 14 : 05 : 30 . 25 ", "14:05:30.025"},
        {"14", "14:00:00.000"},
        {"0:00", "00:00:00.000"},
        {"23:59:59.999", "23:59:59.999"},
        {"2:05 PM", "14:05:00.000"},
        {"2:05pm", "14:05:00.000"},
        {"PM 2:05", "14:05:00.000"},
        {"am 9:15", "09:15:00.000"},
        {"12:30 AM", "00:30:00.000"},
        {"12:30 PM", "12:30:00.000"},
        {"later", nullptr},
        {"", nullptr},
        {"24:00", nullptr},
        {"14:60", nullptr},
        {"14:05:60", nullptr},
        {"14:05:30.1000", nullptr},
        {"14:05:", nullptr},
        {"14.05", nullptr},
        {"13:00 PM", nullptr},
        {"0:30 AM", nullptr},
        {"AM 9:00 PM", nullptr},
        {"9:00 AM PM", nullptr},
        {"14:05 x", nullptr},
        {"000014:05", nullptr},
    };
    for (const auto& c : cases) {
        TDateTime time = -1;
        const bool isTime = TryReadTimeOfDay(QString::fromLatin1(c.Text), time);
        ASSERT_EQ(isTime, c.Expected != nullptr) << c.Text;
        if (isTime) {
            // The ISO text has the date and a blank in its first 11 characters, so mid(11) leaves
            // the time.
            EXPECT_EQ(DateTimeToIsoText(time).mid(11), QString::fromLatin1(c.Expected)) << c.Text;
        }
    }
}

// The marker is compared without regard to case, so 9:00 NACHM. is 21:00. Milliseconds follow
// DecimalSeparator: with a comma, ",5" is five milliseconds and ".5" is refused.
TEST_F(RecordTextTest, TimeOfDayKnowsTheTranslatedMarkersAndSeparators) {
    FormatSettings.TimePMString = QStringLiteral("nachm.");
    FormatSettings.DecimalSeparator = u',';
    TDateTime time = 0;
    ASSERT_TRUE(TryReadTimeOfDay(QStringLiteral("9:00 NACHM."), time));
    EXPECT_EQ(DateTimeToIsoText(time).mid(11), QStringLiteral("21:00:00.000"));
    ASSERT_TRUE(TryReadTimeOfDay(QStringLiteral("9:00:01,5"), time));
    EXPECT_EQ(DateTimeToIsoText(time).mid(11), QStringLiteral("09:00:01.005"));
    EXPECT_FALSE(TryReadTimeOfDay(QStringLiteral("9:00:01.5"), time));
    // The English markers always count.
    EXPECT_TRUE(TryReadTimeOfDay(QStringLiteral("9:00 PM"), time));
}

// Unlike IsNumber, this accepts blanks at both ends, "10." and ".5". Grouped thousands are refused
// even where the comma is the separator, and 1e999 is refused because it does not fit a double.
TEST_F(RecordTextTest, RegionalFloat) {
    const struct {
        QChar Separator;
        const char* Text;
        double Expected; // NaN: not a number
    } cases[] = {
        {u'.', "5.2", 5.2},    {u'.', " -1.5e2 ", -150}, {u'.', "10.", 10},
        {u'.', ".5", 0.5},     {u'.', "5,2", NAN},       {u'.', "", NAN},
        {u'.', ".", NAN},      {u'.', "1e999", NAN},     {u'.', "1.2.3", NAN},
        {u',', "5,2", 5.2},    {u',', "5.2", NAN},       {u',', "1.000,5", NAN},
        {u'.', "+5.25", 5.25}, {u',', "-0,125", -0.125}, {u'.', "2.5E-3", 0.0025},
        {u'.', "+-5", NAN},
    };
    for (const auto& c : cases) {
        FormatSettings.DecimalSeparator = c.Separator;
        double v = -1;
        const bool ok = TryReadRegionalFloat(QString::fromLatin1(c.Text), v);
        // NaN compares unequal even to itself, so isnan has to tell the refusals from the values.
        ASSERT_EQ(ok, !std::isnan(c.Expected)) << c.Text;
        if (ok) {
            EXPECT_DOUBLE_EQ(v, c.Expected) << c.Text;
        }
    }
}

} // namespace
