#pragma once

#include <QObject>
#include <QString>
#include <chrono>

class CHBMeter;
class QTimer;
class TMessageEvent;

// What a download needs of the window it runs in: the status bar, the
// commands that wait while it runs, the meter, and the pages that show
// what it brought.
class TDownloadHost {
public:
    virtual ~TDownloadHost() = default;
    // The meter the download reads; none once the window let it go.
    virtual CHBMeter* DownloadMeter() = 0;
    // Where the meter posts its download messages.
    virtual QObject* DownloadMessageTarget() = 0;
    virtual void SetPanelText(int panel, const QString& text) = 0;
    virtual void SetMenuState(bool enabled) = 0;
    // The history counts the download afresh, then shows what it made of it.
    virtual void DownloadStarted() = 0;
    virtual void DownloadFinished() = 0;
    // New results of the download that nobody owns.
    virtual int NotAssignedInDownload() const = 0;
    // The copy kept after a download; why it failed, else empty.
    virtual QString KeepAutomaticCopy() = 0;
};

// The download as the user sees it, without a widget of its own: the
// Download command's work, the wait timer, the three download messages,
// the record import, and the results the database has not taken yet.
class TDownloadSession : public QObject {
    Q_OBJECT
public:
    explicit TDownloadSession(TDownloadHost& window, QObject* parent = nullptr);

    // The Download command: asks before the listed results are replaced,
    // then starts the meter's transfer.
    void Start();
    void WaitingTick();
    void Progress(TMessageEvent& message);
    void RecordsReady(TMessageEvent& message);
    void TransferDone(TMessageEvent& message);
    void ImportRecords();
    // Results the database has not taken are written again at the next
    // import, at the end of a transfer and before the window closes. False
    // while some stay pending; StoreFailure then says why. `throttled`
    // spaces the attempts out while a transfer runs.
    bool WritePendingResults(bool throttled);
    // Asks before the results still pending are given up; true on Yes.
    bool AskToGiveUpPendingResults();
    // The end-of-transfer text for `seconds`, with what could not be
    // stored or logged; `meterStopped` when the meter stopped answering
    // during the transfer.
    QString TransferDoneText(long long seconds, bool meterStopped) const;

    // "DOWNLOADING" in panel 1 each second while a transfer runs.
    QTimer* WaitingTimer() const { return tmrWaiting; }

    bool Downloading = false;
    // The transfer that ended last ran to its end, and every result it
    // brought was taken into the list and stored, its log written.
    bool LastTransferWhole = false;
    int ReceivedCount = 0;
    QString StoreFailure;
    // The first import of the current transfer that failed outright.
    QString ImportFailure;
    // Pending results from before the current transfer.
    int PendingAtTransferStart = 0;
    std::chrono::steady_clock::time_point LastStoreFailure;

private:
    TDownloadHost& Window;
    QTimer* tmrWaiting = nullptr;
};
