#pragma once

#include "HistoryRecord.h"
#include "HistoryStatistics.h"
#include "HistoryUnits.h"
#include "SafeSave.h"

#include <QDate>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QTextDocument;

// Paints the chart of the period into any painter, filling the rectangle.
// The report calls it while it paints the page, so the chart reaches the
// PDF or the printer at their own resolution (as vectors where the chart
// draws lines and text).
using TChartPainter = std::function<void(QPainter&, const QRectF&)>;

// The period the page's filter chose; a missing end is open.
struct TReportPeriod {
    std::optional<QDate> From;
    std::optional<QDate> To;
};

// Everything the report shows; the records are the period's, removed ones
// left out, in any order.
struct TReportInput {
    std::vector<THistoryRecord> Records;
    TPatient Patient;
    THistoryStatistics Statistics;
    TUnitChoice Unit = TUnitChoice::AsMeasured;
    TReportPeriod Period;
    TChartPainter Chart;      // none: the report has no chart
    TDateTime ReportDate = 0; // 0: today
    QString Program;          // footer; empty: ProgramNameAndVersion()
};

// The report for the doctor: one document for the PDF and the printer.
namespace Report {

inline const QString Extension = QStringLiteral(".pdf");

// "TELVO Report YYYY-MM-DD.pdf" for the day of `now`.
QString ProposedFileName(TDateTime now);
// The program's name and version, as the footer names them.
QString ProgramNameAndVersion();

// A4 portrait with the report's margins, for a PDF writer or a printer.
void UseReportPage(QPagedPaintDevice& device);

// The document laid out for `device`'s page and resolution: the summary
// page (patient, period, meters, statistics, chart), then the table of
// results, its header row repeated on every page. Builds for 0 records too;
// the commands refuse those before.
std::unique_ptr<QTextDocument> BuildReportDocument(const TReportInput& input,
                                                   QPagedPaintDevice& device);

// Paints pages `first` to `last` (from 1; 0 for "from the first" and "to the
// last") of a document BuildReportDocument made for `device`, each with its
// footer "Page n of m" and the program. False when the device refused.
bool PaintReport(QTextDocument& document, QPagedPaintDevice& device, int first = 0, int last = 0);

// The report as an A4 PDF, written whole or not at all.
TSaveResult WriteReportPdf(const QString& fileName, const TReportInput& input);

// The same document on a printer (or the print preview's printer), pages
// `first` to `last` as PaintReport takes them. The printer comes from the
// window's side, so this library needs no widgets. False when it refused.
bool PrintReport(const TReportInput& input, QPagedPaintDevice& printer, int first = 0,
                 int last = 0);

} // namespace Report
