#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTableView;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class CHBMeter;
class TDeviceMonitor;
class THistoryPage;
class TMessageEvent;
class TResultGridModel;
class TSaveDialog;
class TWindowBeacon;

// The main window. It owns the meter component, lists the results and
// carries every command of the application.
class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 1044;
    static constexpr int ClientHeight = 631;
    static constexpr int StatusPanelCount = 4;
    static constexpr int StatusPanelWidths[StatusPanelCount] = {460, 180, 180, 150};
    static constexpr int GridColumnCount = 7;

    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    // Creation and show steps.
    void FormCreate();
    void CreateMeter();
    void DoLoadResource();
    void InitGridColumns();
    void FormShow();
    void ApplyAppearance();

    // Command states and the hint shown in panel 0.
    void SetMenuState(bool enabled);
    void DisplayHint();

    // Closing.
    void FormCloseQuery(bool& canClose);
    void FormClose();
    void btnExitClick();
    void mniExitClick();

    // Download workflow.
    void btnDownloadClick();
    void mniStartComClick();
    void tmrWaitingTimer();
    void WMProgress(TMessageEvent& message);
    void WMRecordsReady(TMessageEvent& message);
    void WMTransferDone(TMessageEvent& message);
    void ImportRecords();
    void btnClearDataClick();
    void mnuClearDataClick();
    void ClearData();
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

    // Port discovery: points the meter at the bridge's port when one is present.
    void QueryUSBComm();
    // Where discovery lists the serial ports; this machine's unless a test
    // sets its own.
    std::function<void(QStringList&)> ComPortEnumerator;

    // Excel export.
    void btnExpExcelClick();
    void mnuExportExcelClick();
    void ExportToExcel();

    // Device arrival and removal.
    void WMDeviceChange(TMessageEvent& message);
    void PlaySignal(int signal);

    // Help menu.
    void mniContentClick();
    void mniAboutClick();

    // The View menu and the History page.
    void mniViewResultsClick();
    void mniViewHistoryClick();
    // The View menu's languages: English, then each language on disk.
    void BuildLanguageMenu();
    // Makes a language current in every window and keeps the choice in
    // the settings file.
    void ChooseLanguage(int languageID);
    // The File menu's backup, restore and recovery from the transfer log.
    void mniBackupClick();
    void mniRestoreClick();
    void mniRecoverLogClick();
    // After a download that stored all it received, new results among
    // them: a copy in the data folder. Returns why it failed, else empty.
    QString KeepAutomaticCopy();
    // Makes each grid's current row visible (after an import or an export).
    void ShowCurrentRows();

    // The status bar's panels, numbered from 0 at the left.
    void SetPanelText(int panel, const QString& text);
    QString PanelText(int panel) const;

    bool Downloading = false;
    int ReceivedCount = 0;
    QString StoreFailure;
    // The first import of the current transfer that failed outright.
    QString ImportFailure;
    // Pending results from before the current transfer.
    int PendingAtTransferStart = 0;
    std::chrono::steady_clock::time_point LastStoreFailure;
    CHBMeter* Meter = nullptr;
    TResultGridModel* GridModel = nullptr;
    TDeviceMonitor* DeviceMonitor = nullptr;

    // Controls other parts of the program (and tests) reach by name.
    QToolBar* MainToolBar = nullptr;
    QToolButton* btnDownload = nullptr;
    QWidget* ToolButton9 = nullptr;
    QToolButton* btnClearData = nullptr;
    QToolButton* btnExpExcel = nullptr;
    QToolButton* btnExit = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mniStartCom = nullptr;
    QAction* mnuClearData = nullptr;
    QAction* mnuExportExcel = nullptr;
    QAction* mniExit = nullptr;
    QAction* mniBackup = nullptr;
    QAction* mniRestore = nullptr;
    QAction* mniRecoverLog = nullptr;
    // The file and passphrase dialogs of those items; tests answer them.
    std::function<QString(bool save, const QString& title, const QString& proposed,
                          const QString& filter)>
        ChooseFile;
    std::function<std::optional<QString>(bool newBackup)> AskPassphrase;
    QMenu* mniHelp = nullptr;
    QAction* mniContent = nullptr;
    QAction* mniAbout = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mniViewResults = nullptr;
    QAction* mniViewHistory = nullptr;
    QMenu* mnuLanguage = nullptr;
    THistoryPage* HistoryPage = nullptr;
    QTabWidget* MainPage = nullptr;
    QWidget* Page5 = nullptr;
    QTabWidget* PgDataList = nullptr;
    QWidget* tsDataList = nullptr;
    QTableView* GridDataList = nullptr;
    QTimer* tmrWaiting = nullptr;
    // The export's file dialog; tests may point it at a scripted one.
    TSaveDialog* SaveDialog = nullptr;

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildToolBar();
    void BuildMenu();
    void BuildStatusBar();
    void ShowStartNote();
    void BuildPages();
    void BuildHistory();
    void BuildBackupMenu();
    void LinkCurrentRow();
    void ConnectCommands();
    void FreeMeter();
    void OnActivateRequested();
    void KeepNormalSize();
    void ApplyGridColours();

    QLabel* Panels[StatusPanelCount] = {};
    std::unique_ptr<TSaveDialog> OwnSaveDialog;
    TWindowBeacon* Beacon = nullptr;
    QString CurrentHint;
    bool Shown = false;
};

extern TFrmMain* FrmMain;
