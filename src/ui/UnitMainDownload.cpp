// The commands of the main window that work on the results: the download
// as the user sees it (the Download command, the wait timer, the three
// download messages and the record import), Clear Data and the Excel export.
#include "DataModule.h"
#include "DialogService.h"
#include "ExcelExport.h"
#include "Exception.h"
#include "HistoryPage.h"
#include "ImportRecord.h"
#include "MessageBoxes.h"
#include "PostedMessage.h"
#include "RecordImport.h"
#include "ScreenCursor.h"
#include "Settings.h"
#include "Translation.h"
#include "UnitHBMeter.h"
#include "UnitMain.h"

#include <QTimer>

void TFrmMain::btnDownloadClick() {
    if (DM->qryCheckDataEntry.RecordCount() > 0) {
        if (ShowQuestion(QStringLiteral("New data will overwrite the old records, continue ?")) !=
            IDYES)
            return;
        ClearData();
    }
    InitAppPaths();
    // The commands that lead here are disabled while a download runs.
    Downloading = true;
    DM->qryCheckDataEntry.SetSort(QStringLiteral("FID"));
    SetPanelText(0, QStringLiteral("Downloading..."));
    SetPanelText(2, QStringLiteral("COM ") + QString::number(GlobalOption.CommOption.Port) +
                        QStringLiteral(" ") + TranslateText(QStringLiteral("Receiving Mode")));
    SetMenuState(false);
    SetScreenCursor(TScreenCursor::HourGlass);
    tmrWaiting->start();
    ReceivedCount = 0;
    HistoryPage->DownloadStarted();
    try {
        if (Meter->IsThreadRunning()) {
            SetPanelText(0, QStringLiteral("Reading thread is running, please wait."));
        } else {
            Meter->NotifyHandle = this;
            Meter->StartReading(true);
        }
    } catch (const std::exception& e) {
        ShowInfo(ExceptionMessage(e));
        Downloading = false;
        SetPanelText(0, QString());
        SetPanelText(2, QString());
        tmrWaiting->stop();
        SetScreenCursor(TScreenCursor::Default);
        SetMenuState(true);
    }
}

void TFrmMain::mniStartComClick() {
    btnDownloadClick();
}

void TFrmMain::tmrWaitingTimer() {
    SetPanelText(1, QStringLiteral("DOWNLOADING"));
}

void TFrmMain::WMProgress(TMessageEvent& /*message*/) {}

void TFrmMain::WMRecordsReady(TMessageEvent& /*message*/) {
    ImportRecords();
}

void TFrmMain::ImportRecords() {
    TRecordQueueSource<TMeterRecordQuery> queue(*Meter->RecordQuery);
    ::ImportRecords(
        queue, DM->qryCheckDataEntry, ReceivedCount,
        [this](const QString& text) { SetPanelText(0, text); }, DM->AfterBatchWritten);
}

void TFrmMain::WMTransferDone(TMessageEvent& message) {
    const QString text = QStringLiteral("Transfer done. Received ") +
                         QString::number(ReceivedCount) + QStringLiteral(" records. ") +
                         QStringLiteral("Spend ") + QString::number(message.LParam / 1000) +
                         QStringLiteral("s");
    SetMenuState(true);
    SetPanelText(0, text);
    SetPanelText(2, QString());
    SetPanelText(1, QString());
    ReceivedCount = 0;
    Downloading = false;
    tmrWaiting->stop();
    SetScreenCursor(TScreenCursor::Default);
    HistoryPage->DownloadFinished();
    ShowCurrentRows();
    ShowInfo(text);
}

void TFrmMain::btnClearDataClick() {
    if (Downloading) {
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
    ReceivedCount = 0;
}

void TFrmMain::btnExpExcelClick() {
    if (ExcelExport::ExportAllowed(Downloading, DM->qryCheckDataEntry))
        ExportToExcel();
}

void TFrmMain::mnuExportExcelClick() {
    btnExpExcelClick();
}

void TFrmMain::ExportToExcel() {
    ExcelExport::ExportToExcel(DM->qryCheckDataEntry, *SaveDialog);
    ShowCurrentRows();
}
