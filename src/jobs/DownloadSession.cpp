// The download as the user sees it (the Download command, the wait timer,
// the three download messages and the record import) and the results the
// database has not taken yet.
#include "DownloadSession.h"

#include "DataModule.h"
#include "DialogService.h"
#include "Exception.h"
#include "ImportRecord.h"
#include "MessageBoxes.h"
#include "PersonStore.h"
#include "PortOpenHelp.h"
#include "PostedMessage.h"
#include "RecordImport.h"
#include "ScreenCursor.h"
#include "Settings.h"
#include "StartUp.h"
#include "Translation.h"
#include "UnitHBMeter.h"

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
const QString MeterStoppedText = QStringLiteral(
    TR_NOOP("The meter stopped answering during the transfer. Received %1 records."));
const QString AllStoredText = QStringLiteral(TR_NOOP("Every result received was stored."));
const QString NotAssignedText =
    QStringLiteral(TR_NOOP("%1 new results are \"Not assigned\": no person owns their meter."));
// While a transfer runs, a database that refused a batch is tried again
// at most this often, so a lock held elsewhere does not stall the import.
constexpr std::chrono::milliseconds StoreRetryInterval{1000};

constexpr int WaitingInterval = 1000;

} // namespace

TDownloadSession::TDownloadSession(TDownloadHost& window, QObject* parent)
    : QObject(parent), Window(window) {
    tmrWaiting = new QTimer(this);
    tmrWaiting->setObjectName(QStringLiteral("tmrWaiting"));
    tmrWaiting->setInterval(WaitingInterval);
    // Run protected as every command: an error ends in the default error box.
    connect(tmrWaiting, &QTimer::timeout, this,
            [this] { RunProtected([this] { WaitingTick(); }); });
}

void TDownloadSession::Start() {
    CHBMeter* const Meter = Window.DownloadMeter();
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
    Window.SetPanelText(0, TranslateText(QStringLiteral("Downloading...")));
    // The port the meter opens, not the setting: a setting outside 1 to 255
    // (or one edited since the port was chosen) is not what is used.
    Window.SetPanelText(2, QStringLiteral("COM ") + QString::number(Meter->Comm->CommPort()) +
                               QStringLiteral(" ") +
                               TranslateText(QStringLiteral("Receiving Mode")));
    Window.SetMenuState(false);
    SetScreenCursor(TScreenCursor::HourGlass);
    tmrWaiting->start();
    ReceivedCount = 0;
    Window.DownloadStarted();
    try {
        if (Meter->IsThreadRunning()) {
            Window.SetPanelText(
                0, TranslateText(QStringLiteral("Reading thread is running, please wait.")));
        } else {
            Meter->NotifyHandle = Window.DownloadMessageTarget();
            Meter->StartReading(true);
        }
    } catch (const std::exception& e) {
        // The wait timer stops before the box, so it cannot write panel 1
        // while the box is open.
        tmrWaiting->stop();
        ShowInfo(DownloadFailureText(e));
        Downloading = false;
        Window.SetPanelText(0, QString());
        Window.SetPanelText(1, QString());
        Window.SetPanelText(2, QString());
        SetScreenCursor(TScreenCursor::Default);
        Window.SetMenuState(true);
        if (replacing)
            DM->EndReplacingResults();
    }
}

void TDownloadSession::WaitingTick() {
    Window.SetPanelText(1, TranslateText(QStringLiteral("DOWNLOADING")));
}

void TDownloadSession::Progress(TMessageEvent& /*message*/) {}

void TDownloadSession::RecordsReady(TMessageEvent& /*message*/) {
    ImportRecords();
}

void TDownloadSession::ImportRecords() {
    CHBMeter* const Meter = Window.DownloadMeter();
    TRecordQueueSource<TMeterRecordQuery> queue(*Meter->RecordQuery);
    try {
        ::ImportRecords(
            queue, DM->qryCheckDataEntry, ReceivedCount,
            [this](const QString& text) { Window.SetPanelText(0, text); },
            [this] { WritePendingResults(true); });
    } catch (const std::exception& e) {
        // One message per block would bury the window in boxes; the end of
        // the transfer tells it once.
        if (ImportFailure.isEmpty())
            ImportFailure = ExceptionMessage(e);
    }
}

bool TDownloadSession::WritePendingResults(bool throttled) {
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

QString TDownloadSession::TransferDoneText(long long seconds, bool meterStopped) const {
    CHBMeter* const Meter = Window.DownloadMeter();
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
    const int notAssigned = Window.NotAssignedInDownload();
    if (notAssigned > 0 && DM && !TPersonStore(DM->adoConn).Persons().empty())
        text += CRLF + TranslateText(NotAssignedText).arg(notAssigned);
    const QString logFailure = Meter ? Meter->LogFailure() : QString();
    if (!logFailure.isEmpty())
        text += CRLF + TranslateText(LogFailedText).arg(logFailure);
    return text;
}

void TDownloadSession::TransferDone(TMessageEvent& message) {
    WritePendingResults(false);
    // A transfer that stored nothing leaves the results it was to replace,
    // and the list shows them again.
    try {
        DM->EndReplacingResults();
    } catch (const std::exception&) {
        // They are still stored; the list shows them at the next start.
    }
    const bool meterStopped = message.WParam != TransferEndDone;
    QString text = TransferDoneText(message.LParam / 1000, meterStopped);
    CHBMeter* const Meter = Window.DownloadMeter();
    LastTransferWhole = !meterStopped && DM->PendingResults() == 0 && ImportFailure.isEmpty() &&
                        (!Meter || Meter->LogFailure().isEmpty());
    ImportFailure.clear();
    ReceivedCount = 0;
    Downloading = false;
    tmrWaiting->stop();
    SetScreenCursor(TScreenCursor::Default);
    // The copy is a job of its own once the download is over. Its failure
    // is one more line of the one box that ends the transfer.
    const QString copyFailure = Window.KeepAutomaticCopy();
    if (!copyFailure.isEmpty())
        text += CRLF + copyFailure;
    Window.SetMenuState(true);
    Window.SetPanelText(0, QString(text).replace(CRLF, QStringLiteral(" ")));
    Window.SetPanelText(2, QString());
    Window.SetPanelText(1, QString());
    // The history shows what the download made, each grid its current row.
    Window.DownloadFinished();
    ShowInfo(text);
}

bool TDownloadSession::AskToGiveUpPendingResults() {
    return ShowQuestion(TranslateText(GiveUpText).arg(DM->PendingResults()).arg(StoreFailure)) ==
           IDYES;
}
