// The main window's size and place: as built on a first start, as the
// user left it on every later one.
#include "HistoryPage.h"
#include "UnitMain.h"
#include "WindowSettings.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

namespace {

QRect AvailableFor(const QRect& area) {
    const QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QRect TFrmMain::AvailableArea(const QRect& area) {
    // The frame must fit as well; the platform tells its size once the
    // window exists (a window manager that frames it later may still
    // move it in).
    winId();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    return AvailableFor(area).marginsRemoved(frame);
}

void TFrmMain::PlaceAsBuilt() {
    const QSize built(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    QRect area(QPoint(0, 0), built);
    const QRect available = AvailableArea(area);
    if (available.isValid())
        area.moveCenter(available.center());
    setGeometry(PlaceOnScreen(area, available, minimumSizeHint()));
}

void TFrmMain::RestorePlacement() {
    const TWindowSettings kept = LoadWindowSettings();
    if (kept.Normal.isValid())
        setGeometry(PlaceOnScreen(kept.Normal, AvailableArea(kept.Normal), minimumSizeHint()));
    else
        PlaceAsBuilt();
    HistoryPage->RestoreLayout(kept);
    // Maximised once shown with its normal size, so that size is the one
    // the window goes back to.
    MaximizeWhenShown = kept.Maximized;
}

void TFrmMain::KeepPlacement() const {
    // What this start did not lay out (a page never shown) stays as kept.
    TWindowSettings kept = LoadWindowSettings();
    // A maximised window comes back maximised, and its normal size is
    // what the user gets when un-maximising it.
    kept.Normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    kept.Maximized = isMaximized();
    HistoryPage->KeepLayout(kept);
    try {
        SaveWindowSettings(kept);
    } catch (const std::exception&) {
        // A settings file that cannot be written (a write-protected
        // portable folder) only loses the size for the next start; a box
        // on every close would tell the user nothing to act on.
    }
}
