// The workbook engine as the export drives it: a template in, cells set,
// a new workbook out that openpyxl (and LibreOffice, where installed) reads
// back and that passes the part-by-part check.

#include "WorkbookApplication.h"
#include "WorkbookProbe.h"
#include "XlsxChecker.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <set>

namespace {

QString TemplatePath() {
    return QStringLiteral(TELVO_TEMPLATE_FILE);
}

// Test messages are written to a standard stream, which takes a std::string but not a QString.
std::string Str(const QString& text) {
    return text.toStdString();
}

// Reports every problem the checker lists, one to a line, and lets the test go on, so the checks
// that follow still show what else differs.
void ExpectSound(const QString& path) {
    const QStringList problems = CheckWorkbookFile(path);
    EXPECT_TRUE(problems.isEmpty()) << Str(problems.join(u'\n'));
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a caller
// notices it when the expected content is not there.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The framework makes a new fixture for each test, so each test has its own folder, which is
// removed with its files when the fixture is destroyed. Path() names a file in it without creating
// one.
class WorkbookEngine : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return Dir.filePath(name); }
    QTemporaryDir Dir;
};

TEST_F(WorkbookEngine, GeneratedTemplateHoldsTitlesWidthsAndBoldRowOne) {
    ExpectSound(TemplatePath());
    const QJsonObject dump = DumpWorkbook(TemplatePath());
    EXPECT_EQ(dump[QStringLiteral("sheets")].toArray(), QJsonArray{QStringLiteral("Sheet1")});
    const QJsonObject cells = dump[QStringLiteral("cells")][QStringLiteral("Sheet1")].toObject();
    const QStringList titles = {QStringLiteral("No."),         QStringLiteral("Date Format"),
                                QStringLiteral("Date"),        QStringLiteral("Time"),
                                QStringLiteral("Cholesterol"), QStringLiteral("Control")};
    const QJsonObject widths = dump[QStringLiteral("widths")][QStringLiteral("Sheet1")].toObject();
    for (int i = 0; i < titles.size(); ++i) {
        // Column letters are counted up from A, so title 0 is looked for in A1 and title 5,
        // "Control", in F1.
        const QString column(QChar(u'A' + i));
        const QJsonObject cell = cells[column + u'1'].toObject();
        EXPECT_EQ(cell[QStringLiteral("value")].toString(), titles[i]);
        EXPECT_TRUE(cell[QStringLiteral("bold")].toBool()) << Str(column);
        // Every column is sized; none is narrower than its title.
        EXPECT_GE(widths[column].toDouble(), titles[i].size()) << Str(column);
    }
    // The six titles have been found by now, so an equal count means that the sheet holds no other
    // cell.
    EXPECT_EQ(cells.size(), titles.size()) << "only row 1 holds cells";

    // The same template is read again by the engine itself. Rows and columns count from 1, so (1,
    // 5) is E1, the fifth title.
    TWorkbookApplication app;
    app.OpenWorkbook(TemplatePath());
    app.ActivateSheet(QStringLiteral("Sheet1"));
    EXPECT_EQ(app.CellText(1, 5), QStringLiteral("Cholesterol"));
}

// The calls and values of an export of three rows, into a template made by
// another program, with formatting and a second sheet of its own.
TEST_F(WorkbookEngine, ExportWritesOnlyItsCellsAndKeepsTheRestOfTheTemplate) {
    const QString fixture = Path(QStringLiteral("fixture.xlsx"));
    ASSERT_TRUE(MakeOpenpyxlFixture(fixture));
    const QString output = Path(QStringLiteral("out.xlsx"));
    {
        // The block ends the engine's life before the output is examined, so the checks below see
        // what a finished export leaves on disk.
        TWorkbookApplication app;
        app.SetVisible(false);
        app.SetCaption(QStringLiteral("Microsoft Excel"));
        app.OpenWorkbook(fixture);
        app.ActivateSheet(QStringLiteral("Sheet1"));
        for (int n = 1; n <= 3; ++n) {
            // Row 1 holds the titles, so record 1 goes to row 2 and record 3 to row 4.
            const int row = n + 1;
            app.SetCellText(row, 1, QString::number(n));
            // Column 2 is aligned before it gets its text and column 3 after it. Both must end up
            // centred, so neither call may undo what the other set.
            app.SetCellHorizontalAlignment(row, 2, xlHAlignCenter);
            app.SetCellText(row, 2, QStringLiteral("Y-M-D"));
            // Gives " 2024-03-05 " for the first record and " 2024-03-07 " for the third. The
            // blanks at both ends are part of the value and must survive the file.
            app.SetCellText(row, 3, QStringLiteral(" 2024-03-0%1 ").arg(n + 4));
            app.SetCellHorizontalAlignment(row, 3, xlHAlignCenter);
            app.SetCellText(row, 4, QStringLiteral(" 10:1%1:00 ").arg(n));
            app.SetCellText(row, 5, QStringLiteral("5.%1mmol/L").arg(n));
            app.SetCellText(row, 6, QStringLiteral("HI"));
        }
        app.SetDisplayAlerts(false);
        app.SaveActiveWorkbookAs(output);
        app.CloseWorkbooks();
        app.Quit();
    }
    ExpectSound(output);

    const QJsonObject before = DumpWorkbook(fixture);
    const QJsonObject after = DumpWorkbook(output);
    // Two empty dumps would agree on every key below, so the output must have yielded something
    // first.
    ASSERT_FALSE(after.isEmpty());
    for (const char* key : {"sheets", "active", "widths", "heights", "merged", "freeze"})
        EXPECT_EQ(before[QLatin1String(key)], after[QLatin1String(key)]) << key;

    // The references the export may touch: A2 to F4, 18 cells on Sheet1. The comparison below runs
    // both ways, so that an old cell outside this set must be unchanged and a new one outside it
    // must not appear.
    std::set<QString> written;
    for (int row = 2; row <= 4; ++row)
        for (QChar column : QStringLiteral("ABCDEF"))
            written.insert(column + QString::number(row));
    for (const QString& sheet : {QStringLiteral("Sheet1"), QStringLiteral("Notes")}) {
        const QJsonObject old = before[QStringLiteral("cells")][sheet].toObject();
        const QJsonObject now = after[QStringLiteral("cells")][sheet].toObject();
        for (auto it = old.begin(); it != old.end(); ++it) {
            // The set holds bare references, so the sheet name is tested too: A2 on Notes was not
            // written by the export and has to stay as it was.
            if (sheet != QLatin1String("Sheet1") || !written.count(it.key())) {
                EXPECT_EQ(now[it.key()], it.value()) << Str(sheet + u'!' + it.key());
            }
        }
        for (auto it = now.begin(); it != now.end(); ++it)
            EXPECT_TRUE(old.contains(it.key()) ||
                        (sheet == QLatin1String("Sheet1") && written.count(it.key())))
                << "unexpected cell " << Str(sheet + u'!' + it.key());
    }

    const QJsonObject cells = after[QStringLiteral("cells")][QStringLiteral("Sheet1")].toObject();
    auto cell = [&cells](const char* ref) { return cells[QLatin1String(ref)].toObject(); };
    for (int n = 1; n <= 3; ++n) {
        const QString row = QString::number(n + 1);
        const QJsonObject a = cells[u'A' + row].toObject();
        // The number was handed over as the text "1", "2" or "3", yet it must be stored as a
        // number.
        EXPECT_EQ(a[QStringLiteral("pytype")].toString(), QStringLiteral("int"));
        EXPECT_EQ(a[QStringLiteral("value")].toInt(), n);
        const QJsonObject b = cells[u'B' + row].toObject();
        EXPECT_EQ(b[QStringLiteral("value")].toString(), QStringLiteral("Y-M-D"));
        EXPECT_EQ(b[QStringLiteral("horizontal")].toString(), QStringLiteral("center"));
        const QJsonObject c = cells[u'C' + row].toObject();
        EXPECT_EQ(c[QStringLiteral("value")].toString(),
                  QStringLiteral(" 2024-03-0%1 ").arg(n + 4));
        // A date with blanks around it must stay a text and not become a date value.
        EXPECT_EQ(c[QStringLiteral("pytype")].toString(), QStringLiteral("str"));
        EXPECT_EQ(c[QStringLiteral("horizontal")].toString(), QStringLiteral("center"));
        const QJsonObject d = cells[u'D' + row].toObject();
        EXPECT_EQ(d[QStringLiteral("value")].toString(), QStringLiteral(" 10:1%1:00 ").arg(n));
        // Column D was given no alignment. A null here shows that centring its neighbour C did not
        // spread to it.
        EXPECT_TRUE(d[QStringLiteral("horizontal")].isNull());
        EXPECT_EQ(cells[u'E' + row].toObject()[QStringLiteral("value")].toString(),
                  QStringLiteral("5.%1mmol/L").arg(n));
        EXPECT_EQ(cells[u'F' + row].toObject()[QStringLiteral("value")].toString(),
                  QStringLiteral("HI"));
    }
    // A cell that existed keeps its format when its value changes.
    EXPECT_EQ(cell("E3")[QStringLiteral("color")].toString(), QStringLiteral("FFFF0000"));
    // Row 3 is the second record, hence 5.2. The new value and the old colour are checked on the
    // same cell.
    EXPECT_EQ(cell("E3")[QStringLiteral("value")].toString(), QStringLiteral("5.2mmol/L"));
}

// A text and whether it must be stored as a number. Turned into a number, "007" would come back as
// 7 and "+1" as 1, so both stay text. The limit lies between 15 and 16 digits, since spreadsheets
// keep 15 significant ones.
struct TValueCase {
    const char* Text;
    bool Number;
};

// A text becomes a number only when nothing of it would be lost.
constexpr TValueCase ValueCases[] = {
    {"1", true},
    {"42", true},
    {"-7", true},
    {"0", true},
    {"123456789012345", true},
    {"1234567890123456", false},
    {"007", false},
    {"-0", false},
    {"+1", false},
    {"1.5", false},
    {"1e3", false},
    {" 1", false},
    {"1 ", false},
    {"1,000", false},
    {"0x10", false},
    {"2024-03-05", false},
    {" 2024-03-05 ", false},
    {" 10:15:00 ", false},
    {"12:30:00", false},
    {"5.2 mmol/L", false},
    {"<2.6mmol/L", false},
    {"HI", false},
    {"Y-M-D", false},
    {"TRUE", false},
    {"=1+1", false},
    {"\xd9\xa1\xd9\xa2", false}, // Arabic-Indic digits
};

TEST_F(WorkbookEngine, PlainWholeNumbersBecomeNumbersAndEveryOtherTextStaysText) {
    const QString output = Path(QStringLiteral("values.xlsx"));
    {
        TWorkbookApplication app;
        app.OpenWorkbook(TemplatePath());
        app.ActivateSheet(QStringLiteral("Sheet1"));
        int row = 2;
        // Case i lands in row i + 2 of column A. The checking loop below starts at row 2 as well
        // and walks the same table in the same order, which is what pairs each case with its cell.
        for (const TValueCase& c : ValueCases)
            app.SetCellText(row++, 1, QString::fromUtf8(c.Text));
        app.SaveActiveWorkbookAs(output);
    }
    ExpectSound(output);
    const QJsonObject cells =
        DumpWorkbook(output)[QStringLiteral("cells")][QStringLiteral("Sheet1")].toObject();
    // The file is read back by the engine as well as by openpyxl. Here numbers and texts alike
    // must return as the very text that was set, so 123456789012345 may not come back with an
    // exponent or a fraction.
    TWorkbookApplication reread;
    reread.OpenWorkbook(output);
    int row = 2;
    for (const TValueCase& c : ValueCases) {
        const QString text = QString::fromUtf8(c.Text);
        const QJsonObject cell = cells[QStringLiteral("A%1").arg(row)].toObject();
        if (c.Number) {
            EXPECT_EQ(cell[QStringLiteral("pytype")].toString(), QStringLiteral("int")) << c.Text;
            // Compared as doubles because the 15-digit case does not fit an int, while a double
            // holds it exactly.
            EXPECT_EQ(cell[QStringLiteral("value")].toDouble(), text.toDouble()) << c.Text;
        } else {
            EXPECT_EQ(cell[QStringLiteral("pytype")].toString(), QStringLiteral("str")) << c.Text;
            EXPECT_EQ(cell[QStringLiteral("value")].toString(), text) << c.Text;
        }
        EXPECT_EQ(reread.CellText(row, 1), text) << c.Text;
        ++row;
    }
}

// Text is what the cell is given and what the engine must read back; Stored is the form in
// between.
struct TEscapeCase {
    QString Text;
    QString Stored; // the text as the shared-string part holds it
};

// Characters that XML cannot carry are stored as _xHHHH_ with four upper-case hex digits, so 0x1F
// becomes _x001F_. A carriage return is escaped too, because an XML parser would turn it into a
// line feed, while line feed and tab stay as they are. Half a surrogate pair is escaped, a
// complete pair is not.
std::vector<TEscapeCase> EscapeCases() {
    // A text that already looks like an escape has its first underscore stored as _x005F_, or
    // "_x0041_" would be read back as "A". Near misses such as "_x12_" need nothing. The literals
    // are split after \x01 and \x1f because a following 7 would otherwise be taken as another hex
    // digit.
    return {
        {QStringLiteral("<&>\"'"), QStringLiteral("<&>\"'")},
        {QStringLiteral("SN<&>\x01"
                        "7"),
         QStringLiteral("SN<&>_x0001_7")},
        {QStringLiteral("ID\x1f"
                        "7"),
         QStringLiteral("ID_x001F_7")},
        {QString(QChar(0)) + u'z', QStringLiteral("_x0000_z")},
        {QStringLiteral("a\rb"), QStringLiteral("a_x000D_b")},
        {QStringLiteral("a\nb\tc"), QStringLiteral("a\nb\tc")},
        {QStringLiteral("_x0041_"), QStringLiteral("_x005F_x0041_")},
        {QStringLiteral("a_x005F_b"), QStringLiteral("a_x005F_x005F_b")},
        {QStringLiteral("_x12_ _X0041_ _xGGGG_"), QStringLiteral("_x12_ _X0041_ _xGGGG_")},
        {QString(QChar(0xFFFE)), QStringLiteral("_xFFFE_")},
        {QString(QChar(0xD800)) + u'!', QStringLiteral("_xD800_!")},
        {QString::fromUtf8("\xf0\x9f\x98\x80"), QString::fromUtf8("\xf0\x9f\x98\x80")},
        {QString::fromLatin1("\xe9\xa0\x7f\x85"), QString::fromLatin1("\xe9\xa0\x7f\x85")},
        {QStringLiteral("  two blanks  "), QStringLiteral("  two blanks  ")},
    };
}

TEST_F(WorkbookEngine, TextsAreEscapedAndReadBackWithNothingLost) {
    const std::vector<TEscapeCase> cases = EscapeCases();
    const QString output = Path(QStringLiteral("escapes.xlsx"));
    {
        TWorkbookApplication app;
        app.OpenWorkbook(TemplatePath());
        app.ActivateSheet(QStringLiteral("Sheet1"));
        for (size_t i = 0; i < cases.size(); ++i)
            app.SetCellText(static_cast<int>(i) + 2, 5, cases[i].Text);
        app.SaveActiveWorkbookAs(output);
    }
    ExpectSound(output);

    // The stored forms, read from the part itself.
    const auto parts = ReadZipParts(output);
    // The parser resolves XML entities, so &lt; arrives as < and the expected forms are written
    // without them.
    pugi::xml_document strings;
    // at() throws if the workbook has no shared-string part, which ends the test here.
    const QByteArray sst = parts.at(QStringLiteral("xl/sharedStrings.xml"));
    ASSERT_TRUE(strings.load_buffer(sst.constData(), sst.size()));
    QStringList stored;
    for (const auto& item : strings.child("sst").children("si"))
        stored << QString::fromUtf8(item.child("t").text().get());
    // Looked up by content and not by position, since the table also holds strings of the
    // template, such as its titles.
    for (const TEscapeCase& c : cases)
        EXPECT_TRUE(stored.contains(c.Stored)) << Str(c.Stored);

    // openpyxl 3.0 does not decode the escape; it only drops "x005F_", so it
    // shows the stored form with that removed. It must open the file.
    const QJsonObject cells =
        DumpWorkbook(output)[QStringLiteral("cells")][QStringLiteral("Sheet1")].toObject();
    TWorkbookApplication reread;
    reread.OpenWorkbook(output);
    for (size_t i = 0; i < cases.size(); ++i) {
        const int row = static_cast<int>(i) + 2;
        // Derived from the stored form: "_x005F_x0041_" becomes "_x0041_", and "a_x005F_x005F_b"
        // loses both marks and becomes "a_b". A form without that mark, such as "ID_x001F_7", is
        // expected unchanged.
        QString openpyxlView = cases[i].Stored;
        openpyxlView.remove(QStringLiteral("x005F_"));
        EXPECT_EQ(
            cells[QStringLiteral("E%1").arg(row)].toObject()[QStringLiteral("value")].toString(),
            openpyxlView)
            << Str(cases[i].Stored);
        // The engine, unlike openpyxl, must undo the escape completely and return the text it was
        // given.
        EXPECT_EQ(reread.CellText(row, 5), cases[i].Text) << Str(cases[i].Stored);
    }
}

TEST_F(WorkbookEngine, RewrittenCellsKeepTheStringTableAndSheetConsistent) {
    const QString output = Path(QStringLiteral("rewrite.xlsx"));
    TWorkbookApplication app;
    app.OpenWorkbook(TemplatePath());
    app.ActivateSheet(QStringLiteral("Sheet1"));
    // Out of order on purpose: rows and cells must still come out sorted.
    for (int row : {9, 3, 5})
        for (int column : {6, 2, 4}) {
            // Each cell goes from text to number and back to text, so nothing of the earlier kinds
            // or values may remain. The last call decides, and "other" is what the reread expects.
            app.SetCellText(row, column, QStringLiteral("text"));
            app.SetCellText(row, column, QStringLiteral("12"));
            app.SetCellText(row, column, QStringLiteral("other"));
        }
    app.SetCellText(1, 1, QStringLiteral("7"));    // a title becomes a number
    app.SetCellText(5, 4, QString());              // emptied again
    app.SetCellText(30, 27, QStringLiteral("AA")); // beyond the template's columns
    app.SaveActiveWorkbookAs(output);
    ExpectSound(output);

    const QByteArray sheet = ReadZipParts(output).at(QStringLiteral("xl/worksheets/sheet1.xml"));
    // The used range must have grown with the farthest cell: column 27 is AA, one past Z, and the
    // row is 30.
    EXPECT_TRUE(sheet.contains("<dimension ref=\"A1:AA30\"/>")) << sheet.left(300).toStdString();

    TWorkbookApplication reread;
    reread.OpenWorkbook(output);
    EXPECT_EQ(reread.CellText(9, 6), QStringLiteral("other"));
    EXPECT_EQ(reread.CellText(1, 1), QStringLiteral("7"));
    // An emptied cell reads as an empty text here and as no value in openpyxl below; "other",
    // written to it before, must be gone.
    EXPECT_EQ(reread.CellText(5, 4), QString());
    EXPECT_EQ(reread.CellText(30, 27), QStringLiteral("AA"));
    // The title beside the rewritten A1 must still have its own string.
    EXPECT_EQ(reread.CellText(1, 2), QStringLiteral("Date Format"));
    const QJsonObject cells =
        DumpWorkbook(output)[QStringLiteral("cells")][QStringLiteral("Sheet1")].toObject();
    EXPECT_EQ(cells[QStringLiteral("A1")].toObject()[QStringLiteral("value")].toInt(), 7);
    EXPECT_TRUE(cells[QStringLiteral("D5")].toObject()[QStringLiteral("value")].isNull());
    EXPECT_EQ(cells[QStringLiteral("AA30")].toObject()[QStringLiteral("value")].toString(),
              QStringLiteral("AA"));
}

TEST_F(WorkbookEngine, ReopenedOutputIsUsableAndReusesItsCentredFormat) {
    const QString first = Path(QStringLiteral("first.xlsx"));
    const QString second = Path(QStringLiteral("second.xlsx"));
    {
        TWorkbookApplication app;
        app.OpenWorkbook(TemplatePath());
        app.ActivateSheet(QStringLiteral("Sheet1"));
        // Centred while still empty, so the format has to exist before the cell has a value.
        app.SetCellHorizontalAlignment(2, 2, xlHAlignCenter);
        app.SetCellText(2, 2, QStringLiteral("Y-M-D"));
        app.SaveActiveWorkbookAs(first);
    }
    {
        TWorkbookApplication app;
        app.OpenWorkbook(first);
        app.ActivateSheet(QStringLiteral("sheet1")); // names match without case
        EXPECT_EQ(app.CellText(2, 2), QStringLiteral("Y-M-D"));
        app.SetCellHorizontalAlignment(3, 3, xlHAlignCenter);
        // B2 is already centred in the file just opened. Asking for it again must change nothing
        // and add no format.
        app.SetCellHorizontalAlignment(2, 2, xlHAlignCenter);
        app.SetCellText(3, 3, QStringLiteral(" 2024-03-05 "));
        app.SaveActiveWorkbookAs(second);
    }
    ExpectSound(first);
    ExpectSound(second);
    // Centring one cell adds exactly one format to those of the template. The second file adds
    // none, because C3 can use the format that B2 brought along, which shows that formats are also
    // recognised after a reload.
    EXPECT_EQ(CellFormatCount(first), CellFormatCount(TemplatePath()) + 1);
    EXPECT_EQ(CellFormatCount(second), CellFormatCount(first));
    const QJsonObject cells =
        DumpWorkbook(second)[QStringLiteral("cells")][QStringLiteral("Sheet1")].toObject();
    EXPECT_EQ(cells[QStringLiteral("B2")].toObject()[QStringLiteral("horizontal")].toString(),
              QStringLiteral("center"));
    EXPECT_EQ(cells[QStringLiteral("C3")].toObject()[QStringLiteral("horizontal")].toString(),
              QStringLiteral("center"));
    // Row 1 is untouched: bold titles stay.
    EXPECT_TRUE(cells[QStringLiteral("A1")].toObject()[QStringLiteral("bold")].toBool());
}

TEST_F(WorkbookEngine, SavingReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    const QString target = Path(QStringLiteral("target.xlsx"));
    {
        QFile junk(target);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // Filled with bytes that are no workbook, so anything left over from the old file would
        // spoil the new one.
        junk.write(QByteArray(100000, 'j'));
    }
    // The first pass replaces the junk and the second a workbook the engine saved itself.
    for (const QString& value : {QStringLiteral("first"), QStringLiteral("second")}) {
        TWorkbookApplication app;
        app.OpenWorkbook(TemplatePath());
        app.ActivateSheet(QStringLiteral("Sheet1"));
        app.SetCellText(2, 5, value);
        app.SaveActiveWorkbookAs(target);
        ExpectSound(target);
        TWorkbookApplication reread;
        reread.OpenWorkbook(target);
        EXPECT_EQ(reread.CellText(2, 5), value);
    }
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed. The
    // template lies elsewhere, and the target must be the one file here.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("target.xlsx")});
}

// The check the export's acceptance asks for, where LibreOffice is installed.
TEST_F(WorkbookEngine, LibreOfficeConvertsTheOutputWithAControlByteToCsv) {
    // Searches the PATH and gives an empty string if the program is not there; the test is then
    // skipped and does not count as failed.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const QString output = Path(QStringLiteral("office.xlsx"));
    {
        TWorkbookApplication app;
        app.OpenWorkbook(TemplatePath());
        app.ActivateSheet(QStringLiteral("Sheet1"));
        app.SetCellText(2, 1, QStringLiteral("1"));
        app.SetCellText(2, 5,
                        QStringLiteral("SN<&>\x01"
                                       "7"));
        app.SaveActiveWorkbookAs(output);
    }
    QProcess process;
    // The converter names its result after the input, so office.xlsx gives office.csv in the same
    // folder.
    process.start(office, {QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                           QStringLiteral("csv"), QStringLiteral("--outdir"), Dir.path(), output});
    // Waits up to two minutes, as the time is in milliseconds. The call also returns false if the
    // program could not be started.
    ASSERT_TRUE(process.waitForFinished(120000));
    // If the conversion wrote no file, this is empty and the check of the titles fails.
    const QByteArray csv = ReadFile(Path(QStringLiteral("office.csv")));
    EXPECT_TRUE(csv.startsWith("No.,Date Format")) << csv.toStdString();
    // The control byte itself must be in the CSV, not the stored form _x0001_, so LibreOffice has
    // to have understood the escape.
    EXPECT_TRUE(csv.contains("SN<&>\x01"
                             "7"))
        << csv.toStdString();
}

} // namespace
