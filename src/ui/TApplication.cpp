#include "TApplication.h"

#include "StartUp.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // A desktop ties a window to its menu entry, and so to the entry's name
    // and icon, by the entry's id: on Wayland the window carries it, and
    // Qt's start-up notification names it. (On X11 the entry's
    // StartupWMClass names the window's class.)
    setDesktopFileName(QStringLiteral(TELVO_APP_ID));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunProtected([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
