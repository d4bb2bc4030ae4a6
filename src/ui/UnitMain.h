#pragma once

#include "DownloadSession.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QWidget;
class CHBMeter;
class TBackupCommands;
class TLanguageMenu;
class TDeviceMonitor;
class THistoryPage;
class TMessageEvent;
class TResultGridModel;
class TSaveDialog;
class TWindowBeacon;

// The main window. It owns the meter component, lists the results and
// carries every command of the application.
class TFrmMain : public QMainWindow, private TDownloadHost {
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
    void SetMenuState(bool enabled) override;
    void DisplayHint();

    // Where the window and its dividers were when it last closed, kept in
    // the settings file; a window kept on a larger screen, or on one no
    // longer there, comes back on this one.
    void RestorePlacement();
    void KeepPlacement() const;

    // Closing.
    void FormCloseQuery(bool& canClose);
    void FormClose();
    void btnExitClick();
    void mniExitClick();

    // Download workflow: the download session's work.
    void btnDownloadClick();
    void mniStartComClick();
    void WMProgress(TMessageEvent& message);
    void WMRecordsReady(TMessageEvent& message);
    void WMTransferDone(TMessageEvent& message);
    TDownloadSession& DownloadSession() const { return *Session; }
    void btnClearDataClick();
    void mnuClearDataClick();
    void ClearData();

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
    TLanguageMenu& LanguageMenu() const { return *Languages; }
    // The File menu's backup, restore and recovery from the transfer log.
    void mniBackupClick();
    void mniRestoreClick();
    void mniRecoverLogClick();
    TBackupCommands& BackupCommands() const { return *Backups; }
    // After a download that stored all it received, new results among
    // them: a copy in the data folder. Returns why it failed, else empty.
    QString KeepAutomaticCopy() override;
    // Makes each grid's current row visible (after an import or an export).
    void ShowCurrentRows();

    // The status bar's panels, numbered from 0 at the left.
    void SetPanelText(int panel, const QString& text) override;
    QString PanelText(int panel) const;

    CHBMeter* Meter = nullptr;
    TResultGridModel* GridModel = nullptr;
    TDeviceMonitor* DeviceMonitor = nullptr;

    // The window's controls, each with the object name of its member.
    QToolBar* ToolBar() const { return MainToolBar; }
    QToolButton* DownloadButton() const { return btnDownload; }
    QWidget* ToolBarDivider() const { return ToolButton9; }
    QToolButton* ClearDataButton() const { return btnClearData; }
    QToolButton* ExportExcelButton() const { return btnExpExcel; }
    QToolButton* ExitButton() const { return btnExit; }
    QMenu* FileMenu() const { return mnuFile; }
    QAction* StartAction() const { return mniStartCom; }
    QAction* ClearDataAction() const { return mnuClearData; }
    QAction* ExportExcelAction() const { return mnuExportExcel; }
    QAction* ExitAction() const { return mniExit; }
    QMenu* HelpMenu() const { return mniHelp; }
    QAction* ContentAction() const { return mniContent; }
    QAction* AboutAction() const { return mniAbout; }
    QMenu* ViewMenu() const { return mnuView; }
    QAction* ViewResultsAction() const { return mniViewResults; }
    QAction* ViewHistoryAction() const { return mniViewHistory; }
    THistoryPage* History() const { return HistoryPage; }
    QTabWidget* Pages() const { return MainPage; }
    QWidget* ResultsPage() const { return Page5; }
    QTabWidget* DataListTabs() const { return PgDataList; }
    QWidget* DataListPage() const { return tsDataList; }
    QTableView* DataGrid() const { return GridDataList; }
    // The export's file dialog; tests may point it at a scripted one.
    TSaveDialog* SaveDialog = nullptr;

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildToolBar();
    void BuildMenu();
    void BuildStatusBar();
    void ShowStartNote();
    void BuildPages();
    void BuildHistory();
    void LinkCurrentRow();
    void ConnectCommands();
    void FreeMeter();
    void OnActivateRequested();
    // The built size, centred on the screen and no larger than it.
    void PlaceAsBuilt();
    // The free area of the screen `area` is on, less the window's frame.
    QRect AvailableArea(const QRect& area);
    void ApplyGridColours();
    // What the download session asks of the window.
    CHBMeter* DownloadMeter() override;
    QObject* DownloadMessageTarget() override;
    void DownloadStarted() override;
    void DownloadFinished() override;
    int NotAssignedInDownload() const override;

    // The window's controls (reached through the accessors above).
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
    QMenu* mniHelp = nullptr;
    QAction* mniContent = nullptr;
    QAction* mniAbout = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mniViewResults = nullptr;
    QAction* mniViewHistory = nullptr;
    THistoryPage* HistoryPage = nullptr;
    QScrollArea* HistoryArea = nullptr;
    QTabWidget* MainPage = nullptr;
    QWidget* Page5 = nullptr;
    QTabWidget* PgDataList = nullptr;
    QWidget* tsDataList = nullptr;
    QTableView* GridDataList = nullptr;
    TDownloadSession* Session = nullptr;
    TBackupCommands* Backups = nullptr;
    TLanguageMenu* Languages = nullptr;

    QLabel* Panels[StatusPanelCount] = {};
    std::unique_ptr<TSaveDialog> OwnSaveDialog;
    TWindowBeacon* Beacon = nullptr;
    QString CurrentHint;
    bool Shown = false;
    bool MaximizeWhenShown = false;
    // Closing was asked during a job and waits for its end.
    bool CloseAfterJob = false;
    void CloseOnceFree();
};

extern TFrmMain* FrmMain;
