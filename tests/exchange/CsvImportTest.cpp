/*
 * Feeds CSV text held in memory to TCsvImportReader and TCsvRecords and checks the rows, problems
 * and line numbers that come back. The import tests go through ReadAll, which reads the header
 * before it asks for rows; the record tests sit one step lower, where text is just split into
 * fields. A bad row is still returned, with its problem set, so the tests count rows as well as
 * look inside them. The last test compares download moments with QDateTime in a fixed time zone.
 */
#include "CsvImport.h"
#include "CsvRecords.h"
#include "ScopedTimeZone.h"

#include <QBuffer>
#include <QDateTime>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Reads the header first, since its answer decides whether rows are asked for: when the file has a
// problem the result is empty and separator stays as the caller set it. fileProblem is written in
// both cases, so a caller can tell a file without rows (None) from a refused one.
std::vector<TImportRow> ReadAll(const QByteArray& bytes, TFileProblem* fileProblem = nullptr,
                                char* separator = nullptr) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    TCsvImportReader reader(in);
    const TFileProblem problem = reader.ReadHeader();
    if (fileProblem)
        *fileProblem = problem;
    std::vector<TImportRow> rows;
    if (problem != TFileProblem::None)
        return rows;
    TImportRow row;
    while (reader.Next(row))
        rows.push_back(row);
    if (separator)
        *separator = reader.Separator();
    return rows;
}

std::vector<TCsvRecords::TRecord> Records(const QByteArray& bytes) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    TCsvRecords records(in);
    records.DetectSeparator();
    std::vector<TCsvRecords::TRecord> all;
    TCsvRecords::TRecord r;
    while (records.Next(r))
        all.push_back(r);
    return all;
}

const QByteArray Header = "date,time,cholesterol,cholesterol_unit,cholesterol_flag,control,"
                          "control_unit,control_flag,meter_type,serial_number,downloaded,"
                          "fasting,note\r\n";

// A row whose note is `length` characters long.
const std::string NoteRow(int length) {
    return "2024-03-04,08:30,5.2,mmol/L,,,,,,,,," +
           std::string(static_cast<std::size_t>(length), 'x');
}
// These stand on either side of the limit: 200 characters are accepted and 201 give LongNote.
// TRowCase keeps just the pointer from c_str(), so the strings must live at namespace scope; a
// temporary would leave that pointer dangling.
const std::string LongestNoteRow = NoteRow(200);
const std::string TooLongNoteRow = NoteRow(201);

// One row to read and what must come of it. The last two members are compared just for an accepted
// row, so refused cases leave them empty.
struct TRowCase {
    const char* Name;
    const char* Line; // after the program's own header
    TRowProblem Problem;
    // The line rebuilt from value, unit and flag: 5 with mmol/L must give 5.0, and 100 mg/dL
    // flagged < gives <100.
    const char* CholesterolLine;
    const char* StoredDate;
};

class CsvRowTest : public testing::TestWithParam<TRowCase> {};

// Expects exactly one row, refused or not, because a refusal is reported on the row and does not
// drop it.
TEST_P(CsvRowTest, RowIsReadOrRefusedWithItsProblem) {
    const TRowCase& c = GetParam();
    const std::vector<TImportRow> rows = ReadAll(Header + c.Line + "\r\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Problem, c.Problem);
    EXPECT_EQ(rows[0].Line, 2);
    if (c.Problem == TRowProblem::None) {
        EXPECT_EQ(rows[0].Cholesterol.Line, QString::fromUtf8(c.CholesterolLine));
        EXPECT_EQ(DateTimeToIsoText(rows[0].Test), QString::fromLatin1(c.StoredDate));
    }
}

// The date cases turn on how many readings a date has: 13/04/2024 and 04/13/2024 have one,
// 04.04.2024 gives the same day either way, but 03/04/2024 could be 3 April or 4 March and is
// refused. The bound cases come in pairs: 800 mg/dL passes and 801 does not, 20.6 mmol/L passes
// and 20.7 does not. At about 38.67 mg/dL to the mmol/L, 20.6 is some 797 mg/dL and 20.7 some
// 800.5, so both pairs mark one limit and have to move together.
INSTANTIATE_TEST_SUITE_P(
    Rows, CsvRowTest,
    testing::Values(
        TRowCase{"Own", "2024-03-04,14:05,5.2,mmol/L,,0,,,TELVO-C1,TV1,", TRowProblem::None,
                 "Cholesterol: 5.2 mmol/L", "2024-03-04 14:05:00.000"},
        TRowCase{"WholeNumberKeepsTheMeterDecimal", "2024-03-04,14:05,5,mmol/L,,,,,,,",
                 TRowProblem::None, "Cholesterol: 5.0 mmol/L", "2024-03-04 14:05:00.000"},
        TRowCase{"High", "2024-03-04,14:05,0, mg/dL,HI,,,,,,", TRowProblem::None,
                 "Cholesterol: HI mg/dL", "2024-03-04 14:05:00.000"},
        TRowCase{"Below", "2024-03-04,,100,mg/dL,<,,,,,,", TRowProblem::None,
                 "Cholesterol: <100 mg/dL", "2024-03-04 00:00:00.000"},
        TRowCase{"NotAvailable", "2024-03-04,7:00 PM,0,,NA,,,,,,", TRowProblem::None,
                 "Cholesterol: NA", "2024-03-04 19:00:00.000"},
        TRowCase{"TimeInTheDateField", "2024-03-04 08:30,,5.2,mmol/L,,,,,,,", TRowProblem::None,
                 "Cholesterol: 5.2 mmol/L", "2024-03-04 08:30:00.000"},
        TRowCase{"DayFirstWhenTheDaySaysSo", "13/04/2024,08:30,5.2,mmol/L,,,,,,,",
                 TRowProblem::None, "Cholesterol: 5.2 mmol/L", "2024-04-13 08:30:00.000"},
        TRowCase{"MonthFirstWhenTheDaySaysSo", "04/13/2024,08:30,5.2,mmol/L,,,,,,,",
                 TRowProblem::None, "Cholesterol: 5.2 mmol/L", "2024-04-13 08:30:00.000"},
        TRowCase{"SameDayAndMonth", "04.04.2024,08:30,5.2,mmol/L,,,,,,,", TRowProblem::None,
                 "Cholesterol: 5.2 mmol/L", "2024-04-04 08:30:00.000"},
        TRowCase{"AmbiguousDate", "03/04/2024,08:30,5.2,mmol/L,,,,,,,", TRowProblem::AmbiguousDate,
                 "", ""},
        TRowCase{"TwoDigitYear", "03/04/24,08:30,5.2,mmol/L,,,,,,,", TRowProblem::AmbiguousDate, "",
                 ""},
        TRowCase{"NoSuchDay", "2024-02-30,08:30,5.2,mmol/L,,,,,,,", TRowProblem::BadDate, "", ""},
        TRowCase{"WordsForADate", "yesterday,08:30,5.2,mmol/L,,,,,,,", TRowProblem::BadDate, "",
                 ""},
        TRowCase{"NoDate", ",08:30,5.2,mmol/L,,,,,,,", TRowProblem::NoDate, "", ""},
        TRowCase{"NoValue", "2024-03-04,08:30,,,,,,,TELVO-C1,TV1,", TRowProblem::NoValue, "", ""},
        TRowCase{"UnitWithoutValue", "2024-03-04,08:30,,mmol/L,,,,,,,", TRowProblem::NoValue, "",
                 ""},
        TRowCase{"NotANumber", "2024-03-04,08:30,five,mmol/L,,,,,,,", TRowProblem::BadValue, "",
                 ""},
        TRowCase{"UnknownUnit", "2024-03-04,08:30,5.2,mmol/dL,,,,,,,", TRowProblem::UnknownUnit, "",
                 ""},
        TRowCase{"NumberWithoutUnit", "2024-03-04,08:30,5.2,,,,,,,,", TRowProblem::UnknownUnit, "",
                 ""},
        TRowCase{"UnknownFlag", "2024-03-04,08:30,5.2,mmol/L,ERR,,,,,,", TRowProblem::UnknownFlag,
                 "", ""},
        TRowCase{"BeyondAnyMeter", "2024-03-04,08:30,2500,mg/dL,,,,,,,", TRowProblem::OutOfRange,
                 "", ""},
        TRowCase{"Zero", "2024-03-04,08:30,0,mmol/L,,,,,,,", TRowProblem::OutOfRange, "", ""},
        TRowCase{"BadControl", "2024-03-04,08:30,5.2,mmol/L,,x,mmol/L,,,,", TRowProblem::BadValue,
                 "", ""},
        // What the result rule refuses, as the note dialog and the rest of
        // the program do: the same amount in both units, a time of day, a
        // number HI or LO would lose, a known fasting word, a note the
        // dialog takes, no date after tomorrow.
        TRowCase{"FiftyMmolPerL", "2024-03-04,08:30,50,mmol/L,,,,,,,", TRowProblem::OutOfRange, "",
                 ""},
        TRowCase{"PastTheBoundInMmolPerL", "2024-03-04,08:30,20.7,mmol/L,,,,,,,",
                 TRowProblem::OutOfRange, "", ""},
        TRowCase{"AtTheBoundInMmolPerL", "2024-03-04,08:30,20.6,mmol/L,,,,,,,", TRowProblem::None,
                 "Cholesterol: 20.6 mmol/L", "2024-03-04 08:30:00.000"},
        TRowCase{"PastTheBoundInMgPerDl", "2024-03-04,08:30,801,mg/dL,,,,,,,",
                 TRowProblem::OutOfRange, "", ""},
        TRowCase{"AtTheBoundInMgPerDl", "2024-03-04,08:30,800,mg/dL,,,,,,,", TRowProblem::None,
                 "Cholesterol: 800 mg/dL", "2024-03-04 08:30:00.000"},
        TRowCase{"ControlPastTheBound", "2024-03-04,08:30,5.2,mmol/L,,60,mmol/L,,,,",
                 TRowProblem::OutOfRange, "", ""},
        TRowCase{"NoTimeOfDay", "2024-03-04,25:61,5.2,mmol/L,,,,,,,", TRowProblem::BadTime, "", ""},
        TRowCase{"WordsForATime", "2024-03-04,noon,5.2,mmol/L,,,,,,,", TRowProblem::BadTime, "",
                 ""},
        TRowCase{"NoTimeInTheDateField", "2024-03-04 8:75,,5.2,mmol/L,,,,,,,", TRowProblem::BadTime,
                 "", ""},
        TRowCase{"HighWithANumber", "2024-03-04,08:30,12,mmol/L,HI,,,,,,",
                 TRowProblem::FlagWithNumber, "", ""},
        TRowCase{"LowWithANumber", "2024-03-04,08:30,1.5,mmol/L,lo,,,,,,",
                 TRowProblem::FlagWithNumber, "", ""},
        TRowCase{"ControlHighWithANumber", "2024-03-04,08:30,5.2,mmol/L,,14,mmol/L,HI,,,",
                 TRowProblem::FlagWithNumber, "", ""},
        TRowCase{"LowWithoutANumber", "2024-03-04,08:30,,mmol/L,LO,,,,,,", TRowProblem::None,
                 "Cholesterol: LO mmol/L", "2024-03-04 08:30:00.000"},
        TRowCase{"UnknownFastingWord", "2024-03-04,08:30,5.2,mmol/L,,,,,,,,maybe,",
                 TRowProblem::UnknownFasting, "", ""},
        TRowCase{"FastingWord", "2024-03-04,08:30,5.2,mmol/L,,,,,,,, YES ,", TRowProblem::None,
                 "Cholesterol: 5.2 mmol/L", "2024-03-04 08:30:00.000"},
        TRowCase{"LongestNote", LongestNoteRow.c_str(), TRowProblem::None,
                 "Cholesterol: 5.2 mmol/L", "2024-03-04 08:30:00.000"},
        TRowCase{"TooLongANote", TooLongNoteRow.c_str(), TRowProblem::LongNote, "", ""},
        TRowCase{"FarFuture", "2099-03-04,08:30,5.2,mmol/L,,,,,,,", TRowProblem::FutureDate, "",
                 ""}),
    [](const testing::TestParamInfo<TRowCase>& info) { return std::string(info.param.Name); });

// What a spreadsheet in a comma-decimal locale saves of the program's CSV:
// ";" between fields, decimal commas, the columns in its own order, a
// byte-order mark, CR LF; read as the program's own file reads.
TEST(CsvImportTest, SpreadsheetFormsReadAsTheOwnFile) {
    // The second result shows two ways to write a flagged reading: a 0 beside LO here, an empty
    // cell beside LO in the sheet. Its control of 0 without unit or flag must likewise read the
    // same as the sheet's empty control.
    const QByteArray own = Header + "2024-03-04,14:05,5.25,mmol/L,,4.9,mmol/L,,TELVO-C1,TV1,"
                                    "2024-03-05T09:00:00+01:00\r\n"
                                    "2024-03-06,15:00,0, mmol/L,LO,0,,,TELVO-C1,TV1,\r\n";
    // Columns are found by heading, whatever their case and order, and the unknown column extra is
    // passed over. With ; between fields, the commas in 4,9 and 5,25 need no quotes.
    const QByteArray sheet = "\xEF\xBB\xBF"
                             "Serial_Number;METER_TYPE;control_unit;control;cholesterol_unit;"
                             "cholesterol;date;time;cholesterol_flag;extra\r\n"
                             "TV1;TELVO-C1;mmol/L;4,9;mmol/L;5,25;2024-03-04;14:05;;x\r\n"
                             "TV1;TELVO-C1;;;mmol/L;;2024-03-06;15:00;LO;\r\n";
    char separator = 0;
    const std::vector<TImportRow> a = ReadAll(own);
    const std::vector<TImportRow> b = ReadAll(sheet, nullptr, &separator);
    EXPECT_EQ(separator, ';');
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(b[i].Problem, TRowProblem::None);
        EXPECT_EQ(a[i].Cholesterol.Line, b[i].Cholesterol.Line);
        EXPECT_EQ(a[i].Control.Line, b[i].Control.Line);
        EXPECT_EQ(a[i].Test, b[i].Test);
        EXPECT_EQ(a[i].MeterType, b[i].MeterType);
        EXPECT_EQ(a[i].SerialNumber, b[i].SerialNumber);
    }
    EXPECT_EQ(b[0].Control.Line, QStringLiteral("Control: 4.9 mmol/L"));
    EXPECT_DOUBLE_EQ(b[0].Cholesterol.Value.value_or(0), 5.25);
    // The sheet's cell has no space before the unit, so the reader itself has to put it there for
    // this LO reading.
    EXPECT_EQ(b[1].Cholesterol.Unit, QStringLiteral(" mmol/L")); // as a download stores "LO mmol/L"
    ASSERT_TRUE(a[0].Downloaded.has_value());
    EXPECT_FALSE(b[0].Downloaded.has_value());
}

// Files that are not what they seem: each gives a clear answer, never a
// crash or a silently wrong row.
TEST(CsvImportTest, BadFiles) {
    TFileProblem problem = TFileProblem::None;
    EXPECT_TRUE(ReadAll(QByteArray(), &problem).empty());
    EXPECT_EQ(problem, TFileProblem::Empty);
    EXPECT_TRUE(ReadAll("\xEF\xBB\xBF\r\n\r\n", &problem).empty());
    EXPECT_EQ(problem, TFileProblem::Empty);
    EXPECT_TRUE(ReadAll(Header, &problem).empty());
    EXPECT_EQ(problem, TFileProblem::None);
    ReadAll("when,cholesterol\r\n2024-01-01,5\r\n", &problem);
    EXPECT_EQ(problem, TFileProblem::NoDateColumn);
    ReadAll("date,weight\r\n2024-01-01,5\r\n", &problem);
    EXPECT_EQ(problem, TFileProblem::NoValueColumn);

    // A quote never closed swallows the rest of the file into one row.
    std::vector<TImportRow> rows =
        ReadAll(Header + "2024-03-04,14:05,5.2,mmol/L,,,,,\"open,x\r\n2024-03-05,1,2\r\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Problem, TRowProblem::UnclosedQuote);

    // NUL bytes, Latin-1 bytes, texts that look like formulas.
    const char withNul[] = "2024-03-04,14:05,5.2,mmol/L,,,,,TEL\0VO,TV1,\r\n";
    // The size is passed because a QByteArray made from the bare pointer would end at the NUL; the
    // 1 taken off is the literal's own terminator.
    rows = ReadAll(Header + QByteArray(withNul, sizeof withNul - 1) +
                   "2024-03-04,14:06,5.2,mmol/L,,,,,Messger\xE4t,'=HYPERLINK(\"x\"),\r\n"
                   "2024-03-04,14:07,5.2,mmol/L,,,,,=1+2,@SUM(A1),\r\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Problem, TRowProblem::NulByte);
    EXPECT_EQ(rows[1].Problem, TRowProblem::None);
    // The byte E4 followed by t is not valid UTF-8, so it has to be read as Latin-1, where it is
    // ä.
    EXPECT_EQ(rows[1].MeterType, QStringLiteral("Messgerät"));
    // The apostrophe in front of = is taken off. The quotes stay, since a quote in a field that
    // did not start with one is plain text.
    EXPECT_EQ(rows[1].SerialNumber, QStringLiteral("=HYPERLINK(\"x\")"));
    EXPECT_EQ(rows[2].MeterType, QStringLiteral("=1+2"));
    EXPECT_EQ(rows[2].SerialNumber, QStringLiteral("@SUM(A1)"));
}

// A line far longer than any row is refused as one row, and the rows after
// it are read as usual.
TEST(CsvImportTest, OverlongLineIsOneRefusedRow) {
    const QByteArray longLine =
        "2024-03-04,14:05,5.2,mmol/L,,,,,\"" + QByteArray(1024 * 1024, 'x') + "\",TV1,\r\n";
    const std::vector<TImportRow> rows =
        ReadAll(Header + longLine + "2024-03-05,14:05,5.2,mmol/L,,,,,TELVO-C1,TV1,\r\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Problem, TRowProblem::TooLong);
    // The refused row does not carry more text than one record may hold.
    EXPECT_LE(rows[0].MeterType.size(), TCsvRecords::MaxRecordBytes);
    EXPECT_EQ(rows[1].Problem, TRowProblem::None);
    EXPECT_EQ(rows[1].Line, 3);
}

// A file of a byte-order mark alone, or a mark and one record, read
// without the separator being looked for first.
TEST(CsvRecordsTest, AByteOrderMarkAloneIsNoRecord) {
    // The literal is split because a is a hexadecimal digit: in one piece, the last escape would
    // swallow it.
    for (const char* bytes : {"\xEF\xBB\xBF", "\xEF\xBB\xBF"
                                              "a;b"}) {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        TCsvRecords records(in);
        // Set by hand instead of detected, so that Next itself has to step over the mark.
        records.SetSeparator(';');
        TCsvRecords::TRecord r;
        std::vector<QByteArray> fields;
        while (records.Next(r))
            fields.insert(fields.end(), r.Fields.begin(), r.Fields.end());
        EXPECT_EQ(fields.size(), std::strlen(bytes) == 3 ? 0u : 2u);
    }
}

TEST(CsvRecordsTest, QuotesSeparatorsAndLineEnds) {
    const std::vector<TCsvRecords::TRecord> all =
        Records("a,\"b,\"\"c\"\"\",d\r\n\r\n\"multi\r\nline\",x\"y\rlast,\"\"\nend");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].Fields, (std::vector<QByteArray>{"a", "b,\"c\"", "d"}));
    EXPECT_EQ(all[0].Line, 1);
    // The break inside the quotes is kept as it came, and the quote in the middle of the second
    // field is literal.
    EXPECT_EQ(all[1].Fields, (std::vector<QByteArray>{"multi\r\nline", "x\"y"}));
    EXPECT_EQ(all[1].Line, 3);
    EXPECT_EQ(all[2].Fields, (std::vector<QByteArray>{"last", ""}));
    EXPECT_EQ(all[3].Fields, (std::vector<QByteArray>{"end"}));
    EXPECT_EQ(all[2].Line, 5);
    EXPECT_EQ(all[3].Line, 6);
    EXPECT_FALSE(all[3].UnclosedQuote);
}

} // namespace

namespace {

// The download moment in the form the program writes it is read without
// QDateTime; it must land on the same local time as QDateTime puts it,
// around the clock changes too, and every other form still goes through
// QDateTime.
TEST(CsvImportTest, DownloadMomentIsTheLocalTimeQDateTimeGives) {
    // Without a fixed zone the local times would depend on the machine that runs the test.
    const TScopedTimeZone local("America/New_York");
    // On 10 March 2024, 06:30 and 07:30 UTC are 01:30 and 03:30 in New York; on 3 November, 05:30
    // and 06:30 UTC are both 01:30. The last six leave the program's own form by a Z, a fraction,
    // the hour 24, a month 13, an offset of 15 hours or a space for the T.
    const char* const moments[] = {
        "2024-03-10T06:30:00+00:00", "2024-03-10T07:30:00+00:00",   "2024-11-03T05:30:00+00:00",
        "2024-11-03T06:30:00+00:00", "1965-07-01T12:00:00-05:00",   "2024-06-30T23:59:59+14:00",
        "2024-01-01T00:00:00-12:00", "2024-02-29T12:00:00+05:45",   "0001-01-01T10:00:00+01:00",
        "2024-03-04T14:05:00Z",      "2024-03-04T14:05:00.5+01:00", "2024-03-04T24:00:00+01:00",
        "2024-13-01T00:00:00+01:00", "2024-03-04T14:05:00+15:00",   "2024-03-04 14:05:00+01:00",
    };
    QByteArray csv = "date,cholesterol,cholesterol_unit,downloaded\r\n";
    for (const char* moment : moments)
        csv += QByteArray("2024-01-01,5.2,mmol/L,") + moment + "\r\n";
    const std::vector<TImportRow> rows = ReadAll(csv);
    ASSERT_EQ(rows.size(), std::size(moments));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QDateTime moment =
            QDateTime::fromString(QString::fromLatin1(moments[i]), Qt::ISODate).toLocalTime();
        // Keeps three outcomes apart: no value when QDateTime cannot read the text, 0 when the
        // local date or time cannot be encoded, and the composed moment otherwise.
        std::optional<TDateTime> expected;
        TDateTime date = 0;
        TDateTime time = 0;
        if (moment.isValid()) {
            expected = 0;
            if (TryEncodeDate(moment.date().year(), moment.date().month(), moment.date().day(),
                              date) &&
                TryEncodeTime(moment.time().hour(), moment.time().minute(), moment.time().second(),
                              moment.time().msec(), time))
                expected = ComposeDateTime(date, time);
        }
        EXPECT_EQ(rows[i].Downloaded, expected) << moments[i];
    }
}

} // namespace
