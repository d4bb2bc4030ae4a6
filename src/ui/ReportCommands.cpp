/*
 * Carries the report, print, CSV and FHIR commands from the click to the closing message. The
 * usual path is a first job that counts, looks or plans, then the questions and the save dialog,
 * then a second job that writes or paints, and last a box with the outcome. Counts and page plans
 * found by the first job are kept in locals for the second. The jobs capture those locals by
 * reference, so the code relies on RunWindowJob returning only when the work is over.
 */
#include "ReportCommands.h"

#include "DialogService.h"
#include "HistoryCsv.h"
#include "JobProgressDialog.h"
#include "JobTitles.h"
#include "MessageBoxes.h"
#include "QtSaveDialog.h"
#include "SqlConnection.h"
#include "Translation.h"
#include "WindowJobs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsView>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {

// Captions, filters and titles are stored in English, marked by TR_NOOP, and translated each time
// they are used, so they follow a change of language.
const QString PdfCaption = QStringLiteral(TR_NOOP("P&DF Report..."));
const QString PrintCaptionText = QStringLiteral(TR_NOOP("&Print..."));
const QString CsvCaption = QStringLiteral(TR_NOOP("Export &CSV..."));
const QString FhirCaption = QStringLiteral(TR_NOOP("E&xport FHIR..."));

const QString PdfFilter = QStringLiteral(TR_NOOP("PDF File"));
const QString PdfTitle = QStringLiteral(TR_NOOP("Save Report as PDF"));
const QString CsvFilter = QStringLiteral(TR_NOOP("CSV File"));
const QString CsvTitle = QStringLiteral(TR_NOOP("Export to CSV File"));
const QString FhirFilter = QStringLiteral(TR_NOOP("FHIR File"));
const QString FhirTitle = QStringLiteral(TR_NOOP("Export to FHIR File"));
const QString PreviewTitle = QStringLiteral(TR_NOOP("Print Preview"));

const QString NoReportText =
    QStringLiteral(TR_NOOP("There are no results in this period to report."));
const QString NoExportText =
    QStringLiteral(TR_NOOP("There are no results in this period to export."));
// The same words as the Excel export's box.
const QString InUseText = QStringLiteral(TR_NOOP("The selected file is in use!"));
const QString FolderText = QStringLiteral(TR_NOOP("The folder %1 cannot be written."));
const QString IsFolderText = QStringLiteral(TR_NOOP("%1 is a folder."));
const QString FailedText = QStringLiteral(TR_NOOP("The file could not be written: %1"));
const QString ReplaceText =
    QStringLiteral(TR_NOOP("%1 already exists. Do you want to replace it?"));
const QString PdfSavedText = QStringLiteral(TR_NOOP("The report was saved."));
const QString CsvSavedText = QStringLiteral(TR_NOOP("Export to CSV finished!"));
const QString FhirSavedText = QStringLiteral(TR_NOOP("Export to FHIR finished!"));
const QString PrintFailedText = QStringLiteral(TR_NOOP("The report could not be printed."));
const QString LongReportText =
    QStringLiteral(TR_NOOP("The report will have %1 pages. Do you want to make it?"));
const QString CRLF = QStringLiteral("\r\n");

// A job of the commands: on a connection of its own to the database the
// period's connection has open (the window's when none is named).
TJob CommandJob(const QString& title, TJobUnit unit, const TStoredPeriod* period) {
    return JobOn(period ? period->Connection : nullptr, title, unit);
}

// Whether the period can be read at all: a page without a database lists
// nothing.
bool Readable(const TStoredPeriod* period) {
    // A null period means the results come with the input itself, so there is no database to
    // check.
    return !period || (period->Connection && period->Connection->Connected());
}

// The input with its results read from the period on the job's own
// connection, counted there once (the count kept for the next job); the
// input as it is without a period.
TReportInput ReadOn(const TReportInput& input, const TStoredPeriod* period, TJobContext& context,
                    std::optional<qint64>& count) {
    if (!period)
        return input;
    TSqlConnection& connection = context.Connection();
    TReportInput read = input;
    // With a period, the rows come from the database alone; records left in the copy would be a
    // second source beside it.
    read.Records.clear();
    const THistoryFilter filter = period->Filter;
    // The reader holds a reference to the job's connection, so the returned input may be used only
    // inside that job. The next job has to call ReadOn again. The filter is copied into it.
    read.Rows = [&connection, filter](const THistoryVisitor& visit) {
        return THistoryStore(connection).ForEach(filter, true, visit);
    };
    // The caller keeps `count` across jobs. If planning finds 1200 results, the writing job works
    // with 1200 as well and makes no second query.
    if (!count)
        count = THistoryStore(connection).Count(filter);
    read.Count = count;
    return read;
}

// Keeps input from the print preview while a job paints its pages: a
// click on its own Print would ask for pages again in the middle.
class TInputBlock : public QObject {
public:
    // A filter on the application sees events before the widgets do, so the preview's own children
    // need no filters of their own.
    explicit TInputBlock(QWidget* window) : Window(window) { qApp->installEventFilter(this); }
    ~TInputBlock() override { qApp->removeEventFilter(this); }
    TInputBlock(const TInputBlock&) = delete;
    TInputBlock& operator=(const TInputBlock&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // isWidgetType() has to come before the static_cast, which is valid for widgets only.
        // Returning true swallows the event. Widgets of other windows do not match, so a separate
        // progress dialog can still take a click on Cancel. The QPointer turns null if the window
        // is destroyed, and nothing is blocked from then on.
        return IsUserInput(event->type()) && watched->isWidgetType() && Window &&
               static_cast<QWidget*>(watched)->window() == Window;
    }

private:
    QPointer<QWidget> Window;
};

} // namespace

TReportCommands::TReportCommands(QWidget* parent, TSaveDialog* dialog, TClock clock)
    : Parent(parent), Dialog(dialog), Clock(std::move(clock)) {
    // `Dialog` is the pointer in use and owns nothing. A dialog passed in has to outlive this
    // object; one made here is kept by OwnDialog.
    if (!Dialog) {
        OwnDialog = std::make_unique<TQtSaveDialog>(parent);
        Dialog = OwnDialog.get();
    }
}

// Defined here because the header only declares TSaveDialog, and the unique_ptr needs the complete
// type to delete it.
TReportCommands::~TReportCommands() = default;

TReportInput TReportCommands::Input(std::vector<THistoryRecord> records, const TPatient& patient,
                                    const THistoryStatistics& statistics, TUnitChoice unit,
                                    const TReportPeriod& period, TChartPainter chart) {
    TReportInput input;
    input.Records = std::move(records);
    input.Patient = patient;
    input.Statistics = statistics;
    input.Unit = unit;
    input.Period = period;
    input.Chart = std::move(chart);
    return input;
}

TReportInput TReportCommands::Input(TReportRows rows, qint64 count, const TPatient& patient,
                                    const THistoryStatistics& statistics, TUnitChoice unit,
                                    const TReportPeriod& period, TChartPainter chart) {
    // Builds on the other overload with no records, so the results are reached through `Rows` and
    // `Count`.
    TReportInput input = Input({}, patient, statistics, unit, period, std::move(chart));
    input.Rows = std::move(rows);
    input.Count = count;
    return input;
}

QString TReportCommands::PdfReportCaption() {
    return TranslateText(PdfCaption);
}

QString TReportCommands::PrintCaption() {
    return TranslateText(PrintCaptionText);
}

QString TReportCommands::ExportCsvCaption() {
    return TranslateText(CsvCaption);
}

QString TReportCommands::ExportFhirCaption() {
    return TranslateText(FhirCaption);
}

QString TReportCommands::ChooseFile(const QString& filter, const QString& title,
                                    const QString& proposed, const QString& extension) {
    // The extension has to bring its own dot: ".pdf" makes the pattern "(*.pdf)".
    Dialog->Filter = TranslateText(filter) + QStringLiteral(" (*") + extension + u')';
    Dialog->Title = TranslateText(title);
    Dialog->FileName = proposed;
    // Only a refusal to replace an existing file comes round again, and the dialog then proposes
    // the name just refused. A cancel or an obstacle ends the loop with an empty name.
    for (;;) {
        if (!Dialog->Execute())
            return {};
        // The extension is added before the checks, so they look at the name that will really be
        // written and not at the one typed.
        Dialog->FileName = WithExtension(Dialog->FileName, extension);
        const QString fileName = Dialog->FileName;
        // Told before the user is asked to replace a file that could not be
        // replaced anyway.
        const TSaveResult obstacle = SaveObstacle(fileName);
        if (!obstacle.Ok()) {
            Tell(obstacle, {}, {});
            return {};
        }
        if (!QFileInfo::exists(fileName) ||
            ShowQuestion(TranslateText(ReplaceText).arg(fileName)) == IDYES)
            return fileName;
    }
}

void TReportCommands::Tell(const TSaveResult& result, const QString& savedText,
                           const QString& fileName) {
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // status added later.
    switch (result.Status) {
    case TSaveStatus::Saved:
        // The path written, so the user finds the file where it really is.
        ShowInfo(TranslateText(savedText) + CRLF + QDir::toNativeSeparators(fileName));
        return;
    case TSaveStatus::NoResults:
        ShowInfo(NoReportText);
        return;
    case TSaveStatus::FileInUse:
        ShowInfo(InUseText);
        return;
    case TSaveStatus::FolderNotWritable:
        ShowInfo(TranslateText(FolderText).arg(result.Detail));
        return;
    case TSaveStatus::IsFolder:
        ShowInfo(TranslateText(IsFolderText).arg(result.Detail));
        return;
    case TSaveStatus::Failed:
        ShowInfo(TranslateText(FailedText).arg(result.Detail));
        return;
    }
}

// Fills `dated` only when it returns true. Input without a period is refused when its count is
// known to be zero; an unknown count passes, and the rows of the finished plan decide later.
bool TReportCommands::Dated(const TReportInput& input, const TStoredPeriod* period,
                            TReportInput& dated) const {
    // A period's results are counted in the job that plans the pages.
    if (!Readable(period) || (!period && Report::KnownCount(input) == 0)) {
        ShowInfo(NoReportText);
        return false;
    }
    dated = input;
    // Zero stands for a date not yet set. It is fixed once, before planning, so the pages are
    // planned and written with the same date.
    if (dated.ReportDate == 0)
        dated.ReportDate = Clock();
    return true;
}

bool TReportCommands::AgreeToPages(int pages) const {
    // The limit itself still passes without a question: at the default of 3000, a report of 3000
    // pages goes straight on and one of 3001 asks.
    return pages <= LongReport || ShowQuestion(TranslateText(LongReportText).arg(pages)) == IDYES;
}

void TReportCommands::PdfReport(const TReportInput& input) {
    MakePdf(input, nullptr);
}

void TReportCommands::PdfReport(const TReportInput& input, const TStoredPeriod& period) {
    MakePdf(input, &period);
}

void TReportCommands::MakePdf(const TReportInput& input, const TStoredPeriod* period) {
    TReportInput dated;
    if (!Dated(input, period, dated))
        return;
    // The pages are counted before anything is asked, so a long report
    // says how long it is.
    Report::TReportPlan plan;
    // Filled by the planning job when there is a period, and used again by the writing job.
    std::optional<qint64> count;
    TJob planning = CommandJob(JobTitle::PdfReport(), TJobUnit::Results, period);
    planning.Work = [&](TJobContext& context) {
        const TReportInput read = ReadOn(dated, period, context, count);
        // With a count of zero nothing is planned, and the test of plan.Rows after the job tells
        // the user. An unknown count is planned, since only reading the rows can show whether
        // there are any.
        if (Report::KnownCount(read) != 0)
            plan = Report::PlanPdf(read, context.Progress());
    };
    if (!RunWindowJob(planning))
        return;
    if (plan.Rows == 0) {
        ShowInfo(NoReportText);
        return;
    }
    if (!AgreeToPages(plan.Pages()))
        return;
    const QString fileName =
        ChooseFile(PdfFilter, PdfTitle, Report::ProposedFileName(Clock()), Report::Extension);
    if (fileName.isEmpty())
        return;
    TSaveResult result;
    TJob writing = CommandJob(JobTitle::PdfReport(), TJobUnit::Pages, period);
    writing.Work = [&](TJobContext& context) {
        // The rows are read anew on this job's connection, because the reader of the planning job
        // belonged to that job. The plan is handed over with them.
        result = Report::WriteReportPdf(fileName, ReadOn(dated, period, context, count), &plan,
                                        context.Progress());
    };
    // `result` is set by the job's work, so it is shown only when the job ran through.
    if (RunWindowJob(writing))
        Tell(result, PdfSavedText, fileName);
}

void TReportCommands::Print(const TReportInput& input) {
    MakePrint(input, nullptr);
}

void TReportCommands::Print(const TReportInput& input, const TStoredPeriod& period) {
    MakePrint(input, &period);
}

void TReportCommands::MakePrint(const TReportInput& input, const TStoredPeriod* period) {
    TReportInput dated;
    if (!Dated(input, period, dated))
        return;
    QPrinter printer(QPrinter::HighResolution);
    // The page has to be set before planning, because the plan is made for this printer as it then
    // stands.
    Report::UseReportPage(printer);
    Report::TReportPlan plan;
    std::optional<qint64> known;
    TJob planning = CommandJob(JobTitle::Print(), TJobUnit::Results, period);
    planning.Work = [&](TJobContext& context) {
        const TReportInput read = ReadOn(dated, period, context, known);
        // ReadOn leaves `known` empty when there is no period. Taking the count from the input
        // here gives both cases a number to compare with the planned rows.
        known = Report::KnownCount(read);
        if (known != 0)
            plan = Report::PlanReport(read, printer, context.Progress());
    };
    if (!RunWindowJob(planning))
        return;
    if (plan.Rows == 0) {
        ShowInfo(NoReportText);
        return;
    }
    // Pages that would lack results are not shown to be printed.
    if (known && plan.Rows != *known) {
        // For example, 480 planned rows against a known count of 500 end here. An unknown count
        // skips the comparison.
        ShowInfo(PrintFailedText);
        return;
    }
    if (!AgreeToPages(plan.Pages()))
        return;
    // The preview works on `printer` by pointer, so the printer is declared first and destroyed
    // after it.
    QPrintPreviewDialog preview(&printer, Parent);
    preview.setWindowTitle(TranslateText(PreviewTitle));
    // A failure is only noted while the preview is open and told once after exec() returns,
    // however often painting failed.
    bool failed = false;
    // Asked for the preview's pages and again for the printer's; a printer
    // set up otherwise in between gets pages planned for it.
    QObject::connect(
        &preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
            bool printed = false;
            // Two results are kept apart: the return value says whether the job ran through,
            // `printed` whether the pages came out. The reject is queued so that this handler
            // returns to the preview before the dialog closes.
            if (!PaintInJob(preview, *target, dated, period, known, plan, printed)) {
                // Stopped or told: the preview has no pages to show.
                QMetaObject::invokeMethod(&preview, &QDialog::reject, Qt::QueuedConnection);
                return;
            }
            if (!printed)
                failed = true;
        });
    preview.exec();
    if (failed)
        ShowInfo(PrintFailedText);
}

bool TReportCommands::PaintInJob(QPrintPreviewDialog& preview, QPrinter& target,
                                 const TReportInput& input, const TStoredPeriod* period,
                                 std::optional<qint64>& count, const Report::TReportPlan& plan,
                                 bool& printed) {
    // The range is read before the job starts. Zero for both is Qt's sign that no range was
    // chosen.
    const int first = target.fromPage();
    const int last = target.toPage();
    // The preview's pictures of its pages are the ones being replaced: its
    // view of them must not paint until the new ones are all there.
    std::vector<QPointer<QGraphicsView>> hidden;
    for (QGraphicsView* view : preview.findChildren<QGraphicsView*>())
        if (view->isVisible()) {
            // Only views that were visible are hidden and remembered, so a view that was already
            // hidden is not shown by the loop at the end. The QPointer covers a view destroyed
            // while the job runs.
            view->hide();
            hidden.emplace_back(view);
        }
    preview.setUpdatesEnabled(false);
    bool done = false;
    {
        // The inner scope ends the input block as soon as the job is over, before the preview is
        // updated and its views come back.
        TInputBlock block(&preview);
        TJob painting = CommandJob(JobTitle::Print(), TJobUnit::Pages, period);
        painting.Work = [&](TJobContext& context) {
            printed = Report::PrintReport(ReadOn(input, period, context, count), target, first,
                                          last, &plan, context.Progress());
        };
        done = RunWindowJob(painting);
    }
    // There is no early return above, so updates and views are restored after a cancelled or
    // failed job as well.
    preview.setUpdatesEnabled(true);
    for (const QPointer<QGraphicsView>& view : hidden)
        if (view)
            view->show();
    return done;
}

void TReportCommands::ExportCsv(const std::vector<THistoryRecord>& records) {
    // No period is named, as the records are already in memory. They are captured by reference and
    // have to stay unchanged until SaveCsv returns.
    SaveCsv(records.empty(), nullptr, [&](const QString& fileName, TJobContext& context) {
        return HistoryCsv::WriteCsv(fileName, records, context.Progress());
    });
}

void TReportCommands::ExportCsv(const TStoredPeriod& period) {
    // Stays zero when the period cannot be read, so SaveCsv shows the same box as for a period
    // without results.
    qint64 count = 0;
    if (Readable(&period)) {
        TJob counting = CommandJob(JobTitle::ExportCsv(), TJobUnit::Results, &period);
        counting.Work = [&](TJobContext& context) {
            count = THistoryStore(context.Connection()).Count(period.Filter);
        };
        if (!RunWindowJob(counting))
            return;
    }
    SaveCsv(count <= 0, &period, [&](const QString& fileName, TJobContext& context) {
        TSqlConnection& connection = context.Connection();
        // Made inside the job, since it needs that job's connection. Rows are handed to the writer
        // as they are read, so no list of the records is built here.
        const THistoryStoredSource rows = [&connection,
                                           &period](const THistoryStoredVisitor& visit) {
            return THistoryStore(connection).ForEachStored(period.Filter, visit);
        };
        return HistoryCsv::StreamCsv(fileName, rows, count, context.Progress());
    });
}

// The shared end of both CSV exports. The callers differ only in how they know the period is empty
// and in `write`, which does the writing inside the job.
void TReportCommands::SaveCsv(
    bool empty, const TStoredPeriod* period,
    const std::function<TSaveResult(const QString&, TJobContext&)>& write) {
    if (empty) {
        ShowInfo(NoExportText);
        return;
    }
    const QString fileName = ChooseFile(CsvFilter, CsvTitle, HistoryCsv::ProposedFileName(Clock()),
                                        HistoryCsv::Extension);
    if (fileName.isEmpty())
        return;
    TSaveResult result;
    TJob writing = CommandJob(JobTitle::ExportCsv(), TJobUnit::Results, period);
    // `write` only returns its outcome; the box is shown by Tell after the job has ended.
    writing.Work = [&](TJobContext& context) { result = write(fileName, context); };
    if (RunWindowJob(writing))
        Tell(result, CsvSavedText, fileName);
}

void TReportCommands::ExportFhir(TSqlConnection& connection, const TFhirRequest& request) {
    // This period only tells the jobs which database to open. Its filter stays empty, because
    // `request` says which results are wanted.
    const TStoredPeriod period{&connection, {}};
    // Stays false without an open database, which then ends in the same box as a request that
    // finds nothing.
    bool any = false;
    if (connection.Connected()) {
        TJob looking = CommandJob(JobTitle::ExportFhir(), TJobUnit::Results, &period);
        looking.Work = [&](TJobContext& context) {
            any = Fhir::HasResults(context.Connection(), request);
        };
        if (!RunWindowJob(looking))
            return;
    }
    if (!any) {
        ShowInfo(NoExportText);
        return;
    }
    const QString fileName =
        ChooseFile(FhirFilter, FhirTitle, Fhir::ProposedFileName(Clock()), Fhir::Extension);
    if (fileName.isEmpty())
        return;
    // A copy, so the caller's request is left as it was. A time of zero means not set and is
    // filled in only now, after the save dialog has closed.
    TFhirRequest dated = request;
    if (dated.Now == 0)
        dated.Now = Clock();
    TSaveResult result;
    TJob writing = CommandJob(JobTitle::ExportFhir(), TJobUnit::Results, &period);
    // The history can change between the first job's look and this one, so NoResults is still
    // possible here and is handled below.
    writing.Work = [&](TJobContext& context) {
        result = Fhir::WriteBundle(context.Connection(), fileName, dated, context.Progress());
    };
    if (!RunWindowJob(writing))
        return;
    // Nothing to write is an export's refusal, not a report's.
    if (result.Status == TSaveStatus::NoResults)
        ShowInfo(NoExportText);
    else
        Tell(result, FhirSavedText, fileName);
}
