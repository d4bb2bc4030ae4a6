// The commands of the main window that work on the results: the download
// (its work is the download session's), Clear Data and the Excel export.
#include "DataModule.h"
#include "DialogService.h"
#include "DownloadSession.h"
#include "ExcelExport.h"
#include "HistoryPage.h"
#include "MessageBoxes.h"
#include "UnitMain.h"
#include "WindowJobs.h"

void TFrmMain::btnDownloadClick() {
    // A job may be restoring the database the download would write, or
    // holding it in a transaction: the download waits for it, visibly.
    if (WindowJobs().Busy()) {
        ShowInfo(JobRunningText(WindowJobs().RunningTitle()));
        return;
    }
    Session->Start();
}

void TFrmMain::mniStartComClick() {
    btnDownloadClick();
}

void TFrmMain::WMProgress(TMessageEvent& message) {
    Session->Progress(message);
}

void TFrmMain::WMRecordsReady(TMessageEvent& message) {
    Session->RecordsReady(message);
}

void TFrmMain::WMTransferDone(TMessageEvent& message) {
    Session->TransferDone(message);
}

CHBMeter* TFrmMain::DownloadMeter() {
    return Meter;
}

QObject* TFrmMain::DownloadMessageTarget() {
    return this;
}

void TFrmMain::DownloadStarted() {
    HistoryPage->DownloadStarted();
}

void TFrmMain::DownloadFinished() {
    HistoryPage->DownloadFinished();
    ShowCurrentRows();
}

int TFrmMain::NotAssignedInDownload() const {
    return HistoryPage ? HistoryPage->DownloadTally().NotAssigned : 0;
}

void TFrmMain::btnClearDataClick() {
    if (Session->Downloading) {
        ShowInfo(QStringLiteral("You can't clear the data while downloading process!"));
        return;
    }
    if (ShowQuestion(QStringLiteral("Are you sure to clear the data?")) == IDYES)
        ClearData();
}

void TFrmMain::mnuClearDataClick() {
    btnClearDataClick();
}

void TFrmMain::ClearData() {
    DM->qryUpdate.SetSQL({QStringLiteral("Delete From result_Log")});
    DM->qryUpdate.ExecSQL();
    DM->qryCheckDataEntry.Requery();
    Session->ReceivedCount = 0;
}

void TFrmMain::btnExpExcelClick() {
    if (ExcelExport::ExportAllowed(Session->Downloading, DM->qryCheckDataEntry))
        ExportToExcel();
}

void TFrmMain::mnuExportExcelClick() {
    btnExpExcelClick();
}

void TFrmMain::ExportToExcel() {
    ExcelExport::ExportToExcel(DM->qryCheckDataEntry, *SaveDialog);
    ShowCurrentRows();
}
