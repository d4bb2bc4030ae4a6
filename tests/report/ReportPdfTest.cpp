/*
 * Writes reports to temporary directories and reads them back as text with outside tools, so the
 * checks apply to what ends up on the page. ReportOf turns records into a complete input, which
 * goes either to WriteReportPdf or, through a QPrinter set to PDF output, to PrintReport. Other
 * tests call the text and file name helpers directly with tables of values. Page numbers in the
 * footers start at 1 while the page lists start at 0, and the first page is expected to be a
 * summary without the results table.
 */
#include "ReportDocument.h"
#include "ReportFixture.h"
#include "ReportTexts.h"

#include <QDir>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// The order of the steps matters: the count is taken before the records are moved away, and the
// chart is built afterwards from input.Records, because the parameter no longer holds them by
// then.
TReportInput ReportOf(std::vector<THistoryRecord> records) {
    TReportInput input;
    input.Statistics = HandStatistics(static_cast<int>(records.size()));
    input.Records = std::move(records);
    input.Patient = FullPatient();
    input.Unit = TUnitChoice::MmolPerL;
    input.ReportDate = At(2026, 12, 16, 10, 0);
    input.Program = QStringLiteral("VEXA Health Desk version 1.0.0");
    input.Chart = SimpleChart(input.Records);
    return input;
}

// The header line of the results table as pdftotext lays it out.
const QRegularExpression HeaderLine(
    QStringLiteral("Date\\s+Time\\s+Cholesterol \\(mmol/L\\)\\s+Control \\(mmol/L\\)\\s+Flags"));

} // namespace

TEST(ReportPdfTest, ThreeHundredResultsAllThereWithHeaderOnEveryPage) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    const TReportInput input = ReportOf(DailyHistory(300));
    const TSaveResult result = Report::WriteReportPdf(file, input);
    ASSERT_TRUE(result.Ok()) << result.Detail.toStdString();

    const TPdfInfo info = PdfInfo(file);
    EXPECT_TRUE(info.PageSize.endsWith(QStringLiteral("(A4)"))) << info.PageSize.toStdString();
    const QStringList pages = PdfPages(file);
    // Two tools have to agree on the number of pages, and the check also protects the indexing
    // that follows.
    ASSERT_EQ(pages.size(), info.Pages);
    ASSERT_GE(pages.size(), 6); // a summary page, then about 40 results a page

    const QString all = pages.join(u'\f');
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Cholesterol results")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Zoë Ångström-Łukasiewicz")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("1961-04-23")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("2026-12-16")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("TELVO-C1, serial number TV20240117")));
    for (int n = 1; n <= pages.size(); ++n) {
        const QString footer = QStringLiteral("Page %1 of %2").arg(n).arg(pages.size());
        EXPECT_TRUE(pages[n - 1].contains(footer)) << "no \"" << footer.toStdString() << '"';
        EXPECT_TRUE(pages[n - 1].contains(input.Program)) << "page " << n;
        // The summary page has no results table, so the header row is looked for from page 2 on.
        if (n >= 2) {
            EXPECT_TRUE(HeaderLine.match(pages[n - 1]).hasMatch())
                << "page " << n << " has no header row:\n"
                << pages[n - 1].left(400).toStdString();
        }
    }
    // Every result once, in order of its date.
    qsizetype last = -1;
    for (const THistoryRecord& r : input.Records) {
        const QString date = ReportTexts::DateText(r.TestDateTime);
        // Each search starts behind the previous hit, so a missing or misplaced row is not found
        // and gives -1. Starting with last at -1 makes this fail for the first record too, since
        // -1 is not greater than -1. The date is escaped for the pattern; the time text is only
        // digits and a colon.
        const qsizetype at = all.indexOf(QRegularExpression(QStringLiteral("^\\s*") +
                                                                QRegularExpression::escape(date) +
                                                                QStringLiteral("\\s+") + r.TimeText,
                                                            QRegularExpression::MultilineOption),
                                         last + 1);
        ASSERT_GT(at, last) << date.toStdString() << ' ' << r.TimeText.toStdString()
                            << " missing or out of order";
        last = at;
    }
}

TEST(ReportPdfTest, PrinterGetsTheSameDocumentAsThePdf) {
    QTemporaryDir dir;
    const TReportInput input = ReportOf(DailyHistory(120));
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(Report::WriteReportPdf(pdf, input).Ok());

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(printed);
    // Comes before PrintReport, so the page setup is in place when the layout is made; the page
    // size comparison below depends on it.
    Report::UseReportPage(printer);
    // No range has been set, so both page numbers are 0, which Qt uses for the whole document.
    ASSERT_TRUE(Report::PrintReport(input, printer, printer.fromPage(), printer.toPage()));

    const QStringList a = PdfPages(pdf);
    const QStringList b = PdfPages(printed);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(PdfInfo(printed).PageSize, PdfInfo(pdf).PageSize);
    // Runs of blanks are collapsed first, because the spacing pdftotext puts between columns can
    // differ slightly between two devices while the words are the same.
    for (qsizetype i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].simplified(), b[i].simplified()) << "page " << i + 1;
}

TEST(ReportPdfTest, PrinterPageRangeIsHonoured) {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(printed);
    Report::UseReportPage(printer);
    // Lies well inside the document, as 300 results fill at least six pages.
    printer.setFromTo(2, 3);
    ASSERT_TRUE(Report::PrintReport(ReportOf(DailyHistory(300)), printer, printer.fromPage(),
                                    printer.toPage()));
    const QStringList pages = PdfPages(printed);
    ASSERT_EQ(pages.size(), 2);
    // The footers keep the numbers of the full document: the first printed page still says 2 and
    // does not start again at 1.
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Page 2 of")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Page 3 of")));
}

TEST(ReportPdfTest, ChartIsPaintedOnThePageAtTheDeviceResolution) {
    QTemporaryDir dir;
    TReportInput input = ReportOf(DailyHistory(10));
    struct TCall {
        QRectF Rect;
        int Dpi = 0;
        int Engine = 0;
    };
    QList<TCall> calls;
    // Replaces the sample chart with a probe that draws nothing. It copies the numbers out at
    // once, because the painter and its device belong to the report and are only there during the
    // call.
    input.Chart = [&](QPainter& painter, const QRectF& rect) {
        calls.append({rect, painter.device()->logicalDpiX(), painter.paintEngine()->type()});
    };
    ASSERT_TRUE(Report::WriteReportPdf(dir.filePath(QStringLiteral("r.pdf")), input).Ok());
    // The chart function must run exactly once; a layout pass that also painted would show up as a
    // second call.
    ASSERT_EQ(calls.size(), 1);
    const TCall& call = calls.first();
    // Straight onto the PDF's own painter (vectors), not through a picture
    // of screen resolution.
    EXPECT_EQ(call.Engine, QPaintEngine::Pdf);
    // The division turns device units into millimetres: at 300 dpi a width of 2055 units is 2055 /
    // 300 x 25.4, about 174 mm. This holds only if the rectangle is handed over in device units.
    EXPECT_GE(call.Dpi, 300);
    // The width between the margins of A4: 210 mm less 2 x 18 mm.
    EXPECT_NEAR(call.Rect.width() / call.Dpi * 25.4, 174.0, 1.0);
    EXPECT_NEAR(call.Rect.height() / call.Dpi * 25.4, 85.0, 1.0);
}

TEST(ReportPdfTest, NoResultsIsRefusedAndNothingWritten) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    // The input still has a patient, a chart and statistics; the empty list of records alone has
    // to cause the refusal.
    EXPECT_EQ(Report::WriteReportPdf(file, ReportOf({})).Status, TSaveStatus::NoResults);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(ReportPdfTest, NamesAndExtensions) {
    // One second before midnight must still give the same day, so the date may not be rounded up.
    EXPECT_EQ(Report::ProposedFileName(At(2026, 3, 7, 23, 59, 59)),
              QStringLiteral("TELVO Report 2026-03-07.pdf"));
    // Only a final .pdf counts, in capitals or not, and is then kept as typed. Other endings such
    // as .v2 or .txt are taken as part of the name and get .pdf added, and a dot in a folder name
    // plays no part.
    const struct {
        const char* Typed;
        const char* Saved;
    } cases[] = {
        {"/tmp/report", "/tmp/report.pdf"},
        {"/tmp/report.pdf", "/tmp/report.pdf"},
        {"/tmp/report.PDF", "/tmp/report.PDF"},
        {"/tmp/report.v2", "/tmp/report.v2.pdf"},
        {"/tmp/my.folder/report", "/tmp/my.folder/report.pdf"},
        {"/tmp/report.pdf.txt", "/tmp/report.pdf.txt.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithExtension(QString::fromUtf8(c.Typed), Report::Extension),
                  QString::fromUtf8(c.Saved))
            << c.Typed;
}

TEST(ReportPdfTest, ReadingsInTheChosenUnit) {
    using U = TUnitChoice;
    const QString mmol = UnitMmolPerL;
    const QString mg = UnitMgPerDl;
    // At 38.67 mg/dL per mmol/L, 5.2 becomes 201.08 and shows as 201, and 13.0 becomes 502.71 and
    // shows as 503. The double nearest to 4.05 lies just below it, so plain one-decimal printing
    // would give 4.0 where 4.1 is expected. HI, LO and NA replace the number even if one is
    // stored, keeping their case but not their blanks. An unknown unit is shown as stored, without
    // conversion.
    const struct {
        std::optional<double> Value;
        QString Unit;
        QString Flag;
        U Choice;
        QString Shown;
    } cases[] = {
        {5.2, mmol, {}, U::MmolPerL, QStringLiteral("5.2")},
        {5.2, mmol, {}, U::MgPerDl, QStringLiteral("201")},
        {201, mg, {}, U::MmolPerL, QStringLiteral("5.2")},
        {201, mg, {}, U::AsMeasured, QStringLiteral("201 mg/dL")},
        {4.05, mmol, {}, U::AsMeasured, QStringLiteral("4.1 mmol/L")},
        {2.59, mmol, QStringLiteral("<"), U::MmolPerL, QStringLiteral("<2.6")},
        {13.0, mmol, QStringLiteral(">"), U::MgPerDl, QStringLiteral(">503")},
        {0.0, {}, QStringLiteral("HI"), U::MmolPerL, QStringLiteral("HI")},
        {9.9, mmol, QStringLiteral("lo "), U::MgPerDl, QStringLiteral("lo")},
        {std::nullopt, QStringLiteral("NA"), QStringLiteral("NA"), U::MmolPerL,
         QStringLiteral("NA")},
        {std::nullopt, mmol, {}, U::MmolPerL, QString()},
        {0.0, mmol, {}, U::MmolPerL, QString()},
        {std::nan(""), mmol, {}, U::MmolPerL, QString()},
        {7.5, QStringLiteral("mg"), {}, U::MmolPerL, QStringLiteral("7.5 mg")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportTexts::ReadingText(c.Value, c.Unit, c.Flag, c.Choice), c.Shown)
            << c.Value.value_or(-1) << ' ' << c.Unit.toStdString() << ' ' << c.Flag.toStdString();
}

TEST(ReportPdfTest, PeriodAndMeters) {
    // The earliest date comes last in the list, so the period has to be searched for and cannot be
    // read off the first and last record.
    std::vector<THistoryRecord> records{Result(1, At(2025, 2, 1), 5), Result(2, At(2025, 6, 9), 5),
                                        Result(3, At(2024, 12, 31), 5)};
    records[1].SerialNumber = QStringLiteral("TV2");
    records[2].MeterType = QStringLiteral("TELVO-C2");
    records[2].SerialNumber.clear();
    EXPECT_EQ(ReportTexts::PeriodText({}, records), QStringLiteral("2024-12-31 to 2025-06-09"));
    // A bound that is given wins over the records; an open one is filled from the earliest or
    // latest test date.
    EXPECT_EQ(ReportTexts::PeriodText({QDate(2024, 1, 1), std::nullopt}, records),
              QStringLiteral("2024-01-01 to 2025-06-09"));
    EXPECT_EQ(ReportTexts::PeriodText({std::nullopt, QDate(2025, 12, 31)}, records),
              QStringLiteral("2024-12-31 to 2025-12-31"));
    // Serial numbers are gathered under their meter type and sorted as text, so TV2 precedes
    // TV20240117 although it comes second in the list. A meter without a serial number is listed
    // by its type alone.
    EXPECT_EQ(ReportTexts::MetersText(records),
              QStringLiteral("TELVO-C1, serial numbers TV2, TV20240117\nTELVO-C2"));
}

// The report a doctor gets for a year of results: a summary page and one
// page of results. TELVO_REPORT_EXAMPLE names a file to keep it in.
TEST(ReportPdfTest, AYearOfResultsIsASummaryPageAndOnePageOfResults) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("year.pdf"));
    const TReportInput input = ReportOf(YearOfResults());
    ASSERT_TRUE(Report::WriteReportPdf(file, input).Ok());
    const QString keep = qEnvironmentVariable("TELVO_REPORT_EXAMPLE");
    if (!keep.isEmpty()) {
        // QFile::copy does not overwrite, so an earlier example has to go first. A missing file is
        // no problem, hence the unchecked result. The copy is made before the page checks, so it
        // is there to look at even if they fail.
        QFile::remove(keep);
        EXPECT_TRUE(QFile::copy(file, keep));
    }
    const QStringList pages = PdfPages(file);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_FALSE(pages[0].contains(HeaderLine));
    EXPECT_TRUE(pages[1].contains(HeaderLine));
    for (const char* text : {"Period", "2025-01-", "2025-12-", "Target range", "3.0 - 5.2 mmol/L",
                             "Above the upper target", "Control tests"})
        EXPECT_TRUE(pages[0].contains(QString::fromUtf8(text))) << text;
    // Checks presence only, since these records are not in date order.
    for (const THistoryRecord& r : input.Records)
        EXPECT_TRUE(pages[1].contains(ReportTexts::DateText(r.TestDateTime)));
}

// Notes and meal relations are columns of the table, on every page, with
// the header on one line; a note too long for its column wraps whole.
TEST(ReportPdfTest, NotesAndMealRelationsAreColumnsOfTheTable) {
    std::vector<THistoryRecord> records = DailyHistory(120);
    // One annotated record near the start and one far behind it, so that the two notes do not land
    // on the same page of the table.
    records[3].Meal = TMealRelation::Fasting;
    records[3].Note = QStringLiteral("after the walk");
    records[100].Meal = TMealRelation::NotFasting;
    records[100].Note = QStringLiteral("Retested: \"fasting\" since 20:00, felt well, slept badly");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.pdf"));
    ASSERT_TRUE(Report::WriteReportPdf(file, ReportOf(records)).Ok());
    const QStringList pages = PdfPages(file);
    ASSERT_GE(pages.size(), 3);
    const QRegularExpression header(
        QStringLiteral("Date\\s+Time\\s+Cholesterol[^\\n]*Control[^\\n]*Flags\\s+Meal\\s+Note"));
    for (int n = 2; n <= pages.size(); ++n)
        EXPECT_TRUE(header.match(pages[n - 1]).hasMatch()) << "page " << n;
    // Joining the pages and collapsing blanks lets a meal cell and the short note beside it be
    // found as one phrase.
    const QString all = pages.join(u'\n').simplified();
    EXPECT_TRUE(all.contains(QStringLiteral("Fasting after the walk"))) << all.toStdString();
    // The long note is looked up in pieces: pdftotext works line by line, so text from other
    // columns can stand between its wrapped parts and the full sentence would not be found.
    for (const char* word : {"Retested:", "\"fasting\"", "slept badly", "Not"})
        EXPECT_TRUE(all.contains(QLatin1String(word))) << word;
}
