/*
 * Checks that ShownDecimal rounds and punctuates numbers as its tables expect, that
 * ReadShownNumber takes typed text back, and that a QLocale from ShownNumberLocale writes the same
 * digits. The results depend on the global FormatSettings, so the fixture saves it before each
 * test and restores it afterwards. Each test sets DecimalSeparator before it calls the functions.
 */
#include "ShownNumbers.h"
#include "FormatSettings.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

// The one formatter behind every number a person reads: the list's rounding
// and its separator, whatever the number of decimals.

namespace {

class ShownNumbers : public testing::Test {
protected:
    void SetUp() override { Old = FormatSettings; }
    void TearDown() override { FormatSettings = Old; }
    TFormatSettings Old;
};

// Rounding goes in two steps, to thousandths and then to the decimals asked for. 1.005 is stored
// slightly low, becomes 1.005 again at thousandths and so gives 1.01; 199.4994 becomes 199.499 and
// stays 199.
TEST_F(ShownNumbers, RoundLikeTheListWithItsSeparator) {
    struct TCase {
        double Value;
        int Decimals;
        const char* Dot;
    } cases[] = {
        {5.2, 1, "5.2"},
        {4.05, 1, "4.1"},     // just below 4.05 in binary: thousandths first
        {199.95, 1, "200.0"}, // carries into the whole part
        {0.04, 1, "0.0"},
        {-0.04, 1, "0.0"}, // no "-0.0"
        {-2.25, 1, "-2.3"},
        {200.5, 0, "201"}, // half away from zero
        {-200.5, 0, "-201"},
        {199.4994, 0, "199"},
        {199.4995, 0, "200"}, // 199.500 first, then half away
        {1.005, 2, "1.01"},
        {0.05, 2, "0.05"},
        {1234.5678, 3, "1234.568"},
        {1234567.0, 0, "1234567"}, // no thousands separator
        {5.25, 7, "5.250"},        // at most thousandths
        {1e13, 1, "1e+13"},        // past rounding: as stored
    };
    // The expected texts are written with a point, which is swapped for the separator under test,
    // so one table serves both.
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
        FormatSettings.DecimalSeparator = separator;
        for (const TCase& c : cases)
            EXPECT_EQ(ShownDecimal(c.Value, c.Decimals),
                      QString::fromLatin1(c.Dot).replace(u'.', separator))
                << c.Value << " with " << c.Decimals;
    }
    EXPECT_EQ(ShownDecimal(std::numeric_limits<double>::infinity(), 1), QStringLiteral("inf"));
}

// Either mark is read as the decimal one, but just one mark may occur: "1.000,5" is refused rather
// than read with a thousands separator.
TEST_F(ShownNumbers, ReadWhatTheyShowAndTheOtherKeyboardMark) {
    struct TCase {
        const char* Text;
        QChar Separator;
        bool Ok;
        double Value;
    } cases[] = {
        {"4,5", u',', true, 4.5},  {"4.5", u',', true, 4.5},    {" 4,5 ", u'.', true, 4.5},
        {"4.5", u'.', true, 4.5},  {"5", u',', true, 5},        {"4,5,1", u',', false, 0},
        {"4.5.1", u'.', false, 0}, {"", u',', false, 0},        {"abc", u',', false, 0},
        {"1e999", u'.', false, 0}, {"1.000,5", u',', false, 0},
    };
    for (const TCase& c : cases) {
        FormatSettings.DecimalSeparator = c.Separator;
        double value = 0;
        EXPECT_EQ(ReadShownNumber(QString::fromLatin1(c.Text), value), c.Ok) << c.Text;
        // Value is only a filler in the refused rows, so it is compared for accepted text alone.
        if (c.Ok)
            EXPECT_EQ(value, c.Value) << c.Text;
    }
}

TEST_F(ShownNumbers, TheWidgetsLocaleWritesTheSameNumbers) {
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
        FormatSettings.DecimalSeparator = separator;
        const QLocale locale = ShownNumberLocale();
        // Four whole digits would reveal a group separator in the locale.
        EXPECT_EQ(locale.toString(1234.5, 'f', 1), ShownDecimal(1234.5, 1))
            << locale.name().toStdString();
        // Some locales write a minus sign other than the ASCII hyphen, which this literal would
        // catch.
        EXPECT_EQ(locale.toString(-7.0, 'f', 0), QStringLiteral("-7"));
    }
}

} // namespace
