#include "ReportCommands.h"

#include "DialogService.h"
#include "HistoryCsv.h"
#include "HourGlass.h"
#include "MessageBoxes.h"
#include "QtSaveDialog.h"
#include "Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {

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

} // namespace

TReportCommands::TReportCommands(QWidget* parent, TSaveDialog* dialog, TClock clock)
    : Parent(parent), Dialog(dialog), Clock(std::move(clock)) {
    if (!Dialog) {
        OwnDialog = std::make_unique<TQtSaveDialog>(parent);
        Dialog = OwnDialog.get();
    }
}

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
    Dialog->Filter = TranslateText(filter) + QStringLiteral(" (*") + extension + u')';
    Dialog->Title = TranslateText(title);
    Dialog->FileName = proposed;
    for (;;) {
        if (!Dialog->Execute())
            return {};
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

bool TReportCommands::Dated(const TReportInput& input, TReportInput& dated) const {
    if (Report::KnownCount(input) == 0) {
        ShowInfo(NoReportText);
        return false;
    }
    dated = input;
    if (dated.ReportDate == 0)
        dated.ReportDate = Clock();
    return true;
}

bool TReportCommands::AgreeToPages(int pages) const {
    return pages <= LongReport || ShowQuestion(TranslateText(LongReportText).arg(pages)) == IDYES;
}

void TReportCommands::PdfReport(const TReportInput& input) {
    TReportInput dated;
    if (!Dated(input, dated))
        return;
    // The pages are counted before anything is asked, so a long report
    // says how long it is.
    Report::TReportPlan plan;
    {
        THourGlass busy;
        plan = Report::PlanPdf(dated);
    }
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
    {
        THourGlass busy;
        result = Report::WriteReportPdf(fileName, dated, &plan);
    }
    Tell(result, PdfSavedText, fileName);
}

void TReportCommands::Print(const TReportInput& input) {
    TReportInput dated;
    if (!Dated(input, dated))
        return;
    QPrinter printer(QPrinter::HighResolution);
    Report::UseReportPage(printer);
    Report::TReportPlan plan;
    {
        THourGlass busy;
        plan = Report::PlanReport(dated, printer);
    }
    if (plan.Rows == 0) {
        ShowInfo(NoReportText);
        return;
    }
    // Pages that would lack results are not shown to be printed.
    const std::optional<qint64> known = Report::KnownCount(dated);
    if (known && plan.Rows != *known) {
        ShowInfo(PrintFailedText);
        return;
    }
    if (!AgreeToPages(plan.Pages()))
        return;
    QPrintPreviewDialog preview(&printer, Parent);
    preview.setWindowTitle(TranslateText(PreviewTitle));
    bool failed = false;
    // Asked for the preview's pages and again for the printer's; a printer
    // set up otherwise in between gets pages planned for it.
    QObject::connect(
        &preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
            if (!Report::PrintReport(dated, *target, target->fromPage(), target->toPage(), &plan))
                failed = true;
        });
    preview.exec();
    if (failed)
        ShowInfo(PrintFailedText);
}

void TReportCommands::ExportCsv(const std::vector<THistoryRecord>& records) {
    SaveCsv(records.empty(),
            [&](const QString& fileName) { return HistoryCsv::WriteCsv(fileName, records); });
}

void TReportCommands::ExportCsv(const THistoryStoredSource& rows, qint64 count) {
    SaveCsv(count <= 0,
            [&](const QString& fileName) { return HistoryCsv::StreamCsv(fileName, rows); });
}

void TReportCommands::SaveCsv(bool empty, const std::function<TSaveResult(const QString&)>& write) {
    if (empty) {
        ShowInfo(NoExportText);
        return;
    }
    const QString fileName = ChooseFile(CsvFilter, CsvTitle, HistoryCsv::ProposedFileName(Clock()),
                                        HistoryCsv::Extension);
    if (fileName.isEmpty())
        return;
    TSaveResult result;
    {
        THourGlass busy;
        result = write(fileName);
    }
    Tell(result, CsvSavedText, fileName);
}

void TReportCommands::ExportFhir(TSqlConnection& connection, const TFhirRequest& request) {
    if (!Fhir::HasResults(connection, request)) {
        ShowInfo(NoExportText);
        return;
    }
    const QString fileName =
        ChooseFile(FhirFilter, FhirTitle, Fhir::ProposedFileName(Clock()), Fhir::Extension);
    if (fileName.isEmpty())
        return;
    TSaveResult result;
    {
        THourGlass busy;
        TFhirRequest dated = request;
        if (dated.Now == 0)
            dated.Now = Clock();
        result = Fhir::WriteBundle(connection, fileName, dated);
    }
    // Nothing to write is an export's refusal, not a report's.
    if (result.Status == TSaveStatus::NoResults)
        ShowInfo(NoExportText);
    else
        Tell(result, FhirSavedText, fileName);
}
