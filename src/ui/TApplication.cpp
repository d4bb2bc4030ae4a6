/*
 * Delivers events under RunProtected; an event whose handler throws is returned as not handled.
 */
#include "TApplication.h"

#include "StartUp.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunProtected([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
