#pragma once

#include "DateTimeValue.h"
#include "FhirExport.h"
#include "HistoryStore.h"
#include "ReportDocument.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPrinter;
class QPrintPreviewDialog;
class QWidget;
class TJobContext;
class TSaveDialog;
class TSqlConnection;
struct TJob;

// The period's results as the history holds them: the page's filter
// (removed results left out) over the database the window's connection
// has open. The commands count and read them in their jobs, each job on a
// connection of its own beside the window's.
struct TStoredPeriod {
    const TSqlConnection* Connection = nullptr;
    THistoryFilter Filter;
};

// The History page's commands that write a file, "P&DF Report...",
// "&Print...", "Export &CSV..." and "E&xport FHIR...": the dialogs, the
// questions and the boxes around the report and exchange libraries, whose
// work runs as jobs beside the window (a progress dialog with Cancel when
// it lasts; a cancel writes no file and shows no box). The page hands over
// what it shows (the period, the patient, the statistics, the unit and the
// chart's painter, which is called on the job's worker).
class TReportCommands {
public:
    using TClock = std::function<TDateTime()>;

    // `parent` owns the dialogs while they show. `dialog` is the save
    // dialog to use (a QFileDialog when null); `clock` the current time.
    explicit TReportCommands(QWidget* parent = nullptr, TSaveDialog* dialog = nullptr,
                             TClock clock = Now);
    ~TReportCommands();
    TReportCommands(const TReportCommands&) = delete;
    TReportCommands& operator=(const TReportCommands&) = delete;

    // What the page passes: the period's results (removed ones left out).
    static TReportInput Input(std::vector<THistoryRecord> records, const TPatient& patient,
                              const THistoryStatistics& statistics, TUnitChoice unit,
                              const TReportPeriod& period, TChartPainter chart);
    // The same with the results read as the report needs them, and their
    // count.
    static TReportInput Input(TReportRows rows, qint64 count, const TPatient& patient,
                              const THistoryStatistics& statistics, TUnitChoice unit,
                              const TReportPeriod& period, TChartPainter chart);

    // A report of more pages than this asks before it is made (a few
    // thousand pages: an hour of printing, a ream of paper).
    static constexpr int AskAbovePages = 3000;
    // Another length to ask above, for tests of the question.
    void AskAbove(int pages) { LongReport = pages; }

    // The pages planned in a job, the question of a long report, the save
    // dialog proposing "TELVO Report YYYY-MM-DD.pdf", then the PDF written
    // in a job. The input's results as they are (read on the worker).
    void PdfReport(const TReportInput& input);
    // The same with the results of `period`, counted and read in the jobs.
    void PdfReport(const TReportInput& input, const TStoredPeriod& period);
    // The pages planned in a job, then the print preview of them, painted
    // in a job each time it asks (and for the printer), printed from there.
    void Print(const TReportInput& input);
    void Print(const TReportInput& input, const TStoredPeriod& period);
    // Save dialog, then the CSV of the period's results.
    void ExportCsv(const std::vector<THistoryRecord>& records);
    // The same for the results of `period`, counted before the dialog.
    void ExportCsv(const TStoredPeriod& period);
    // Save dialog, then the FHIR Bundle of the person's results of the
    // period, read from the history as it is written.
    void ExportFhir(TSqlConnection& connection, const TFhirRequest& request);

    // The commands' texts for the page's buttons (translated).
    static QString PdfReportCaption();
    static QString PrintCaption();
    static QString ExportCsvCaption();
    static QString ExportFhirCaption();

private:
    // The name the user settled on (extension added, replacing agreed);
    // empty when they cancelled or the file cannot be written (told already).
    QString ChooseFile(const QString& filter, const QString& title, const QString& proposed,
                       const QString& extension);
    void Tell(const TSaveResult& result, const QString& savedText, const QString& fileName);
    // The input dated now; false (told already) when it has no results.
    bool Dated(const TReportInput& input, const TStoredPeriod* period, TReportInput& dated) const;
    // True when the report is short, or the user agrees to its length.
    bool AgreeToPages(int pages) const;
    void MakePdf(const TReportInput& input, const TStoredPeriod* period);
    void MakePrint(const TReportInput& input, const TStoredPeriod* period);
    // Paints the preview's or the printer's pages in a job; false when the
    // user cancelled or the job failed (told already).
    static bool PaintInJob(QPrintPreviewDialog& preview, QPrinter& target,
                           const TReportInput& input, const TStoredPeriod* period,
                           std::optional<qint64>& count, const Report::TReportPlan& plan,
                           bool& printed);
    void SaveCsv(bool empty, const TStoredPeriod* period,
                 const std::function<TSaveResult(const QString&, TJobContext&)>& write);

    QWidget* Parent;
    std::unique_ptr<TSaveDialog> OwnDialog;
    TSaveDialog* Dialog;
    TClock Clock;
    int LongReport = AskAbovePages;
};
