/*
 * Checks the texts the result list shows for a reading, a control value and a date. The first
 * tests call the formatting functions directly with tables of inputs and expected texts, passing
 * the decimal separator in. The last one stores rows, opens them through the data module and reads
 * the calculated fields, where the separator comes from the global FormatSettings instead.
 */
#include "DisplayFields.h"
#include "DataModule.h"
#include "FormatSettings.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(DisplayFieldsTest, ReadingText) {
    // The flags HI and lo replace the whole text whatever the value and unit, matched without
    // regard to case or outer blanks but shown as stored, so "lo " keeps its blank. Any other flag
    // is trimmed and put before the number, as in "HIGH9.0". A value that is zero, negative or NaN
    // drops the number and leaves the unit.
    const struct {
        const char* Flag;
        double Value;
        const char* Unit;
        const char* Shown;
    } cases[] = {
        {"", 200, "mg/dL", "200.0mg/dL"},
        {"<", 2.59, "mmol/L", "<2.6mmol/L"},
        {"HI", 0, "", "HI"},
        {"lo ", 0, "mmol/L", "lo "},
        {"NA", 0, "", "NA"},
        {"", 0, "mmol/L", "mmol/L"},
        {"", 4.05, "mmol/L", "4.1mmol/L"},
        {"HI", 7.5, "mmol/L", "HI"},
        {"hi", 0, "mg/dL", "hi"},
        {" Hi ", 3, "x", " Hi "},
        {"", 199.95, "mg/dL", "200.0mg/dL"},
        {"", 3.04, " mmol/L ", "3.0mmol/L"},
        {" > ", 10.3, "\tmmol/L", ">10.3mmol/L"},
        {"", -2, "mmol/L", "mmol/L"},
        {"", NAN, "mmol/L", "mmol/L"},
        {"HIGH", 9, "", "HIGH9.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            ReadingText(QString::fromLatin1(c.Flag), c.Value, QString::fromLatin1(c.Unit), u'.'),
            QString::fromLatin1(c.Shown))
            << c.Flag << " " << c.Value << " " << c.Unit;
}

TEST(DisplayFieldsTest, OneDecimalRoundsToThousandthsFirst) {
    // The double nearest to 4.05 lies slightly below it, so rounding straight to one decimal would
    // give 4.0. Rounded to thousandths first it is 4.050, and the half then goes up to 4.1. Halves
    // go up and not to the even digit, so 0.25 gives 0.3.
    const struct {
        double Value;
        const char* Shown;
    } cases[] = {
        {4.05, "4.1"},
        {199.95, "200.0"},
        {3.04, "3.0"},
        {2.59, "2.6"},
        {0.05, "0.1"},
        {0.04, "0.0"},
        {0.0004, "0.0"},
        {2.45, "2.5"},
        {0.25, "0.3"},
        {12345.65, "12345.7"},
        {1234567.25, "1234567.3"},
        {5.2, "5.2"},
        {200, "200.0"},
        {9.999, "10.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OneDecimalText(c.Value, u'.'), QString::fromLatin1(c.Shown)) << c.Value;
    EXPECT_EQ(OneDecimalText(5.2, u','), QStringLiteral("5,2"));
}

// No meter reads these; one decimal of them would be noise, so they show as
// stored.
TEST(DisplayFieldsTest, ValuesNoMeterCanReadShowAsStored) {
    // The last two finite sizes bracket the limit: 9999999.94 still gets one decimal, 12345678.25
    // keeps both of its own. The separator applies to the stored form too, as 1,5e+20 shows.
    const struct {
        double Value;
        QChar Separator;
        const char* Shown;
    } cases[] = {
        {1e308, u'.', "1e+308mmol/L"},   {1e20, u'.', "1e+20mmol/L"},
        {1.5e20, u',', "1,5e+20mmol/L"}, {12345678.25, u'.', "12345678.25mmol/L"},
        {INFINITY, u'.', "infmmol/L"},   {9999999.94, u'.', "9999999.9mmol/L"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadingText(QString(), c.Value, QStringLiteral("mmol/L"), c.Separator),
                  QString::fromLatin1(c.Shown))
            << c.Value;
}

TEST(DisplayFieldsTest, DateText) {
    // Day 0 is 1899-12-30 and the fraction is the time of day. It is cut off towards zero, so
    // -1.25 means day -1, 1899-12-29, where rounding down would give the 28th. Day -693593 is the
    // first day of year 1, and a number beyond the calendar gives an empty text.
    EXPECT_EQ(DateText(0), QStringLiteral("1899-12-30"));
    EXPECT_EQ(DateText(41401.999), QStringLiteral("2013-05-07"));
    EXPECT_EQ(DateText(-1.25), QStringLiteral("1899-12-29"));
    EXPECT_EQ(DateText(-693593), QStringLiteral("0001-01-01"));
    EXPECT_EQ(DateText(1e9), QString());
}

// The fields as the list sees them, through the result query itself.
TEST(DisplayFieldsListTest, EveryRowGetsItsFourFields) {
    // There is no fixture here to restore the formats that the TDM and this test change, so the
    // copy is put back in the last line.
    const TFormatSettings saved = FormatSettings;
    TStoreFolder folder;
    folder.Modify({QStringLiteral("INSERT INTO Result_Log (fPatientID) VALUES (-1000)"),
                   QStringLiteral("INSERT INTO Result_Log (fPatientID, fTELVO_v, fTELVO_Unit, "
                                  "fControl_Flag, fControl_v, fDate) VALUES (-1000, 5.2, "
                                  "'mmol/L', 'hi', 3, '2013-05-07 14:05:00.000')"),
                   QStringLiteral("INSERT INTO Result_Log (fPatientID, fTELVO_v, fDate) "
                                  "VALUES (-1000, 'x', 'not a date')")});
    TScriptedDialogService dialogs;
    TDM dm;
    // Set after the query was opened, and row 1 must still show 5,2mmol/L: the text follows the
    // separator in force now, not the one at opening.
    FormatSettings.DecimalSeparator = u',';
    TResultSet& list = dm.qryCheckDataEntry;
    // Sorting by FID makes the row numbers below follow the order of the inserts.
    list.SetSort(QStringLiteral("FID"));
    ASSERT_EQ(list.RecordCount(), 3);
    auto shown = [&](int row, const char* field) {
        return list.FieldAt(row, QString::fromLatin1(field)).AsString();
    };
    // Row 0 was given nothing but a patient number. Its reading and control texts stay empty,
    // while its date shows as day 0 and not as an empty text.
    EXPECT_EQ(shown(0, "fTELVO_Cal"), QString());
    EXPECT_EQ(shown(0, "fControl_Cal"), QString());
    EXPECT_EQ(shown(0, "fDate_Cal"), QStringLiteral("1899-12-30"));
    EXPECT_EQ(shown(1, "fTELVO_Cal"), QStringLiteral("5,2mmol/L"));
    // The stored control value 3 is not shown, because the flag 'hi' replaces it.
    EXPECT_EQ(shown(1, "fControl_Cal"), QStringLiteral("hi"));
    EXPECT_EQ(shown(1, "fDate_Cal"), QStringLiteral("2013-05-07"));
    // Stored values that are no number or no date show nothing, and break
    // nothing.
    EXPECT_EQ(shown(2, "fTELVO_Cal"), QString());
    EXPECT_EQ(shown(2, "fDate_Cal"), QString());
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(shown(row, "fDateFmt_Cal"), QStringLiteral("Y-M-D"));
    FormatSettings = saved;
}

} // namespace
