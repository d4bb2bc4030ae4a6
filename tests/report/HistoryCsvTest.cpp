/*
 * Tests the CSV export of the history, as a file and as bytes. One set of awkward records,
 * TrickyHistory, is written under two locales, read back by a Python script and compared with
 * TrickyRows; the same records then serve to check encoding and line ends. The other tests take
 * one rule each: quoting and the guard against formulas, time offsets, an empty history, exact
 * numbers, long texts and readings without a number. The offsets depend on the process's time
 * zone, so the tests that compare them set it first.
 */
#include "HistoryCsv.h"
#include "FormatSettings.h"
#include "ReportFixture.h"
#include "ScopedTimeZone.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Central European time for the "downloaded" offsets: +01:00 in winter,
// +02:00 in summer.
constexpr char CentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// The fixture history: every kind of text a CSV reader trips over, listed
// out of order.
std::vector<THistoryRecord> TrickyHistory() {
    // The test moment, not the place in the list, decides where a record's row goes. The download
    // moments fall in winter for +01:00, and once in July for +02:00.
    THistoryRecord plain = Result(1, At(2025, 3, 1, 8, 5), 5.2);
    plain.Downloaded = At(2026, 12, 16, 9, 15, 2);
    plain.Person = QStringLiteral("Anna Schmidt");
    // Fasting is written as "yes" and NotFasting as "no"; the records that set neither leave the
    // cell empty.
    plain.Meal = TMealRelation::Fasting;
    plain.Note = QStringLiteral("nüchtern, 12 h 🙂");

    THistoryRecord quotes = Result(2, At(2025, 3, 2, 9, 0), 200);
    quotes.CholesterolUnit = UnitMgPerDl;
    quotes.CholesterolFlag = QStringLiteral("<");
    // Holds both a quote and a comma: the field has to be quoted and its own quotes doubled, or
    // the columns after it shift.
    quotes.MeterType = QStringLiteral("Meter \"Pro\", v2");
    quotes.SerialNumber = QStringLiteral("SN,42");
    // Control has its own unit, mmol/L, beside a cholesterol in mg/dL, so a mix-up of the two unit
    // columns would show.
    quotes.Control = 4.85;
    quotes.ControlUnit = UnitMmolPerL;
    quotes.Downloaded = At(2026, 7, 1, 12, 0, 0);
    quotes.Person = QStringLiteral("=Bob \"B\"");
    quotes.Meal = TMealRelation::NotFasting;
    quotes.Note = QStringLiteral("after lunch\nsecond line");

    THistoryRecord unicode = Result(3, At(2024, 11, 30, 20, 5), 4.05);
    // The stored text is written as it stands, not turned into 20:05; the row is still sorted by
    // the test moment.
    unicode.TimeText = QStringLiteral("8:05 PM");
    unicode.MeterType = QStringLiteral("Cholestérol-Messgerät Ω");
    unicode.SerialNumber = QStringLiteral("№7 日本");
    unicode.Downloaded = At(2026, 12, 16, 9, 15, 2);

    // Four texts here begin with =, +, - or @, and the flag "=1,2" also needs quotes. Each has to
    // come back with an apostrophe in front, while the number 199.95 stays bare.
    THistoryRecord formulas = Result(4, At(2025, 3, 3, 10, 0), 199.95);
    formulas.CholesterolUnit = UnitMgPerDl;
    formulas.TimeText = QStringLiteral("-2");
    formulas.MeterType = QStringLiteral("+1");
    formulas.SerialNumber = QStringLiteral("=HYPERLINK(\"http://x\",\"y\")");
    formulas.CholesterolFlag = QStringLiteral("@SUM(A1)");
    formulas.ControlFlag = QStringLiteral("=1,2");
    formulas.Downloaded = At(2026, 12, 16, 9, 15, 2);

    // A stored 0 with the unit NA is no reading: the number cell stays empty and the unit and flag
    // still say NA.
    THistoryRecord empty = Result(5, At(2025, 3, 4, 11, 0), 0);
    empty.CholesterolUnit = QStringLiteral("NA");
    empty.CholesterolFlag = QStringLiteral("NA");
    empty.Control = -1.5; // a damaged row: no cholesterol is negative
    empty.ControlUnit = UnitMmolPerL;
    empty.MeterType.clear();
    empty.SerialNumber.clear();
    // Without a time text the time cell stays empty; it is not filled from the test moment, 11:00.
    empty.TimeText.clear();
    empty.Downloaded = At(2026, 12, 16, 9, 15, 2);

    // Shares its test moment with `empty`, and its line break is CR LF, which has to survive
    // inside the quotes.
    THistoryRecord lineBreak = Result(6, At(2025, 3, 4, 11, 0), 6.25);
    lineBreak.MeterType = QStringLiteral("line one\r\nline two");
    lineBreak.Cholesterol = std::nullopt; // nothing stored, a unit all the same
    lineBreak.Downloaded = At(2026, 12, 16, 9, 15, 2);

    // lineBreak stands before empty, yet TrickyRows expects empty first: a stable sort by test
    // moment alone would leave them the wrong way round.
    return {formulas, lineBreak, empty, quotes, plain, unicode};
}

// What the reader should return: the header, then the rows by test moment, with the guarding
// apostrophes still in place. The cholesterol_line column does not follow the number and unit
// fields: the last row has no number but keeps "Cholesterol: 6.25 mmol/L".
const QList<QStringList> TrickyRows{
    {"date", "time", "cholesterol", "cholesterol_unit", "cholesterol_flag", "control",
     "control_unit", "control_flag", "meter_type", "serial_number", "downloaded", "person",
     "fasting", "note", "cholesterol_line", "control_line"},
    {"2024-11-30", "8:05 PM", "4.05", "mmol/L", "", "", "", "", "Cholestérol-Messgerät Ω",
     "№7 日本", "2026-12-16T09:15:02+01:00", "", "", "", "Cholesterol: 4.05 mmol/L", ""},
    {"2025-03-01", "08:05", "5.2", "mmol/L", "", "", "", "", "TELVO-C1", "TV20240117",
     "2026-12-16T09:15:02+01:00", "Anna Schmidt", "yes", "nüchtern, 12 h 🙂",
     "Cholesterol: 5.2 mmol/L", ""},
    {"2025-03-02", "09:00", "200", "mg/dL", "<", "4.85", "mmol/L", "", "Meter \"Pro\", v2", "SN,42",
     "2026-07-01T12:00:00+02:00", "'=Bob \"B\"", "no", "after lunch\nsecond line",
     "Cholesterol: 200 mmol/L", ""},
    {"2025-03-03", "'-2", "199.95", "mg/dL", "'@SUM(A1)", "", "", "'=1,2", "'+1",
     "'=HYPERLINK(\"http://x\",\"y\")", "2026-12-16T09:15:02+01:00", "", "", "",
     "Cholesterol: 199.95 mmol/L", ""},
    // Same test moment: the history's own order decides.
    {"2025-03-04", "", "", "NA", "NA", "", "mmol/L", "", "", "", "2026-12-16T09:15:02+01:00", "",
     "", "", "Cholesterol: 0 mmol/L", ""},
    {"2025-03-04", "11:00", "", "mmol/L", "", "", "", "", "line one\r\nline two", "TV20240117",
     "2026-12-16T09:15:02+01:00", "", "", "", "Cholesterol: 6.25 mmol/L", ""},
};

// The script prints the rows as a JSON array of arrays of strings; a field of another JSON type
// would turn into an empty text here. If the output is not JSON, no rows come back and the
// caller's size check fails.
QList<QStringList> ReadWithPython(const QString& file) {
    const TRun run =
        RunProgram(QStringLiteral(TELVO_PYTHON3), {QStringLiteral(TELVO_CSV_READER), file});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(run.Out).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

struct TLocaleCase {
    const char* Name;
    QLocale Locale;
    QChar Decimal;
    QChar Thousands;
};

// Sets both places a number format could come from, the global FormatSettings and Qt's default
// locale. A writer using either would put 4,05 for 4.05 under the German case, and the comma would
// split the cell.
class HistoryCsvLocaleTest : public testing::TestWithParam<TLocaleCase> {
protected:
    void SetUp() override {
        // Has to be saved before the two separators change, since FormatSettings is shared by the
        // whole process.
        OldFormats = FormatSettings;
        FormatSettings.DecimalSeparator = GetParam().Decimal;
        FormatSettings.ThousandSeparator = GetParam().Thousands;
        QLocale::setDefault(GetParam().Locale);
    }
    void TearDown() override {
        FormatSettings = OldFormats;
        QLocale::setDefault(QLocale::c());
    }
    TFormatSettings OldFormats;
};

} // namespace

TEST_P(HistoryCsvLocaleTest, PythonReadsBackEveryFieldAsStored) {
    // Has to live until the file is written, because the offsets in the downloaded column come
    // from the local zone.
    TScopedTimeZone zone(CentralEurope);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.csv"));
    const TSaveResult result = HistoryCsv::WriteCsv(file, TrickyHistory());
    ASSERT_TRUE(result.Ok()) << result.Detail.toStdString();

    const QList<QStringList> rows = ReadWithPython(file);
    // The loop reads both lists by the same index, so a differing row count has to stop the test
    // here.
    ASSERT_EQ(rows.size(), TrickyRows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], TrickyRows[i]) << "line " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, HistoryCsvLocaleTest,
    testing::Values(TLocaleCase{"C", QLocale::c(), u'.', u','},
                    TLocaleCase{"German", QLocale(QLocale::German, QLocale::Germany), u',', u'.'}),
    [](const testing::TestParamInfo<TLocaleCase>& info) { return std::string(info.param.Name); });

// Checks the raw bytes, as a CSV reader would accept other line ends too and hide the difference.
TEST(HistoryCsvTest, BytesAreUtf8WithoutMarkAndCrLfLineEnds) {
    TScopedTimeZone zone(CentralEurope);
    const QByteArray text = HistoryCsv::CsvText(TrickyHistory());
    const QByteArray header = QByteArray(HistoryCsv::HeaderLine) + "\r\n";
    EXPECT_TRUE(text.startsWith(header)) << text.left(200).toStdString();
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
    // This is the lineBreak record, sorted last: three empty cells for person, fasting and note
    // follow the offset, and the comma before the line end opens an empty control_line.
    EXPECT_TRUE(text.endsWith("+01:00,,,,Cholesterol: 6.25 mmol/L,\r\n"));
    // Every line break outside a quoted field is CR LF.
    bool quoted = false;
    // A doubled quote inside a field flips the state twice and so leaves it unchanged. The bare LF
    // in "after lunch\nsecond line" is therefore seen as quoted and allowed.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
        } else if (!quoted && text[i] == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
    EXPECT_FALSE(quoted);
    // Invalid bytes would decode to replacement characters and come back as other bytes.
    EXPECT_EQ(QString::fromUtf8(text).toUtf8(), text) << "not valid UTF-8";
    EXPECT_TRUE(text.contains("\"line one\r\nline two\""));
}

// The guard comes first, then the quoting: =a,"b" becomes '=a,"b", and its comma and quotes then
// call for "'=a,""b""". A tab alone needs no quotes, a carriage return does.
TEST(HistoryCsvTest, FieldsAreQuotedAndGuardedOnlyWhenNeeded) {
    const struct {
        QString Text;
        QByteArray Written;
    } cases[] = {
        {QStringLiteral("plain text"), "plain text"},
        {QString(), ""},
        {QStringLiteral("a,b"), "\"a,b\""},
        {QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
        {QStringLiteral("x\ny"), "\"x\ny\""},
        {QStringLiteral("x\ry"), "\"x\ry\""},
        {QStringLiteral("=1+2"), "'=1+2"},
        {QStringLiteral("+49 30 1234"), "'+49 30 1234"},
        {QStringLiteral("-5"), "'-5"},
        {QStringLiteral("@cmd"), "'@cmd"},
        {QStringLiteral("=a,\"b\""), "\"'=a,\"\"b\"\"\""},
        {QStringLiteral(" =1"), " =1"}, // only the first character counts
        {QStringLiteral("5=5"), "5=5"},
        // Spreadsheets skip a leading tab or carriage return, then run the rest.
        {QStringLiteral("\t=1+2"), "'\t=1+2"},
        {QStringLiteral("\r+1"), "\"'\r+1\""},
        {QStringLiteral("\t\r\t-2"), "\"'\t\r\t-2\""},
        {QStringLiteral("\t@cmd"), "'\t@cmd"},
        {QStringLiteral("\tplain"), "\tplain"},
        {QStringLiteral("\t"), "\t"},
        {QStringLiteral("é"), "\xC3\xA9"},
        // An apostrophe of the text's own before a formula is guarded too,
        // so the reader can tell it from the writer's.
        {QStringLiteral("'=x"), "''=x"},
        {QStringLiteral("''\t=x"), "'''\t=x"},
        {QStringLiteral("'plain"), "'plain"},
        {QStringLiteral("'"), "'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryCsv::TextField(c.Text), c.Written) << c.Text.toStdString();
}

// In these zone strings the sign is the reverse of the written offset: IST-5:30 lies east of UTC
// and gives +05:30, EST5EDT gives -05:00 in January. UTC is written as +00:00, not Z, and a moment
// that is not a number gives an empty field.
TEST(HistoryCsvTest, DownloadedIsLocalTimeWithItsOffset) {
    const struct {
        const char* Zone;
        TDateTime Value;
        QByteArray Written;
    } cases[] = {
        {CentralEurope, At(2026, 12, 16, 9, 15, 2), "2026-12-16T09:15:02+01:00"},
        {CentralEurope, At(2026, 7, 1, 23, 59, 59), "2026-07-01T23:59:59+02:00"},
        {"EST5EDT,M3.2.0,M11.1.0", At(2026, 1, 2, 3, 4, 5), "2026-01-02T03:04:05-05:00"},
        {"IST-5:30", At(2026, 5, 6, 7, 8, 9), "2026-05-06T07:08:09+05:30"},
        {"UTC0", At(2026, 5, 6, 7, 8, 9), "2026-05-06T07:08:09+00:00"},
        {"UTC0", std::nan(""), ""},
    };
    for (const auto& c : cases) {
        // Made anew in each round, so that every case is written under its own zone.
        TScopedTimeZone zone(c.Zone);
        EXPECT_EQ(HistoryCsv::LocalTimeWithOffset(c.Value), c.Written) << c.Zone;
    }
}

TEST(HistoryCsvTest, NoResultsWritesNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.csv"));
    EXPECT_EQ(HistoryCsv::WriteCsv(file, {}).Status, TSaveStatus::NoResults);
    // Not even a file with just the header line may be left behind.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// Each number has to be written with enough digits to read back as exactly the same double, hence
// the comparison without a tolerance.
TEST(HistoryCsvTest, ValuesReadBackAsTheSameNumbers) {
    const double values[] = {5.2,  4.05, 199.95,    0.001,       123456.789, 999999.999, 1e6,
                             1e-7, 1.5,  0.1 + 0.2, 38.67 * 5.2, 1e308,      7.0,        2.5e-4};
    // Each row gets a later test moment than the one before, so sorting keeps the rows in the
    // order of `values`.
    std::vector<THistoryRecord> rows;
    for (const double v : values)
        rows.push_back(
            Result(static_cast<qint64>(rows.size()) + 1, At(2025, 1, 1) + rows.size(), v));
    const QList<QByteArray> lines = HistoryCsv::CsvText(rows).split('\n');
    ASSERT_GE(lines.size(), std::size(values) + 1);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const QByteArray field = lines[static_cast<qsizetype>(i) + 1].split(',').value(2);
        EXPECT_EQ(std::strtod(field.constData(), nullptr), values[i]) << field.toStdString();
        EXPECT_FALSE(field.contains(' '));
    }
    EXPECT_EQ(lines[1].split(',').value(2), QByteArray("5.2"));
    EXPECT_EQ(lines[7].split(',').value(2), QByteArray("1000000"));
    EXPECT_EQ(lines[10].split(',').value(2), QByteArray("0.30000000000000004"));
}

TEST(HistoryCsvTest, ATextLongerThanTheWriteBlockArrivesWhole) {
    THistoryRecord r = Result(1, At(2025, 1, 1), 5);
    // In UTF-8 this is 900001 bytes, as each ü takes two: a character cut in half between blocks
    // would show. The comma makes the whole field quoted.
    r.MeterType = QString(300000, u'x') + u',' + QString(300000, u'ü');
    const QByteArray text = HistoryCsv::CsvText({r});
    const QByteArray expected = '"' + r.MeterType.toUtf8() + '"';
    EXPECT_TRUE(text.contains(",mmol/L,,,,," + expected + ",TV20240117,"));
}

// A reading without a number leaves its number cell empty, whatever was
// stored there, and its unit and flag cells say what it was; "<" and ">"
// keep the meter's limit, HI and LO the number the meter sent with them.
TEST(HistoryCsvTest, AReadingWithoutANumberLeavesItsNumberCellEmpty) {
    const struct {
        const char* Name;
        std::optional<double> Value;
        QString Unit;
        QString Flag;
        QByteArray Cells; // number, unit, flag
    } cases[] = {
        {"plain", 5.2, UnitMmolPerL, {}, "5.2,mmol/L,"},
        {"HI stored as 0", 0.0, QString(), QStringLiteral("HI"), ",,HI"},
        {"HI with its unit", 0.0, QStringLiteral(" mg/dL"), QStringLiteral("HI"), ",mg/dL,HI"},
        {"LO with a number", 2.1, UnitMmolPerL, QStringLiteral("LO"), "2.1,mmol/L,LO"},
        {"lo with a number", 3.1, UnitMmolPerL, QStringLiteral("lo"), "3.1,mmol/L,lo"},
        {"NA flag", 0.0, QString(), QStringLiteral("NA"), ",,NA"},
        {"NA unit", std::nullopt, QStringLiteral("NA"), QString(), ",NA,"},
        {"no such test", 0.0, QString(), QString(), ",,"},
        {"nothing stored", std::nullopt, QString(), QString(), ",,"},
        {"a line that did not read", 0.0, UnitMmolPerL, QString(), ",mmol/L,"},
        {"negative", -4.0, UnitMmolPerL, QString(), ",mmol/L,"},
        {"not a number", std::nan(""), UnitMgPerDl, QString(), ",mg/dL,"},
        {"below the range", 2.6, UnitMmolPerL, QStringLiteral("<"), "2.6,mmol/L,<"},
        {"above the range", 400.0, UnitMgPerDl, QStringLiteral(">"), "400,mg/dL,>"},
    };
    // The same reading as the cholesterol line, then as the control line.
    const auto line = [](const THistoryRecord& r) {
        // The first line after the header, its CR still at the end. No field here contains a line
        // break, so splitting at LF is enough.
        return HistoryCsv::CsvText({r}).split('\n').value(1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THistoryRecord r = Result(1, At(2025, 1, 1), 5);
        r.Cholesterol = c.Value;
        r.CholesterolUnit = c.Unit;
        r.CholesterolFlag = c.Flag;
        // The commas after the cells show that the three control cells stay empty.
        EXPECT_TRUE(line(r).startsWith("2025-01-01,00:00," + c.Cells + ",,,,"))
            << line(r).toStdString();
        // Starts from a fresh record, so that the cholesterol is a plain 5 again and only the
        // control cells differ.
        r = Result(1, At(2025, 1, 1), 5);
        r.Control = c.Value;
        r.ControlUnit = c.Unit;
        r.ControlFlag = c.Flag;
        EXPECT_TRUE(line(r).startsWith("2025-01-01,00:00,5,mmol/L,," + c.Cells + ','))
            << line(r).toStdString();
    }
}
