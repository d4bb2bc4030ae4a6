// Failures of the workbook engine: each one an Exception with a message
// that says what went wrong, never a crash, a half-written file or a
// changed target; and broken or hostile input handled the same way.

#include "CaseName.h"
#include "Exception.h"
#include "WorkbookApplication.h"
#include "XlsxChecker.h"
#include "XlsxWorkbook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

QString TemplatePath() {
    return QStringLiteral(TELVO_TEMPLATE_FILE);
}

// ASSERT_TRUE leaves only this function, so the caller goes on after a failed open. The file is
// flushed and closed when QFile goes out of scope, so the workbook engine can read the bytes as
// soon as this returns.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The message of the Exception `action` throws; empty when it throws none.
QString FailureOf(const std::function<void()>& action) {
    // Only Exception is caught. Anything else an action throws passes through to GoogleTest and
    // fails the test, so a wrong exception type is not taken for a message.
    try {
        action();
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
}

// One way to make the application fail. The action gets a new application and an empty temporary
// folder; files it needs are made there first. Message is matched as a substring, so the real
// message may also name paths or add details.
struct TFailureCase {
    const char* Name;
    std::function<void(TWorkbookApplication&, const QTemporaryDir&)> Action;
    const char* Message; // part of the expected message
};

const TFailureCase FailureCases[] = {
    {"missing template",
     [](TWorkbookApplication& app, const QTemporaryDir& dir) {
         app.OpenWorkbook(dir.filePath(QStringLiteral("data/TELVOTemplate.xlsx")));
     },
     "the file does not exist"},
    {"template is not a zip file",
     [](TWorkbookApplication& app, const QTemporaryDir& dir) {
         WriteFile(dir.filePath(QStringLiteral("t.xlsx")), "No.;Date\n1;2\n");
         app.OpenWorkbook(dir.filePath(QStringLiteral("t.xlsx")));
     },
     "it is not a zip file"},
    {"template is a folder",
     [](TWorkbookApplication& app, const QTemporaryDir& dir) { app.OpenWorkbook(dir.path()); },
     "Cannot open the workbook"},
    {"zip without a workbook",
     [](TWorkbookApplication& app, const QTemporaryDir& dir) {
         // The archive itself is sound and holds one entry, so the refusal has to come from the
         // check of the package's contents and not from the zip layer.
         WriteFile(dir.filePath(QStringLiteral("t.xlsx")),
                   MakeZip({{QStringLiteral("readme.txt"), "hello"}}));
         app.OpenWorkbook(dir.filePath(QStringLiteral("t.xlsx")));
     },
     "it is not an Office Open XML package"},
    {"no such sheet",
     [](TWorkbookApplication& app, const QTemporaryDir&) {
         app.OpenWorkbook(TemplatePath());
         app.ActivateSheet(QStringLiteral("Sheet2"));
     },
     "has no worksheet \"Sheet2\""},
    {"cell before any workbook",
     [](TWorkbookApplication& app, const QTemporaryDir&) {
         app.SetCellText(2, 1, QStringLiteral("1"));
     },
     "No workbook is open."},
    {"save after closing",
     [](TWorkbookApplication& app, const QTemporaryDir& dir) {
         app.OpenWorkbook(TemplatePath());
         // The application stays usable after closing; only the open workbook is gone. That sets
         // this case apart from the one that calls Quit.
         app.CloseWorkbooks();
         app.SaveActiveWorkbookAs(dir.filePath(QStringLiteral("out.xlsx")));
     },
     "No workbook is open."},
    {"call after quitting",
     [](TWorkbookApplication& app, const QTemporaryDir&) {
         app.Quit();
         app.OpenWorkbook(TemplatePath());
     },
     "already quit"},
    {"row 0",
     [](TWorkbookApplication& app, const QTemporaryDir&) {
         app.OpenWorkbook(TemplatePath());
         // Rows and columns count from 1, so 0 is the nearest value below the range.
         app.SetCellText(0, 1, QStringLiteral("x"));
     },
     "lies outside the sheet"},
    {"column beyond XFD",
     [](TWorkbookApplication& app, const QTemporaryDir&) {
         app.OpenWorkbook(TemplatePath());
         // XFD is column 16384, so 16385 is the first one outside. The alignment is a known value,
         // which leaves the column as the only reason to refuse.
         app.SetCellHorizontalAlignment(2, 16385, xlHAlignCenter);
     },
     "lies outside the sheet"},
    {"unknown alignment",
     [](TWorkbookApplication& app, const QTemporaryDir&) {
         app.OpenWorkbook(TemplatePath());
         // Excel's own constant for centre is -4108. The same number without its sign must be
         // refused and not taken as centre, and the message repeats the value it was given.
         app.SetCellHorizontalAlignment(2, 2, 4108);
     },
     "4108 is not a horizontal alignment value"},
    {"text longer than a cell holds",
     [](TWorkbookApplication& app, const QTemporaryDir&) {
         app.OpenWorkbook(TemplatePath());
         // One character more than the limit of 32767, so an off-by-one in the length check would
         // show here.
         app.SetCellText(2, 5, QString(32768, u'x'));
     },
     "longer than the 32767 characters"},
    {"target folder missing",
     [](TWorkbookApplication& app, const QTemporaryDir& dir) {
         app.OpenWorkbook(TemplatePath());
         app.SaveActiveWorkbookAs(dir.filePath(QStringLiteral("missing/out.xlsx")));
     },
     "Cannot save the workbook as"},
    {"target is a folder",
     [](TWorkbookApplication& app, const QTemporaryDir& dir) {
         // The folder takes the very name the workbook is to be saved under. The test body then
         // skips its comparison of bytes, because the target is not a regular file.
         QDir(dir.path()).mkdir(QStringLiteral("out.xlsx"));
         app.OpenWorkbook(TemplatePath());
         app.SaveActiveWorkbookAs(dir.filePath(QStringLiteral("out.xlsx")));
     },
     "it is a folder"},
    {"target is read-only",
     [](TWorkbookApplication& app, const QTemporaryDir& dir) {
         const QString target = dir.filePath(QStringLiteral("out.xlsx"));
         // The content has to come before the permissions, as a read-only file could not be opened
         // for writing. The test body compares the target with this same word, so the two must
         // change together.
         WriteFile(target, "previous");
         QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup);
         app.OpenWorkbook(TemplatePath());
         app.SaveActiveWorkbookAs(target);
     },
     "the file is read-only"},
    {"target folder not writable",
     [](TWorkbookApplication& app, const QTemporaryDir& dir) {
         // Root ignores folder permissions; a path under a file fails for anyone.
         WriteFile(dir.filePath(QStringLiteral("plain")), "x");
         // The template opens normally, so the failure belongs to the save: "plain" is a file, and
         // no path can lead through it.
         app.OpenWorkbook(TemplatePath());
         app.SaveActiveWorkbookAs(dir.filePath(QStringLiteral("plain/out.xlsx")));
     },
     "Cannot save the workbook as"},
};

// Test names show the case's name, not its bytes.
void PrintTo(const TFailureCase& c, std::ostream* os) {
    *os << c.Name;
}

class WorkbookFailure : public ::testing::TestWithParam<TFailureCase> {};

// Runs one row of FailureCases and then looks at the folder. The message shows that the call
// failed for the expected reason; the file checks show that the failure left no partial output and
// no temporary file behind.
TEST_P(WorkbookFailure, RaisesAClearExceptionAndWritesNothing) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.xlsx"));
    TWorkbookApplication app;
    const QString message = FailureOf([&] { GetParam().Action(app, dir); });
    EXPECT_TRUE(message.contains(QLatin1String(GetParam().Message))) << message.toStdString();
    // A target that existed keeps its bytes; nothing else appears beside it.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Files a case made itself, such as t.xlsx or plain, pass this check. What fails is a name
    // with something added after "out.xlsx." or a hidden file, the usual forms of a temporary file
    // beside its target.
    for (const QString& file : files)
        EXPECT_FALSE(file.contains(QLatin1String("out.xlsx.")) || file.startsWith(u'.'))
            << "left behind: " << file.toStdString();
    // This is false for a missing target and for a folder. Only the read-only case puts a file
    // there beforehand, so in any other case a file at this path was written by the failed save
    // and does not match either.
    if (QFileInfo(target).isFile()) {
        EXPECT_EQ(ReadFile(target), QByteArray("previous"));
    }
}

// ValuesIn takes its tests from the array, so a new row in FailureCases becomes a test without
// further registration.
INSTANTIATE_TEST_SUITE_P(Cases, WorkbookFailure, ::testing::ValuesIn(FailureCases), TCaseName());

// A small workbook, written part by part, that the cases below break.
std::map<QString, QByteArray>
MinimalParts(const QByteArray& sheetData = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>") {
    // The parts form a chain: _rels/.rels leads to the workbook, the workbook names its sheet by
    // rId1, and the workbook's own relationships turn rId1 into sheet1.xml. Names and ids must
    // agree along it. There are no styles and no shared strings, so a case that needs them adds
    // the part and a relationship to it.
    return {
        {QStringLiteral("[Content_Types].xml"),
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
         R"(</Types>)"},
        {QStringLiteral("_rels/.rels"),
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
         R"(</Relationships>)"},
        {QStringLiteral("xl/workbook.xml"),
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(</Relationships>)"},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
             sheetData + "</sheetData></worksheet>"},
    };
}

// Replaces every occurrence of the text. A part name that is not in the map adds an empty part,
// and text that is not found changes nothing, both silently, so the strings must match
// MinimalParts exactly.
void Replace(std::map<QString, QByteArray>& parts, const char* part, const char* from,
             const char* to) {
    parts[QLatin1String(part)].replace(from, to);
}

// One input and what must become of it. Bytes is a function, so an input is built only when its
// own test runs, which matters for the large ones.
struct TDamageCase {
    const char* Name;
    std::function<QByteArray()> Bytes;
    const char* Message; // part of the expected message; empty: works
};

const TDamageCase DamageCases[] = {
    {"empty file", [] { return QByteArray(); }, "the file is empty"},
    {"text file", [] { return QByteArray("PK\x03\x04 but nothing more"); }, "it is not a zip file"},
    {"no content types",
     [] {
         auto parts = MinimalParts();
         // The remaining parts are intact and the zip is valid; the absence of this one entry is
         // enough to refuse the package.
         parts.erase(QStringLiteral("[Content_Types].xml"));
         return MakeZip(parts);
     },
     "not an Office Open XML package"},
    {"workbook not well-formed",
     [] {
         auto parts = MinimalParts();
         // The closing tag </workbook> has 11 characters, so cutting 10 leaves a lone "<" at the
         // end. All before it is still in order, and the reader has to go to the very end to
         // notice.
         parts[QStringLiteral("xl/workbook.xml")].chop(10);
         return MakeZip(parts);
     },
     "\"xl/workbook.xml\" is damaged"},
    {"workbook part missing",
     [] {
         auto parts = MinimalParts();
         // The package relationships and the content types still name the workbook, so the reader
         // follows a reference to a part that is not there.
         parts.erase(QStringLiteral("xl/workbook.xml"));
         return MakeZip(parts);
     },
     "it holds no workbook"},
    {"no sheets",
     [] {
         auto parts = MinimalParts();
         // The element closes itself, so renaming its start keeps the XML well-formed. The space
         // and "name" in the pattern keep the enclosing <sheets> element from being renamed too.
         Replace(parts, "xl/workbook.xml", "<sheet name", "<notasheet name");
         return MakeZip(parts);
     },
     "it has no sheets"},
    {"sheet part missing",
     [] {
         auto parts = MinimalParts();
         // The workbook still lists Sheet1. The expected text is the one the test body throws when
         // FindWorksheet gives a negative index.
         parts.erase(QStringLiteral("xl/worksheets/sheet1.xml"));
         return MakeZip(parts);
     },
     "has no worksheet \"Sheet1\""},
    {"sheet target leaves the package",
     [] {
         auto parts = MinimalParts();
         // Targets are relative to xl/, so the first step up already reaches the package root and
         // the rest lead out of it. The sheet must count as absent, and no file outside the
         // package may be used in its place.
         Replace(parts, "xl/_rels/workbook.xml.rels", "worksheets/sheet1.xml",
                 "../../../../etc/passwd");
         return MakeZip(parts);
     },
     "has no worksheet \"Sheet1\""},
    {"rows out of order", [] { return MakeZip(MinimalParts("<row r=\"3\"/><row r=\"2\"/>")); },
     "the rows are out of order"},
    {"row number not a number", [] { return MakeZip(MinimalParts("<row r=\"abc\"/>")); },
     "a row number is not valid"},
    {"row number too large", [] { return MakeZip(MinimalParts("<row r=\"99999999999\"/>")); },
     "a row number is not valid"},
    {"cell in the wrong row",
     [] { return MakeZip(MinimalParts("<row r=\"1\"><c r=\"A2\"/></row>")); },
     "a cell reference is not valid"},
    {"cells out of order",
     [] { return MakeZip(MinimalParts("<row r=\"2\"><c r=\"C2\"/><c r=\"B2\"/></row>")); },
     "the cells are out of order"},
    {"cell format missing",
     [] { return MakeZip(MinimalParts("<row r=\"2\"><c r=\"B2\" s=\"999\"/></row>")); },
     "uses a format the workbook lacks"},
    {"styles not well-formed",
     [] {
         auto parts = MinimalParts();
         // Both elements stay open. The relationship added below is needed as well, since
         // MinimalParts has none for styles and nothing would lead to this part.
         parts[QStringLiteral("xl/styles.xml")] = "<styleSheet><cellXfs>";
         parts[QStringLiteral("xl/_rels/workbook.xml.rels")].replace(
             "</Relationships>",
             R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)");
         return MakeZip(parts);
     },
     "\"xl/styles.xml\" is damaged"},
    {"string table of another kind",
     [] {
         auto parts = MinimalParts();
         // This is well-formed XML, so only its root element can give it away as something other
         // than a string table.
         parts[QStringLiteral("xl/sharedStrings.xml")] = "<table/>";
         parts[QStringLiteral("xl/_rels/workbook.xml.rels")].replace(
             "</Relationships>",
             R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)");
         return MakeZip(parts);
     },
     "not a shared-string table"},
    // Sound inputs the engine must take as they are.
    {"rows and cells without references",
     [] {
         // Without references, positions follow from the order: the values belong to A1 and B1,
         // the empty row is row 2 and the last cell is A3. The test then writes B2 into that empty
         // row.
         return MakeZip(
             MinimalParts("<row><c><v>1</v></c><c><v>2</v></c></row><row/><row><c/></row>"));
     },
     ""},
    {"no styles and no string table", [] { return MakeZip(MinimalParts()); }, ""},
    {"sheet written in UTF-16",
     [] {
         auto parts = MinimalParts();
         const QString xml = QString::fromUtf8(parts[QStringLiteral("xl/worksheets/sheet1.xml")]);
         // The sheet has no XML declaration, so this byte order mark is the only sign of its
         // encoding. It stands for little-endian, and utf16() gives units in the machine's own
         // order, so the two agree on little-endian machines. The length is given in bytes, two
         // for each unit.
         QByteArray utf16("\xff\xfe", 2);
         utf16.append(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
         parts[QStringLiteral("xl/worksheets/sheet1.xml")] = utf16;
         return MakeZip(parts);
     },
     ""},
    {"deeply nested elements",
     [] {
         auto parts = MinimalParts();
         // A reader that calls itself for each level would need 200000 nested calls and could run
         // out of stack. The text is about 1.4 MB: 3 bytes for each opening tag and 4 for each
         // closing one.
         QByteArray deep = QByteArray("<x>").repeated(200000) + QByteArray("</x>").repeated(200000);
         parts[QStringLiteral("xl/worksheets/sheet1.xml")].replace(
             "</sheetData>", "</sheetData><extLst>" + deep + "</extLst>");
         return MakeZip(parts);
     },
     ""},
};

// Test names show the case's name, not its bytes.
void PrintTo(const TDamageCase& c, std::ostream* os) {
    *os << c.Name;
}

class WorkbookDamage : public ::testing::TestWithParam<TDamageCase> {};

// Opens, activates "Sheet1", centres and fills B2 and writes the result:
// damaged input fails with its message at the first step that meets the
// damage; sound input gives a sound file.
TEST_P(WorkbookDamage, IsRefusedWithItsReasonOrWrittenSound) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.xlsx"));
    const QString message = FailureOf([&] {
        auto workbook = TXlsxWorkbook::FromBytes(GetParam().Bytes(), QStringLiteral("t.xlsx"));
        const int sheet = workbook->FindWorksheet(QStringLiteral("Sheet1"));
        // FindWorksheet reports a missing sheet by a negative index. Throwing here turns that into
        // a message, so FailureOf can treat it like any failure of the engine.
        if (sheet < 0)
            throw Exception(QStringLiteral("The workbook has no worksheet \"Sheet1\"."));
        workbook->ActivateSheet(sheet);
        workbook->SetCellHorizontalAlignment(2, 2, "center");
        workbook->SetCellText(2, 2, QStringLiteral("Y-M-D"));
        workbook->SaveAs(output);
    });
    // An empty expected message marks sound input. For damaged input the test ends inside this
    // block, as there is no output file to examine.
    if (*GetParam().Message) {
        EXPECT_TRUE(message.contains(QLatin1String(GetParam().Message))) << message.toStdString();
        return;
    }
    ASSERT_TRUE(message.isEmpty()) << message.toStdString();
    const QStringList problems = CheckWorkbookFile(output);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    // Reading the file back from disk shows that the text and the alignment were really stored,
    // which the structural check above does not compare.
    auto reread = TXlsxWorkbook::Open(output);
    reread->ActivateSheet(reread->FindWorksheet(QStringLiteral("Sheet1")));
    EXPECT_EQ(reread->CellText(2, 2), QStringLiteral("Y-M-D"));
    EXPECT_EQ(reread->CellHorizontalAlignment(2, 2), QStringLiteral("center"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkbookDamage, ::testing::ValuesIn(DamageCases), TCaseName());

// The calculation chain lists the cells that hold formulas. Once B2 holds text, its entry would
// point to a cell without a formula, and as it was the only entry, the whole part has to go.
TEST(WorkbookFormulas, ReplacingAFormulaDropsTheCalculationChain) {
    auto parts = MinimalParts("<row r=\"2\"><c r=\"B2\"><f>1+1</f><v>2</v></c></row>");
    parts[QStringLiteral("xl/calcChain.xml")] =
        R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="B2" i="1"/></calcChain>)";
    // The chain is known in three places: the part itself, this relationship and the content type
    // below. The input needs all three to be sound, and the checks at the end look for leftovers
    // in each.
    parts[QStringLiteral("xl/_rels/workbook.xml.rels")].replace(
        "</Relationships>",
        R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>)");
    parts[QStringLiteral("[Content_Types].xml")].replace(
        "</Types>",
        R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>)");
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.xlsx"));
    auto workbook = TXlsxWorkbook::FromBytes(MakeZip(parts), QStringLiteral("t.xlsx"));
    // No sheet is activated first, so the write goes to the workbook's initial sheet, here the
    // only one.
    workbook->SetCellText(2, 2, QStringLiteral("text"));
    workbook->SaveAs(output);
    // at() throws when a part is missing, so losing one of the parts that must stay also fails the
    // test.
    const auto written = ReadZipParts(output);
    EXPECT_FALSE(written.count(QStringLiteral("xl/calcChain.xml")));
    EXPECT_FALSE(written.at(QStringLiteral("[Content_Types].xml")).contains("calcChain"));
    EXPECT_FALSE(written.at(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("calcChain"));
    EXPECT_FALSE(written.at(QStringLiteral("xl/worksheets/sheet1.xml")).contains("<f>"));
    const QStringList problems = CheckWorkbookFile(output);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// Format 1, a bold font, is set on row 3 and on columns B and C. The cells written below do not
// exist yet, so each must take its format from its row or column, or have none.
TEST(WorkbookFormats, NewCellsTakeTheFormatOfTheirRowOrColumn) {
    auto parts = MinimalParts("<row r=\"3\" s=\"1\" customFormat=\"1\"/>");
    // The column definitions go before sheetData because the worksheet format fixes the order of
    // its elements.
    parts[QStringLiteral("xl/worksheets/sheet1.xml")].replace(
        "<sheetData>",
        R"(<cols><col min="2" max="3" width="20" style="1" customWidth="1"/></cols><sheetData>)");
    // Formats, fonts and fills are referred to by their position from 0. The second xf is
    // therefore format 1, and its fontId 1 is the bold font. A format added by the engine becomes
    // number 2.
    parts[QStringLiteral("xl/styles.xml")] =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<fonts count="2"><font><sz val="11"/></font><font><b/><sz val="11"/></font></fonts>)"
        R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
        R"(<borders count="1"><border/></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
        R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
        R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>)"
        R"(</styleSheet>)";
    parts[QStringLiteral("xl/_rels/workbook.xml.rels")].replace(
        "</Relationships>",
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)");
    parts[QStringLiteral("[Content_Types].xml")].replace(
        "</Types>",
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)");
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.xlsx"));
    auto workbook = TXlsxWorkbook::FromBytes(MakeZip(parts), QStringLiteral("t.xlsx"));
    // B2 lies in column B, and row 2 has no definition, so the column's format 1 applies. E3 lies
    // in no defined column but in row 3, so the row's format 1 applies. E2 has neither and must be
    // written without a format.
    workbook->SetCellText(2, 2, QStringLiteral("column"));
    workbook->SetCellText(3, 5, QStringLiteral("row"));
    workbook->SetCellText(2, 5, QStringLiteral("plain"));
    // Centring C2 cannot change format 1 itself, which the row, the columns and other cells share.
    // It needs a copy with the alignment added, and the cell keeps no text.
    workbook->SetCellHorizontalAlignment(2, 3, "center");
    workbook->SaveAs(output);
    const QStringList problems = CheckWorkbookFile(output);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    const QByteArray sheet = ReadZipParts(output).at(QStringLiteral("xl/worksheets/sheet1.xml"));
    // The checks compare the written bytes, so they depend on the order of the attributes as well
    // as their values. t="s" says that the cell refers to the shared strings, though the input
    // came without such a table.
    EXPECT_TRUE(sheet.contains(R"(<c r="B2" s="1" t="s">)")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(R"(<c r="E3" s="1" t="s">)")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(R"(<c r="E2" t="s">)")) << sheet.toStdString();
    // The centred format keeps the column's bold font.
    EXPECT_TRUE(sheet.contains(R"(<c r="C2" s="2"/>)")) << sheet.toStdString();
    const QByteArray styles = ReadZipParts(output).at(QStringLiteral("xl/styles.xml"));
    // All attributes of format 1 are still there, above all fontId="1"; only the alignment and the
    // flag that applies it are new.
    EXPECT_TRUE(styles.contains(
        R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment horizontal="center"/></xf>)"))
        << styles.toStdString();
}

// Random damage to the real template, part by part and to the zip file as a
// whole: every outcome is success or Exception (the sanitizers watch for
// anything worse). The seed is fixed, so a failure repeats.
TEST(WorkbookGarbage, RandomlyDamagedTemplatesNeverCrashTheReader) {
    // The template is unpacked once and packed again below, so damage to single parts and to the
    // whole archive starts from the same content.
    const auto parts = ReadZipParts(TemplatePath());
    ASSERT_FALSE(parts.empty());
    const QByteArray zip = MakeZip(parts);
    // Both lambdas draw from this one generator by reference. One more or one fewer draw shifts
    // everything after it, so changing the damage also changes the input of later rounds.
    std::mt19937 random(20240305);
    // Gives an index from 0 to size - 1, for example 0 to 19 for a size of 20. A size of 0 counts
    // as 1, which avoids a division by zero and gives 0.
    auto pick = [&random](qsizetype size) {
        return static_cast<qsizetype>(random() %
                                      static_cast<unsigned>(std::max<qsizetype>(size, 1)));
    };
    // Characters that matter in XML markup, entities, numbers and cell references. One of them in
    // the wrong place more often gets past the first syntax check than an arbitrary byte would.
    static constexpr char Noise[] = "<>/=\"&;_x0123456789 rcsvtA:";
    // Takes its bytes by value, so the caller's copy stays intact, and makes one to four edits.
    auto damage = [&](QByteArray bytes) {
        const int edits = 1 + static_cast<int>(random() % 4);
        // A removal can take the last bytes, so emptiness is checked before each edit; the cases
        // below need a byte at the chosen position.
        for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
            const qsizetype at = pick(bytes.size());
            switch (random() % 4) {
            case 0:
                // Removes 1 to 20 bytes. A count that runs past the end only removes what is
                // there.
                bytes.remove(at, 1 + pick(20));
                break;
            case 1:
                // Repeats a piece of up to 40 bytes at another place, which can give duplicate
                // attributes, elements or references. mid() makes a copy first, so the insertion
                // does not disturb its own source.
                bytes.insert(at, bytes.mid(pick(bytes.size()), 1 + pick(40)));
                break;
            case 2:
                // sizeof counts the terminating zero of the literal, so one is taken off to keep
                // it from being drawn.
                bytes[at] = Noise[random() % (sizeof Noise - 1)];
                break;
            default:
                // The cast keeps the low eight bits, so any byte can appear, including zero and
                // bytes that are not valid UTF-8.
                bytes[at] = static_cast<char>(random());
                break;
            }
        }
        return bytes;
    };
    constexpr int Rounds = 600;
    int opened = 0;
    for (int round = 0; round < Rounds; ++round) {
        QByteArray input;
        // Rounds 0, 6, 12 and so on to 594 damage the archive itself, 100 of the 600. The other
        // 500 damage one part and pack it again, so the archive is valid and the damage gets as
        // far as the code that reads the parts.
        if (round % 6 == 0) {
            input = damage(zip);
        } else {
            // A new copy for each round keeps damage from adding up, so a failing round depends on
            // its own edits alone.
            auto broken = parts;
            auto it = broken.begin();
            std::advance(it, pick(static_cast<qsizetype>(broken.size())));
            it->second = damage(it->second);
            input = MakeZip(broken);
        }
        try {
            auto workbook = TXlsxWorkbook::FromBytes(input, QStringLiteral("fuzz.xlsx"));
            const int sheet = workbook->FindWorksheet(QStringLiteral("Sheet1"));
            // A missing sheet is no reason to stop here, unlike in WorkbookDamage. The edits below
            // then go to whichever sheet is active, or end in an Exception.
            if (sheet >= 0)
                workbook->ActivateSheet(sheet);
            workbook->SetCellHorizontalAlignment(2, 2, "center");
            workbook->SetCellText(2, 2, QStringLiteral("Y-M-D"));
            workbook->SetCellText(1, 1, QStringLiteral("1"));
            (void)workbook->CellText(1, 2);
            // Writing is part of the trial, since damage that reading let through may only matter
            // when the parts are put together again.
            EXPECT_FALSE(workbook->ToBytes().isEmpty());
            // Reached only when opening, editing and writing all went through without an
            // Exception. More than 60 of the 600 rounds must get this far.
            ++opened;
        } catch (const Exception&) {
        }
    }
    // The rounds must reach past the zip layer, or they test nothing.
    EXPECT_GT(opened, Rounds / 10);
}

} // namespace
