#pragma once

#include "HistoryRecord.h"
#include "HistoryStatistics.h"
#include "HistoryStore.h"
#include "HistoryUnits.h"
#include "Progress.h"
#include "SafeSave.h"

#include <QDate>
#include <QRectF>
#include <QSizeF>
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

// The period's results oldest first, one at a time (a query over the
// history, say); false when the visitor stopped. Called once for each pass
// the report makes over them, so none of them is kept.
using TReportRows = std::function<bool(const THistoryVisitor&)>;

// Everything the report shows.
struct TReportInput {
    // The period's results, removed ones left out, in any order; or, for a
    // period of any length, none here and Rows set.
    std::vector<THistoryRecord> Records;
    TReportRows Rows;
    // How many results Rows hands over, counted apart (none: not counted);
    // a report holding any other number is not made. Records count
    // themselves.
    std::optional<qint64> Count;
    TPatient Patient;
    THistoryStatistics Statistics;
    TUnitChoice Unit = TUnitChoice::AsMeasured;
    TReportPeriod Period;
    TChartPainter Chart;      // none: the report has no chart
    TDateTime ReportDate = 0; // 0: today
    QString Program;          // footer; empty: ProgramNameAndVersion()
};

// The report for the doctor: the same pages for the PDF and the printer.
namespace Report {

inline const QString Extension = QStringLiteral(".pdf");

// "TELVO Report YYYY-MM-DD.pdf" for the day of `now`.
QString ProposedFileName(TDateTime now);
// The program's name and version, as the footer names them.
QString ProgramNameAndVersion();

// A4 portrait with the report's margins, for a PDF writer or a printer.
void UseReportPage(QPagedPaintDevice& device);
// The chart's box on the summary page of that page, in millimetres: the
// shape a chart recorded before the report is made is recorded in.
QSizeF ChartSizeMm();

// Where the pages break, found by one pass over the results for a
// device's page and resolution: what the summary page says of them, and
// where each page of the table begins, so that painting checks it lays out
// the pages it announced.
struct TReportPlan {
    struct TPageStart {
        qint64 Row = 0; // the first result on the page, from 0
        int Line = 0;   // its first line there (past 0 when it began a page before)
    };
    double Dpi = 0;
    QRectF Page; // the device's paint rectangle, in its pixels
    qint64 Rows = 0;
    bool Annotated = false; // with the meal and note columns
    QString PeriodText;
    QString MetersText;
    int SummaryPages = 0;
    std::vector<TPageStart> TablePages;

    int Pages() const { return SummaryPages + static_cast<int>(TablePages.size()); }
    // Made for this device's page and resolution.
    bool Fits(const QPagedPaintDevice& device) const;
};

// How many results the input holds when it knows without reading them:
// its records, or the count beside its rows.
std::optional<qint64> KnownCount(const TReportInput& input);

// The plan for `device` (set up by UseReportPage). Reads every result once.
// `progress` counts the results laid out of KnownCount (0 when not
// known); its last call, with the plan made, has every result read. A stop
// raises TCancelled.
TReportPlan PlanReport(const TReportInput& input, QPagedPaintDevice& device,
                       const TProgress& progress = {});
// The same for an A4 PDF, before its file is chosen.
TReportPlan PlanPdf(const TReportInput& input, const TProgress& progress = {});

// How painting the pages ended.
enum class TPaintEnd {
    Done,
    Refused,    // the device would not begin or add a page
    Incomplete, // the pages laid out were not those planned, or held other results
};

// Paints pages `first` to `last` (from 1; 0 for "from the first" and "to
// the last"), each with its footer "Page n of m" and the program, reading
// the results once more; `plan` must fit the device. Tells `progress`
// after each page painted: the pages done of those in the range. A stop
// raises TCancelled once the painter has let the device go; what a
// device does with the pages it had is its own (a PDF writer's file is
// the caller's to drop).
TPaintEnd PaintReport(const TReportInput& input, const TReportPlan& plan, QPagedPaintDevice& device,
                      int first = 0, int last = 0, const TProgress& progress = {});

// The report as an A4 PDF, written whole or not at all: a report that
// would lack results, or hold others than planned, is not written (Failed,
// saying how many it held). `plan` (from PlanPdf) saves its pass; without
// one the pass is made here, told as (0, 0), nothing being known yet, and
// then the pages. A stop from `progress` raises TCancelled with no file
// written and an old file as it was.
TSaveResult WriteReportPdf(const QString& fileName, const TReportInput& input,
                           const TReportPlan* plan = nullptr, const TProgress& progress = {});

// The same pages on a printer (or the print preview's printer), pages
// `first` to `last` as PaintReport takes them, `progress` told as
// WriteReportPdf tells it. The printer comes from the window's side, so
// this library needs no widgets. False when it refused or the pages would
// lack results. A stop raises TCancelled; the pages a printer was given
// before it are the printer's (Qt's print engines on Linux cannot take a
// job back), so only the caller can keep a stopped print from the paper.
bool PrintReport(const TReportInput& input, QPagedPaintDevice& printer, int first = 0, int last = 0,
                 const TReportPlan* plan = nullptr, const TProgress& progress = {});

// The summary page (patient, period, meters, statistics, chart) laid out
// for `device`, the texts of the results from `plan`; the table of results
// follows it on pages of its own.
std::unique_ptr<QTextDocument>
BuildSummaryDocument(const TReportInput& input, const TReportPlan& plan, QPagedPaintDevice& device);

} // namespace Report
