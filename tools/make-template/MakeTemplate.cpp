// Writes the workbook template of the spreadsheet export: one worksheet
// "Sheet1" whose first row holds bold, centred column titles over columns
// sized for the exported values, with the title row frozen.
//
// Usage: telvo-make-template <output .xlsx>

#include "Exception.h"
#include "XlsxPackage.h"
#include "XlsxWorkbook.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <cstdio>

namespace {

// One table feeds both SharedStrings and Sheet: an entry's position is its string index and also
// fixes its column letter, so reordering the entries moves the title and the width together.
struct TColumn {
    const char* Title;
    double Width; // in characters of the default font
};

// One column per exported value: row number, date format, date, time,
// cholesterol reading, control reading.
constexpr TColumn Columns[] = {
    {"No.", 8},   {"Date Format", 14}, {"Date", 16},
    {"Time", 14}, {"Cholesterol", 20}, {"Control", 20},
};
// Taken from the table, 6 at present, so the string counts, the dimension and the row span follow
// when a column is added. Sheet builds each column letter from a single character, which limits
// the table to 26 entries, A to Z.
constexpr int ColumnCount = static_cast<int>(std::size(Columns));
// Cell format 1 of the style sheet below: bold and centred.
constexpr int TitleFormat = 1;

// An XML declaration must be the very first thing in its part, so each builder starts with this
// and puts nothing before it, not even a blank.
constexpr char Declaration[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Gives a reader the media type of each part. The two Default entries go by file extension and an
// Override goes by full name; names here start with a slash, while those passed to SetPart in main
// do not. A new part of a special type needs its own Override, or it counts as plain
// application/xml.
QByteArray ContentTypes() {
    return QByteArray(Declaration) +
           R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/>)"
           R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
           R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
           R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
           R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
           R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
           R"(</Types>)";
}

// The entry point of the package: a reader follows the officeDocument relationship to find the
// workbook instead of assuming its path. Targets are relative to the package root.
QByteArray RootRelationships() {
    return QByteArray(Declaration) +
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
           R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
           R"(</Relationships>)";
}

QByteArray AppProperties() {
    return QByteArray(Declaration) +
           R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
           R"(<Application>TELVO</Application></Properties>)";
}

// The r:id of the sheet is looked up in WorkbookRelationships, where rId1 is the worksheet. The
// rId1 in RootRelationships belongs to another part and has nothing to do with it. The sheet name
// must stay the one main searches for in its check.
QByteArray Workbook() {
    return QByteArray(Declaration) +
           R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
           R"(<bookViews><workbookView activeTab="0"/></bookViews>)"
           R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
           R"(</workbook>)";
}

// Targets are relative to the folder of xl/workbook.xml, so "styles.xml" means xl/styles.xml. A
// leading "xl/" here would point to xl/xl/.
QByteArray WorkbookRelationships() {
    return QByteArray(Declaration) +
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
           R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
           R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
           R"(</Relationships>)";
}

// Entries refer to each other by position, counted from zero: TitleFormat 1 picks the second xf of
// cellXfs, whose fontId 1 picks the second font, the bold one. Insert new fonts or formats at the
// end, and adjust the count attributes by hand. The fills "none" and "gray125" come first because
// spreadsheet programs reserve the first two places for them.
QByteArray Styles() {
    return QByteArray(Declaration) +
           R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           R"(<fonts count="2">)"
           R"(<font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
           R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
           R"(</fonts>)"
           R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
           R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
           R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
           R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
           R"(<cellXfs count="2">)"
           R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
           R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1">)"
           R"(<alignment horizontal="center"/></xf>)"
           R"(</cellXfs>)"
           R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
           R"(<dxfs count="0"/><tableStyles count="0"/>)"
           R"(</styleSheet>)";
}

// Writes the titles in table order, so title i gets string index i, the number Sheet puts in its
// cells. Both counts are equal because each title is used once and no two are alike.
QByteArray SharedStrings() {
    QByteArray xml = QByteArray(Declaration) +
                     R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )" +
                     QByteArray("count=\"") + QByteArray::number(ColumnCount) +
                     "\" uniqueCount=\"" + QByteArray::number(ColumnCount) + "\">";
    // Titles go in as they are, without XML escaping, so a title with & or < would make the part
    // malformed.
    for (const TColumn& column : Columns)
        xml += QByteArray("<si><t>") + column.Title + "</t></si>";
    return xml + "</sst>";
}

// Collects the column widths and title cells in one pass, then joins the sections in the order the
// worksheet schema prescribes: dimension, sheetViews, sheetFormatPr, cols, sheetData, pageMargins.
// Moving cols behind sheetData, for instance, would make the sheet invalid.
QByteArray Sheet() {
    QByteArray cols;
    QByteArray cells;
    for (int i = 0; i < ColumnCount; ++i) {
        // Column numbers start at 1, string indexes at 0. For i = 2 the loop writes a col with min
        // and max 3 and width 16, and a cell C1 with the value 2, which stands for "Date".
        const QByteArray n = QByteArray::number(i + 1);
        cols += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" +
                QByteArray::number(Columns[i].Width) + "\" customWidth=\"1\"/>";
        const QByteArray reference = QByteArray(1, static_cast<char>('A' + i)) + '1';
        // With t="s" the value is an index into the shared strings; without it the cell would show
        // the bare number i.
        cells += "<c r=\"" + reference + "\" s=\"" + QByteArray::number(TitleFormat) +
                 "\" t=\"s\"><v>" + QByteArray::number(i) + "</v></c>";
    }
    // 'A' + 5 is F for six columns, which gives the dimension A1:F1.
    const QByteArray last = QByteArray(1, static_cast<char>('A' + ColumnCount - 1));
    return QByteArray(Declaration) +
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
           "<dimension ref=\"A1:" + last + "1\"/>" +
           R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0">)"
           R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"
           R"(<selection pane="bottomLeft" activeCell="A2" sqref="A2"/>)"
           R"(</sheetView></sheetViews>)"
           R"(<sheetFormatPr defaultRowHeight="15"/>)" +
           "<cols>" + cols + "</cols>" +
           "<sheetData><row r=\"1\" spans=\"1:" + QByteArray::number(ColumnCount) + "\">" + cells +
           "</row></sheetData>" +
           R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"
           R"(</worksheet>)";
}

} // namespace

// Builds the package in memory, reads it back, and touches the disk only after that check. Returns
// 2 for wrong usage, 1 when building, checking or writing raises an Exception, and 0 once the file
// is in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output .xlsx>\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    try {
        TXlsxPackage package;
        package.SetPart(QStringLiteral("[Content_Types].xml"), ContentTypes());
        package.SetPart(QStringLiteral("_rels/.rels"), RootRelationships());
        package.SetPart(QStringLiteral("docProps/app.xml"), AppProperties());
        package.SetPart(QStringLiteral("xl/workbook.xml"), Workbook());
        package.SetPart(QStringLiteral("xl/_rels/workbook.xml.rels"), WorkbookRelationships());
        package.SetPart(QStringLiteral("xl/styles.xml"), Styles());
        package.SetPart(QStringLiteral("xl/sharedStrings.xml"), SharedStrings());
        package.SetPart(QStringLiteral("xl/worksheets/sheet1.xml"), Sheet());
        // The same bytes are checked and later written, so the file on disk is exactly what was
        // read back.
        const QByteArray bytes = package.ToBytes();

        // The export opens the template with the same engine; refuse to
        // install one it could not use.
        const auto check = TXlsxWorkbook::FromBytes(bytes, output);
        const int sheet = check->FindWorksheet(QStringLiteral("Sheet1"));
        check->ActivateSheet(sheet);
        // A1 must read "No.", which takes the sheet, its cell and string index 0 all being
        // resolved.
        if (check->CellText(1, 1) != QLatin1String(Columns[0].Title))
            throw Exception(QStringLiteral("the written template does not read back"));

        // The result is not looked at, since a missing folder makes the open below fail, and that
        // is reported.
        QDir().mkpath(QFileInfo(output).absolutePath());
        // QSaveFile writes to a temporary file and renames it on commit, so an earlier template
        // stays whole when the write fails halfway.
        QSaveFile file(output);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw Exception(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    } catch (const Exception& e) {
        std::fprintf(stderr, "telvo-make-template: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
