// The one rule for what a result may be: the bounds of a reading, the same
// amount in both units, and the readings the meter itself sends, which
// stay results.
#include "ResultRule.h"
#include "PersonStore.h"

#include <gtest/gtest.h>

namespace {

struct TReadingCase {
    const char* Name;
    std::optional<double> Value;
    const char* Unit;
    const char* Flag;
    // True for a reading as the meter sent it, false for one from a cell. The same 3.1 with LO
    // passes from the meter and is refused from a cell.
    bool FromMeterLine;
    TResultProblem Problem;
};

class ResultReadingTest : public testing::TestWithParam<TReadingCase> {};

TEST_P(ResultReadingTest, ReadingIsTakenOrRefused) {
    const TReadingCase& c = GetParam();
    const TResultReading reading{true, c.Value, QString::fromLatin1(c.Unit),
                                 QString::fromLatin1(c.Flag), c.FromMeterLine};
    EXPECT_EQ(ReadingProblem(reading), c.Problem);
    TResultFields fields;
    fields.Cholesterol = reading;
    // The same reading again as part of a whole result: the fields left at their defaults must add
    // no problem of their own.
    EXPECT_EQ(ResultProblem(fields, 0), c.Problem);
}

// The bound is 800 mg/dL, itself allowed. In the other unit it is 800 / 38.67, about 20.69 mmol/L,
// so 20.7 is just past it. Without a unit a number passes if it fits either one: 250 is too much
// as mmol/L but fits as mg/dL, while 801 fits neither. Zero is refused as a plain reading, yet
// beside HI it counts as no number and passes. Flags are known in lower case too, as "hi" shows.
INSTANTIATE_TEST_SUITE_P(
    Readings, ResultReadingTest,
    testing::Values(
        TReadingCase{"Plain", 5.2, "mmol/L", "", false, TResultProblem::None},
        TReadingCase{"BelowTheMetersLimitMmolPerL", 1.0, "mmol/L", "", true, TResultProblem::None},
        TReadingCase{"BelowTheMetersLimitMgPerDl", 39, "mg/dL", "", true, TResultProblem::None},
        TReadingCase{"FiftyMmolPerL", 50, "mmol/L", "", true, TResultProblem::OutOfRange},
        TReadingCase{"BoundMgPerDl", 800, "mg/dL", "", false, TResultProblem::None},
        TReadingCase{"PastBoundMgPerDl", 800.5, "mg/dL", "", false, TResultProblem::OutOfRange},
        TReadingCase{"BoundMmolPerL", 800 / 38.67, "mmol/L", "", false, TResultProblem::None},
        TReadingCase{"PastBoundMmolPerL", 20.7, "mmol/L", "", false, TResultProblem::OutOfRange},
        // A number without a unit may be either unit.
        TReadingCase{"UnitlessSmall", 5, "", "", true, TResultProblem::None},
        TReadingCase{"UnitlessLarge", 250, "", "", true, TResultProblem::None},
        TReadingCase{"UnitlessPastEither", 801, "", "", true, TResultProblem::OutOfRange},
        TReadingCase{"Zero", 0, "mmol/L", "", false, TResultProblem::OutOfRange},
        TReadingCase{"Negative", -1, "mg/dL", "", true, TResultProblem::OutOfRange},
        TReadingCase{"BelowLimit", 2.6, "mmol/L", "<", true, TResultProblem::None},
        TReadingCase{"NotAvailable", std::nullopt, "NA", "", true, TResultProblem::None},
        // HI and LO carry a number only as the meter sent it.
        TReadingCase{"MetersLowWithNumber", 3.1, "mmol/L", "LO", true, TResultProblem::None},
        TReadingCase{"CellsLowWithNumber", 3.1, "mmol/L", "LO", false,
                     TResultProblem::FlagWithNumber},
        TReadingCase{"CellsHighWithNumber", 12, "mg/dL", "hi", false,
                     TResultProblem::FlagWithNumber},
        TReadingCase{"CellsHighWithoutNumber", 0, "mg/dL", "HI", false, TResultProblem::None}),
    [](const testing::TestParamInfo<TReadingCase>& info) { return std::string(info.param.Name); });

TEST(ResultRuleTest, TimeFastingNoteAndDate) {
    // An empty time is no problem, since a result need not have one.
    EXPECT_EQ(TimeProblem(QString()), TResultProblem::None);
    EXPECT_EQ(TimeProblem(QStringLiteral("23:59:59")), TResultProblem::None);
    EXPECT_EQ(TimeProblem(QStringLiteral("8:05 PM")), TResultProblem::None);
    // The hour ends at 23 and the minute at 59, and with PM an hour of 13 is refused although
    // 13:00 alone would be a time.
    for (const char* bad : {"25:61", "24:00", "12:60", "13:00 PM", "noon"})
        EXPECT_EQ(TimeProblem(QString::fromLatin1(bad)), TResultProblem::BadTime) << bad;

    // Case and outer blanks do not matter and empty is allowed, but short forms such as y or 1 are
    // not taken for yes.
    for (const char* known : {"", "yes", " No "})
        EXPECT_EQ(FastingProblem(QString::fromLatin1(known)), TResultProblem::None) << known;
    for (const char* unknown : {"maybe", "1", "y"})
        EXPECT_EQ(FastingProblem(QString::fromLatin1(unknown)), TResultProblem::UnknownFasting)
            << unknown;

    // The note dialog's limit, counted as the dialog counts: an emoji is one.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x99\x82");
    // Each emoji is two UTF-16 units, so this string is twice NoteLimit by its size and must still
    // pass.
    EXPECT_EQ(NoteRuleProblem(emoji.repeated(NoteLimit)), TResultProblem::None);
    EXPECT_EQ(NoteRuleProblem(QString(NoteLimit + 1, u'x')), TResultProblem::LongNote);
    // NoteProblem gives a text where NoteRuleProblem gives a code; both have to draw the line at
    // the same length.
    EXPECT_TRUE(NoteProblem(emoji.repeated(NoteLimit)).isEmpty());
    EXPECT_FALSE(NoteProblem(QString(NoteLimit + 1, u'x')).isEmpty());

    // Tomorrow is still today somewhere; the day after is not.
    TDateTime today = 0;
    ASSERT_TRUE(TryEncodeDate(2024, 3, 4, today));
    // A TDateTime counts days, with the time as the fraction, so this is shortly before midnight.
    // Late tomorrow, at 1.99, still passes, while 2, the first moment of the day after, does not.
    const TDateTime now = today + 0.99;
    EXPECT_EQ(DateProblem(today - 400, now), TResultProblem::None);
    EXPECT_EQ(DateProblem(today + 1.99, now), TResultProblem::None);
    EXPECT_EQ(DateProblem(today + 2, now), TResultProblem::FutureDate);
    TResultFields fields;
    fields.Test = today + 2.5;
    fields.Note = QString(NoteLimit + 1, u'x');
    // One problem is reported at a time, the date before the note. With the date put right, the
    // note that was too long all along comes up.
    EXPECT_EQ(ResultProblem(fields, now), TResultProblem::FutureDate);
    fields.Test = today;
    EXPECT_EQ(ResultProblem(fields, now), TResultProblem::LongNote);
}

} // namespace
