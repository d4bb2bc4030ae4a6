#include "UnitMain.h"

#include "DialogService.h"
#include "MessageBoxes.h"
#include "Settings.h"
#include "StartUp.h"
#include "WindowBeacon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>

TFrmMain* FrmMain = nullptr;

namespace {
const QString BuiltCaption = QStringLiteral("Vantel TELVO");
}

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    FrmMain = this;
    setWindowTitle(BuiltCaption);
    Beacon = new TWindowBeacon(this);
    // The caption is how another start finds this window.
    connect(this, &QWidget::windowTitleChanged, Beacon,
            [this](const QString& caption) { Beacon->Announce(caption); });
    connect(Beacon, &TWindowBeacon::activateRequested, this, &TFrmMain::OnActivateRequested);
    Beacon->Announce(windowTitle());
    RunProtected([this] { FormCreate(); });
}

TFrmMain::~TFrmMain() {
    if (FrmMain == this)
        FrmMain = nullptr;
}

void TFrmMain::FormCreate() {
    Downloading = false;
}

void TFrmMain::setVisible(bool visible) {
    // The show steps run before the window appears, so it never shows its
    // built caption.
    if (visible && !Shown) {
        Shown = true;
        RunProtected([this] { FormShow(); });
    }
    QMainWindow::setVisible(visible);
}

void TFrmMain::FormShow() {
    ApplyAppearance();
}

void TFrmMain::ApplyAppearance() {
    setWindowTitle(GlobalOption.Title);
    const QIcon icon(AppRelativePath(GlobalOption.IconFile));
    if (!icon.isNull()) {
        setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
}

void TFrmMain::FormCloseQuery(bool& canClose) {
    if (Downloading) {
        ShowInfo(QStringLiteral("You can't exit the software while downloading process!"));
        canClose = false;
        return;
    }
    canClose = ShowQuestion(QStringLiteral("Are you sure to exit the program?")) == IDYES;
}

void TFrmMain::FormClose() {}

void TFrmMain::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TFrmMain::OnActivateRequested() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}
