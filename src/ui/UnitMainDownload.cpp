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
#include "PersonStore.h"
#include "PortOpenHelp.h"
#include "PostedMessage.h"
#include "RecordImport.h"
#include "ScreenCursor.h"
#include "Settings.h"
#include "Translation.h"
#include "UnitHBMeter.h"
#include "UnitMain.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

namespace {

const QString CRLF = QStringLiteral("\r\n");
// New texts, each translated before the numbers and reasons go in.
const QString NotStoredText = QStringLiteral(TR_NOOP("%1 results are not stored yet: %2"));
const QString LogFailedText = QStringLiteral(TR_NOOP("The transfer log could not be written: %1"));
const QString ImportFailedText =
    QStringLiteral(TR_NOOP("Results could not be taken into the list: %1"));
const QString GiveUpText = QStringLiteral(
    TR_NOOP("%1 results are not stored yet: %2\r\nClose the program and give them up?"));
const QString NotAssignedText =
    QStringLiteral(TR_NOOP("%1 new results are \"Not assigned\": no person owns their meter."));
const QString MeterStoppedText = QStringLiteral(
    TR_NOOP("The meter stopped answering during the transfer. Received %1 records."));
const QString AllStoredText = QStringLiteral(TR_NOOP("Every result received was stored."));
// While a transfer runs, a database that refused a batch is tried again
// at most this often, so a lock held elsewhere does not stall the import.
constexpr std::chrono::milliseconds StoreRetryInterval{1000};

} // namespace

void TFrmMain::btnDownloadClick() {
    bool replacing = false;
    if (DM->qryCheckDataEntry.RecordCount() > 0) {
        if (ShowQuestion(QStringLiteral("New data will overwrite the old records, continue ?")) !=
            IDYES)
            return;
        // The stored results leave the list now but stay in the database
        // until the first new ones are written in their place.
        DM->BeginReplacingResults();
        replacing = true;
    }
    InitAppPaths();
    // The commands that lead here are disabled while a download runs.
    Downloading = true;
    PendingAtTransferStart = DM->PendingResults();
    ImportFailure.clear();
    DM->qryCheckDataEntry.SetSort(QStringLiteral("FID"));
    SetPanelText(0, TranslateText(QStringLiteral("Downloading...")));
    // The port the meter opens, not the setting: a setting outside 1 to 255
    // (or one edited since the port was chosen) is not what is used.
    SetPanelText(2, QStringLiteral("COM ") + QString::number(Meter->Comm->CommPort()) +
                        QStringLiteral(" ") + TranslateText(QStringLiteral("Receiving Mode")));
    SetMenuState(false);
    SetScreenCursor(TScreenCursor::HourGlass);
    tmrWaiting->start();
    ReceivedCount = 0;
    HistoryPage->DownloadStarted();
    try {
        if (Meter->IsThreadRunning()) {
            SetPanelText(0,
                         TranslateText(QStringLiteral("Reading thread is running, please wait.")));
        } else {
            Meter->NotifyHandle = this;
            Meter->StartReading(true);
        }
    } catch (const std::exception& e) {
        // The wait timer stops before the box, so it cannot write panel 1
        // while the box is open.
        tmrWaiting->stop();
        ShowInfo(DownloadFailureText(e));
        Downloading = false;
        SetPanelText(0, QString());
        SetPanelText(1, QString());
        SetPanelText(2, QString());
        SetScreenCursor(TScreenCursor::Default);
        SetMenuState(true);
        if (replacing)
            DM->EndReplacingResults();
    }
}

void TFrmMain::mniStartComClick() {
    btnDownloadClick();
}

void TFrmMain::tmrWaitingTimer() {
    SetPanelText(1, TranslateText(QStringLiteral("DOWNLOADING")));
}

void TFrmMain::WMProgress(TMessageEvent& /*message*/) {}

void TFrmMain::WMRecordsReady(TMessageEvent& /*message*/) {
    ImportRecords();
}

void TFrmMain::ImportRecords() {
    TRecordQueueSource<TMeterRecordQuery> queue(*Meter->RecordQuery);
    try {
        ::ImportRecords(
            queue, DM->qryCheckDataEntry, ReceivedCount,
            [this](const QString& text) { SetPanelText(0, text); },
            [this] { WritePendingResults(true); });
    } catch (const std::exception& e) {
        // One message per block would bury the window in boxes; the end of
        // the transfer tells it once.
        if (ImportFailure.isEmpty())
            ImportFailure = ExceptionMessage(e);
    }
}

bool TFrmMain::WritePendingResults(bool throttled) {
    if (DM->PendingResults() == 0)
        return true;
    if (throttled && !StoreFailure.isEmpty() &&
        std::chrono::steady_clock::now() - LastStoreFailure < StoreRetryInterval)
        return false;
    try {
        DM->WriteResults();
        StoreFailure.clear();
        return true;
    } catch (const std::exception& e) {
        StoreFailure = ExceptionMessage(e);
        LastStoreFailure = std::chrono::steady_clock::now();
        return false;
    }
}

QString TFrmMain::TransferDoneText(long long seconds, bool meterStopped) const {
    const int pending = DM->PendingResults();
    // Every batch writes all pending rows or none, so while rows of this
    // transfer are pending, so are the ones from before it.
    const int notStored = pending == 0 ? 0 : std::max(0, pending - PendingAtTransferStart);
    const int stored = ReceivedCount - notStored;
    QString text;
    if (!meterStopped) {
        text = TranslateText(QStringLiteral("Transfer done. Received %1 records. Spend %2s"))
                   .arg(stored)
                   .arg(seconds);
    } else {
        // The rest of the meter's memory was not read: the user must know
        // that, and whether what did come is safe.
        text = TranslateText(MeterStoppedText).arg(stored);
        if (stored > 0 && pending == 0 && ImportFailure.isEmpty())
            text += CRLF + TranslateText(AllStoredText);
    }
    if (pending > 0)
        text += CRLF + TranslateText(NotStoredText).arg(pending).arg(StoreFailure);
    if (!ImportFailure.isEmpty())
        text += CRLF + TranslateText(ImportFailedText).arg(ImportFailure);
    // With nobody to give them to, results of no person are no news.
    const int notAssigned = HistoryPage ? HistoryPage->DownloadTally().NotAssigned : 0;
    if (notAssigned > 0 && DM && !TPersonStore(DM->adoConn).Persons().empty())
        text += CRLF + TranslateText(NotAssignedText).arg(notAssigned);
    const QString logFailure = Meter ? Meter->LogFailure() : QString();
    if (!logFailure.isEmpty())
        text += CRLF + TranslateText(LogFailedText).arg(logFailure);
    return text;
}

void TFrmMain::WMTransferDone(TMessageEvent& message) {
    WritePendingResults(false);
    // A transfer that stored nothing leaves the results it was to replace,
    // and the list shows them again.
    try {
        DM->EndReplacingResults();
    } catch (const std::exception&) {
        // They are still stored; the list shows them at the next start.
    }
    QString text = TransferDoneText(message.LParam / 1000, message.WParam != TransferEndDone);
    // The copy's failure is one more line of the one box that ends the
    // transfer.
    const QString copyFailure = KeepAutomaticCopy();
    if (!copyFailure.isEmpty())
        text += CRLF + copyFailure;
    ImportFailure.clear();
    SetMenuState(true);
    SetPanelText(0, QString(text).replace(CRLF, QStringLiteral(" ")));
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

bool TFrmMain::AskToGiveUpPendingResults() {
    return ShowQuestion(TranslateText(GiveUpText).arg(DM->PendingResults()).arg(StoreFailure)) ==
           IDYES;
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
