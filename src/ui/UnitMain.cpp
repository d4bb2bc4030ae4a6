#include "UnitMain.h"

#include "BackupCommands.h"
#include "ColumnFit.h"
#include "DataModule.h"
#include "DeviceMonitor.h"
#include "DialogService.h"
#include "DocumentViewers.h"
#include "Exception.h"
#include "LanguageMenu.h"
#include "MessageBoxes.h"
#include "PaletteColours.h"
#include "PortDiscovery.h"
#include "PostedMessage.h"
#include "QtSaveDialog.h"
#include "ResultGridModel.h"
#include "Settings.h"
#include "StartUp.h"
#include "Tones.h"
#include "ToolbarPictures.h"
#include "TrTexts.h"
#include "Translation.h"
#include "UnitHBMeter.h"
#include "WindowBeacon.h"
#include "WindowJobs.h"
#include "unitAbout.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

// Set by the constructor and cleared by the destructor, so code that reads it must allow for null.
TFrmMain* FrmMain = nullptr;

namespace {

const QString BuiltCaption = QStringLiteral("Vantel TELVO");
const QString VersionText = QStringLiteral("Version:  1.0.0-20140107");

constexpr char UserGuideFileName[] = "UserGuide.pdf";
constexpr int ToolBarHeight = 54;
constexpr std::uint32_t MeterBaudRate = 9600;
constexpr QSize ToolButtonSize(68, 52);
constexpr int DividerWidth = 8;
const QColor GridBackground(240, 251, 255);
const QColor GridLines(0xc0, 0xc0, 0xc0);

// Sizes are in pixels and not points, so the text keeps its proportion to the window's fixed pixel
// sizes whatever the font resolution of the desktop.
QFont PixelFont(const QString& family, int pixels, bool bold = false) {
    QFont font;
    // Where the Windows faces are missing, their metric twins keep the
    // captions within the sizes the window was laid out for.
    font.setFamilies({family, QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    FrmMain = this;
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(BuiltCaption);
    setWindowIcon(BuiltInWindowIcon());
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    // The system button-face colour, the desktop's window colour here; no
    // palette of its own, so a change of the desktop's theme reaches it.
    setAutoFillBackground(true);

    Session = new TDownloadSession(*this, this);
    BuildMenu();
    BuildToolBar();
    BuildPages();
    BuildHistory();
    Backups = new TBackupCommands(this, mnuFile, mniExit, *Session, *HistoryPage);
    connect(Backups, &TBackupCommands::DataReplaced, this, &TFrmMain::ShowCurrentRows);
    Languages = new TLanguageMenu(mnuView);
    BuildStatusBar();
    // A hint in the old language would stay until the pointer moves on.
    FollowLanguage(this, [this] {
        if (!CurrentHint.isEmpty() && PanelText(0) == CurrentHint) {
            CurrentHint.clear();
            DisplayHint();
        }
    });

    OwnSaveDialog = std::make_unique<TQtSaveDialog>(this);
    SaveDialog = OwnSaveDialog.get();
    ConnectCommands();

    // The built client area is the size of a first start where the screen
    // has room for it (placed when shown); the window's least size is what
    // its layouts need, so a small or scaled screen still holds all of it.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());

    Beacon = new TWindowBeacon(this);
    // The caption is how another start finds this window.
    connect(this, &QWidget::windowTitleChanged, Beacon,
            [this](const QString& caption) { Beacon->Announce(caption); });
    connect(Beacon, &TWindowBeacon::activateRequested, this, &TFrmMain::OnActivateRequested);
    Beacon->Announce(windowTitle());

    // Plug and unplug events reach the window as the system's device-change
    // message did; without udev there are none.
    DeviceMonitor = new TDeviceMonitor(this);
    connect(DeviceMonitor, &TDeviceMonitor::DeviceChange, this, [this](WPARAM wParam) {
        TMessageEvent message(WM_DEVICECHANGE, wParam, 0);
        RunProtected([&] { WMDeviceChange(message); });
    });

    qApp->installEventFilter(this);
    RunProtected([this] { FormCreate(); });
}

TFrmMain::~TFrmMain() {
    // The guard asks this window whether it downloads.
    WindowJobs().SetGuard({});
    qApp->removeEventFilter(this);
    FreeMeter();
    if (FrmMain == this)
        FrmMain = nullptr;
}

void TFrmMain::BuildToolBar() {
    MainToolBar = new QToolBar(this);
    MainToolBar->setObjectName(QStringLiteral("MainToolBar"));
    MainToolBar->setMovable(false);
    MainToolBar->setFloatable(false);
    MainToolBar->setFixedHeight(ToolBarHeight);
    MainToolBar->setIconSize(QSize(ToolbarPictureSize, ToolbarPictureSize));
    MainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    MainToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, MainToolBar);

    const auto makeButton = [this](const char* name, TToolbarPicture picture) {
        auto* button = new QToolButton(MainToolBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(ToolbarIcon(picture));
        button->setIconSize(QSize(ToolbarPictureSize, ToolbarPictureSize));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFixedSize(ToolButtonSize);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        MainToolBar->addWidget(button);
        return button;
    };

    btnDownload = makeButton("btnDownload", TToolbarPicture::Download);
    SetTrText(btnDownload, "Download");
    SetTrHint(btnDownload, "Download data");
    ToolButton9 = new QWidget(MainToolBar);
    ToolButton9->setObjectName(QStringLiteral("ToolButton9"));
    ToolButton9->setFixedSize(DividerWidth, ToolButtonSize.height());
    MainToolBar->addWidget(ToolButton9);
    btnClearData = makeButton("btnClearData", TToolbarPicture::ClearData);
    SetTrText(btnClearData, "Clear Data");
    SetTrHint(btnClearData, "Clear the data");
    btnExpExcel = makeButton("btnExpExcel", TToolbarPicture::ExportExcel);
    SetTrText(btnExpExcel, "Export Excel");
    SetTrHint(btnExpExcel, "Export data to excel");
    btnExit = makeButton("btnExit", TToolbarPicture::Exit);
    SetTrText(btnExit, "Exit");
    SetTrHint(btnExit, "Exit the software");
    // The style's margins around the buttons come on top of their height;
    // a bar of the built height alone would cut off their lower edge.
    const QMargins margins = MainToolBar->layout()->contentsMargins();
    MainToolBar->setFixedHeight(
        std::max(ToolBarHeight, ToolButtonSize.height() + margins.top() + margins.bottom()));
    // A caption longer in another language than in English widens its
    // button rather than being cut.
    for (QToolButton* button : {btnDownload, btnClearData, btnExpExcel, btnExit})
        FollowLanguage(button, [button] {
            const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 4;
            button->setFixedSize(std::max(ToolButtonSize.width(), needed), ToolButtonSize.height());
        });
}

void TFrmMain::ConnectCommands() {
    // Each handler runs protected: an error ends in the default error box.
    const auto wire = [this](auto* sender, auto signal, void (TFrmMain::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { RunProtected([&] { (this->*handler)(); }); });
    };
    wire(btnDownload, &QToolButton::clicked, &TFrmMain::btnDownloadClick);
    wire(btnClearData, &QToolButton::clicked, &TFrmMain::btnClearDataClick);
    wire(btnExpExcel, &QToolButton::clicked, &TFrmMain::btnExpExcelClick);
    wire(btnExit, &QToolButton::clicked, &TFrmMain::btnExitClick);
    wire(mniStartCom, &QAction::triggered, &TFrmMain::mniStartComClick);
    wire(mnuClearData, &QAction::triggered, &TFrmMain::mnuClearDataClick);
    wire(mnuExportExcel, &QAction::triggered, &TFrmMain::mnuExportExcelClick);
    wire(mniExit, &QAction::triggered, &TFrmMain::mniExitClick);
    wire(mniContent, &QAction::triggered, &TFrmMain::mniContentClick);
    wire(mniAbout, &QAction::triggered, &TFrmMain::mniAboutClick);
}

// Menus and actions start with empty texts, which SetTrText fills now and at each change of
// language. The object names do not change with the language, so a control can be found by name in
// any of them.
void TFrmMain::BuildMenu() {
    mnuFile = menuBar()->addMenu(QString());
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    SetTrText(mnuFile, "&File");
    mniStartCom = mnuFile->addAction(QString());
    mniStartCom->setObjectName(QStringLiteral("mniStartCom"));
    SetTrText(mniStartCom, "&Start");
    mnuClearData = mnuFile->addAction(QString());
    mnuClearData->setObjectName(QStringLiteral("mnuClearData"));
    SetTrText(mnuClearData, "C&lear Data");
    mnuExportExcel = mnuFile->addAction(QString());
    mnuExportExcel->setObjectName(QStringLiteral("mnuExportExcel"));
    SetTrText(mnuExportExcel, "&Export Excel");
    mniExit = mnuFile->addAction(QString());
    mniExit->setObjectName(QStringLiteral("mniExit"));
    SetTrText(mniExit, "E&xit");

    mniHelp = menuBar()->addMenu(QString());
    mniHelp->setObjectName(QStringLiteral("mniHelp"));
    SetTrText(mniHelp, "&Help");
    mniContent = mniHelp->addAction(QString());
    mniContent->setObjectName(QStringLiteral("mniContent"));
    SetTrText(mniContent, "Content...");
    mniAbout = mniHelp->addAction(QString());
    mniAbout->setObjectName(QStringLiteral("mniAbout"));
    SetTrText(mniAbout, "&About...");
}

void TFrmMain::BuildPages() {
    MainPage = new QTabWidget(this);
    MainPage->setObjectName(QStringLiteral("MainPage"));
    MainPage->setFocusPolicy(Qt::NoFocus);
    MainPage->setDocumentMode(true);
    Page5 = new QWidget(MainPage);
    Page5->setObjectName(QStringLiteral("Page5"));
    // The tab needs no title, because ApplyAppearance hides the tab bar.
    MainPage->addTab(Page5, QString());

    PgDataList = new QTabWidget(Page5);
    PgDataList->setObjectName(QStringLiteral("PgDataList"));
    PgDataList->setTabPosition(QTabWidget::South);
    PgDataList->setFont(PixelFont(QStringLiteral("Arial"), 14));
    PgDataList->setDocumentMode(true);
    // Its tabs are hidden: Tab would stop on nothing to be seen.
    PgDataList->setFocusPolicy(Qt::NoFocus);
    auto* pageLayout = new QVBoxLayout(Page5);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(PgDataList);

    tsDataList = new QWidget(PgDataList);
    tsDataList->setObjectName(QStringLiteral("tsDataList"));
    PgDataList->addTab(tsDataList, QString());
    // Must follow addTab: the tab is addressed by its index and has to exist when the title is
    // first set.
    SetTrTab(PgDataList, 0, "Data List");

    GridDataList = new QTableView(tsDataList);
    GridDataList->setObjectName(QStringLiteral("GridDataList"));
    // The grid has no visible caption of its own, so a screen reader needs this name to announce
    // it.
    FollowLanguage(GridDataList, [this] {
        GridDataList->setAccessibleName(TranslateText(QStringLiteral("Data List")));
    });
    GridDataList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridDataList->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridDataList->setSelectionMode(QAbstractItemView::SingleSelection);
    GridDataList->setShowGrid(true);
    GridDataList->setFrameShape(QFrame::NoFrame);
    GridDataList->setWordWrap(false);
    GridDataList->setAlternatingRowColors(false);
    GridDataList->setFont(PixelFont(QStringLiteral("Arial"), 14));
    GridDataList->horizontalHeader()->setFont(PixelFont(QStringLiteral("Arial"), 14));
    GridDataList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    GridDataList->horizontalHeader()->setSectionsMovable(false);
    GridDataList->horizontalHeader()->setHighlightSections(false);
    GridDataList->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // The indicator column: a narrow row header that marks the current row.
    GridDataList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridDataList->verticalHeader()->setDefaultSectionSize(22);
    GridDataList->verticalHeader()->setFixedWidth(16);
    GridDataList->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    GridDataList->verticalHeader()->setHighlightSections(true);
    ApplyGridColours();
    // The model starts without a set or columns; InitGridColumns supplies both from FormCreate.
    GridModel = new TResultGridModel(this);
    GridDataList->setModel(GridModel);
    auto* gridLayout = new QVBoxLayout(tsDataList);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(GridDataList);

    setCentralWidget(MainPage);
}

void TFrmMain::FormCreate() {
    Session->Downloading = false;
    // The jobs' dialog is modal to this window, and no job starts while the
    // meter is read: a restore would pull the database from under the
    // download, and a job's transaction would hold up its writes.
    SetJobWindow(this);
    WindowJobs().SetGuard([this](const TJob&) {
        return Session->Downloading
                   ? TranslateText(QStringLiteral(
                         "The meter is being read. Wait until the download has ended."))
                   : QString();
    });
    CreateMeter();
    DoLoadResource();
    // A settings file that cannot be written is reported by discovery; the
    // grid and the hints are still set up after it.
    RunProtected([this] { QueryUSBComm(); });
    InitGridColumns();
    CurrentHint.clear();
    ShowStartNote();
}

void TFrmMain::CreateMeter() {
    Meter = new CHBMeter(nullptr);
    Meter->SetCommParams(GlobalOption.CommOption.Port, MeterBaudRate, TParity::None, TByteSize::_8,
                         TStopBits::_1);
    Session->ReceivedCount = 0;
}

void TFrmMain::FreeMeter() {
    delete Meter; // joins a running transfer's thread first
    // Null is what QueryUSBComm and FormClose test for, and it makes a second FreeMeter harmless.
    Meter = nullptr;
}

void TFrmMain::QueryUSBComm() {
    // The leading :: reaches the free function; the bare name would find this method instead.
    if (Meter)
        ::QueryUSBComm(*Meter, ComPortEnumerator);
}

void TFrmMain::DoLoadResource() {
    SetPanelText(3, VersionText);
}

void TFrmMain::InitGridColumns() {
    GridModel->SetDataSet(DM ? DM->DSSlave.DataSet : nullptr);
    const Qt::Alignment own = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment centred = Qt::AlignCenter;
    const QList<TGridColumn> columns{
        {QString(), QStringLiteral("FMeterType"), 150, own},
        {QString(), QStringLiteral("FSN"), 150, own},
        {QString(), QStringLiteral("FDateFmt_Cal"), 100, centred},
        {QString(), QStringLiteral("FDate_Cal"), 180, centred},
        {QString(), QStringLiteral("FTime_String"), 100, centred},
        {QString(), QStringLiteral("FTELVO_Cal"), 120, centred},
        {QString(), QStringLiteral("FControl_Cal"), 120, centred},
    };
    GridModel->SetColumns(columns);
    for (int i = 0; i < columns.size(); ++i)
        GridDataList->setColumnWidth(i, columns[i].Width);
    static const char* const Titles[GridColumnCount] = {
        TR_NOOP("Type"), TR_NOOP("SN"),          TR_NOOP("Date Format"), TR_NOOP("Date"),
        TR_NOOP("Time"), TR_NOOP("Cholesterol"), TR_NOOP("Control")};
    FollowLanguage(GridModel, [this] {
        for (int i = 0; i < GridColumnCount; ++i)
            GridModel->SetColumnTitle(i, Tr(Titles[i]));
    });
    // The widths above are the least; a title or a result longer in another
    // language or font widens its column. The list of one download is small.
    new TColumnFit(*GridDataList, std::numeric_limits<int>::max());
}

void TFrmMain::setVisible(bool visible) {
    // The show steps run before the window appears, so it never shows its
    // built caption.
    if (visible && !Shown) {
        Shown = true;
        RestorePlacement();
        RunProtected([this] { FormShow(); });
    }
    QMainWindow::setVisible(visible);
    if (visible && MaximizeWhenShown) {
        MaximizeWhenShown = false;
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void TFrmMain::FormShow() {
    ApplyAppearance();
}

void TFrmMain::ApplyAppearance() {
    // Set before the icon is loaded, so the window has its configured title even when the icon
    // cannot be read.
    setWindowTitle(GlobalOption.Title);

    const QString iconPath = AppRelativePath(GlobalOption.IconFile);
    QIcon icon;
    QString reason;
    // On failure the built-in icon from the constructor stays, and the reason reaches the error
    // box through the RunProtected in setVisible.
    if (!LoadIconFile(iconPath, icon, reason))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(iconPath), reason));
    // Both are needed: the application's icon serves windows that have none of their own, while
    // this window would go on showing the built-in one set in the constructor.
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);

    MainPage->tabBar()->hide();
    for (int i = 0; i < MainPage->count(); ++i)
        MainPage->widget(i)->setVisible(i == MainPage->currentIndex());
    PgDataList->tabBar()->hide();
    for (int i = 0; i < PgDataList->count(); ++i)
        PgDataList->widget(i)->setVisible(false);
    if (PgDataList->count() > 0) {
        PgDataList->setCurrentIndex(0);
        // Shown explicitly, because setCurrentIndex does nothing when page 0 is already the
        // current one and the loop above has just hidden it.
        PgDataList->widget(0)->setVisible(true);
    }
}

// Keeps each toolbar button in step with its menu command. Content and About stay usable. The
// window frame's own close button is not covered here; during a download FormCloseQuery refuses
// it.
void TFrmMain::SetMenuState(bool enabled) {
    btnDownload->setEnabled(enabled);
    btnClearData->setEnabled(enabled);
    btnExpExcel->setEnabled(enabled);
    btnExit->setEnabled(enabled);
    mniStartCom->setEnabled(enabled);
    mnuClearData->setEnabled(enabled);
    mnuExportExcel->setEnabled(enabled);
    mniExit->setEnabled(enabled);
}

void TFrmMain::DisplayHint() {
    SetPanelText(0, CurrentHint);
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The application's hint is the hint of the control under the pointer;
    // panel 0 follows it whenever it changes.
    if (event->type() == QEvent::Enter && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Controls in dialogs and other windows leave the panel alone.
        if (widget->window() == this) {
            const QString hint = widget->statusTip();
            // An empty hint counts as a change too, so moving from a button to a control without a
            // hint clears the panel.
            if (hint != CurrentHint) {
                CurrentHint = hint;
                DisplayHint();
            }
        }
    }
    // The event is only watched, so it goes on to the control it was meant for.
    return QMainWindow::eventFilter(watched, event);
}

bool TFrmMain::event(QEvent* event) {
    // The cast to int lets the posted message numbers stand beside Qt's own event types. Only a
    // TMessageEvent may be posted under the WM_ numbers, since the type alone decides the
    // downcast. Those cases return true even when the handler failed: the error has been shown and
    // the message is used up.
    switch (static_cast<int>(event->type())) {
    case WM_PROGRESS:
        RunProtected([&] { WMProgress(static_cast<TMessageEvent&>(*event)); });
        return true;
    case WM_RECORDSREADY:
        RunProtected([&] { WMRecordsReady(static_cast<TMessageEvent&>(*event)); });
        return true;
    case WM_TRANSFERDONE:
        RunProtected([&] { WMTransferDone(static_cast<TMessageEvent&>(*event)); });
        return true;
    case QEvent::StatusTip:
        // Hints go to panel 0 through DisplayHint; the status bar's own
        // message would cover all four panels.
        return true;
    default:
        return QMainWindow::event(event);
    }
}

void TFrmMain::WMDeviceChange(TMessageEvent& message) {
    switch (message.WParam) {
    case DBT_DEVICEARRIVAL:
        PlaySignal(SignalArrival);
        // The port is looked up again before the panel reports the connection, so an error in the
        // search leaves the panel text as it was.
        QueryUSBComm();
        SetPanelText(1, TranslateText(QStringLiteral("Meter Device Connected")));
        break;
    case DBT_DEVICEREMOVECOMPLETE:
        // A removal only sounds and clears the panel; the meter object is not touched.
        PlaySignal(SignalRemoval);
        SetPanelText(1, QString());
        break;
    default:
        break;
    }
}

void TFrmMain::mniBackupClick() {
    Backups->Backup();
}

void TFrmMain::mniRestoreClick() {
    Backups->Restore();
}

void TFrmMain::mniRecoverLogClick() {
    Backups->RecoverLog();
}

QString TFrmMain::KeepAutomaticCopy() {
    return Backups->KeepAutomaticCopy();
}

// The free function does the work; without the leading :: the method would call itself without
// end.
void TFrmMain::PlaySignal(int signal) {
    ::PlaySignal(signal);
}

void TFrmMain::mniContentClick() {
    const QString path = ResourcePath + QLatin1String(UserGuideFileName);
    const QString cannotLoad =
        QStringLiteral("Can not load pdf file. Please check if the pdf reader is installed!");
    // The desktop hands a missing file to its viewer all the same, so look
    // first; a viewer that cannot be started is reported the same way.
    if (!QFileInfo(path).isFile()) {
        ShowInfo(cannotLoad);
        return;
    }
    switch (OpenDocument(path, QStringLiteral("application/pdf"))) {
    case TOpenDocument::Opened:
        break;
    case TOpenDocument::NoViewer:
        // A minimal system has none, and the desktop's opener would start
        // and show nothing: say what to install.
        ShowInfo(TranslateText(
                     QStringLiteral("No program for PDF files is installed, so the user guide %1 "
                                    "cannot be shown. Install a PDF viewer, for example Evince "
                                    "(sudo apt install evince), and try again."))
                     .arg(QDir::toNativeSeparators(path)));
        break;
    case TOpenDocument::Failed:
        ShowInfo(cannotLoad);
        break;
    }
}

void TFrmMain::mniAboutClick() {
    if (FrmAbout)
        FrmAbout->exec();
}

void TFrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && GridDataList)
        ApplyGridColours();
}

void TFrmMain::ApplyGridColours() {
    // The grid's own colours are those of a light desktop; on a dark or
    // high-contrast one it takes the palette's, so its text stays readable.
    const QPalette colours = palette();
    QColor background = GridBackground;
    QColor lines = GridLines;
    if (PaletteKindOf(colours) != TPaletteKind::Light) {
        background = colours.color(QPalette::Base);
        const QColor text = colours.color(QPalette::Text);
        // The lines lie halfway between background and text: black with white text gives (0 + 1) /
        // 2 = 0.5 in each channel, a middle grey that shows on both.
        lines = QColor::fromRgbF((background.redF() + text.redF()) / 2,
                                 (background.greenF() + text.greenF()) / 2,
                                 (background.blueF() + text.blueF()) / 2);
    }
    // The rule finds the grid by the object name given in BuildPages; a new name there must be
    // repeated here or the colours are lost.
    GridDataList->setStyleSheet(
        QStringLiteral("QTableView#GridDataList { background-color: %1; gridline-color: %2; }")
            .arg(background.name(), lines.name()));
}

void TFrmMain::OnActivateRequested() {
    // Restored first, because raise() and activateWindow() do not bring back a minimised window.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}
