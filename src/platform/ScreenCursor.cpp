/*
 * Keeps one cursor choice for the application and shows it through Qt's stack of override cursors.
 * The choice is recorded before the check for a GUI application, so ScreenCursor reports it
 * without one too.
 */
#include "ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
TScreenCursor Current = TScreenCursor::Default;
}

void SetScreenCursor(TScreenCursor cursor) {
    Current = cursor;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Emptied first, so the stack holds one entry at most.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    switch (cursor) {
    case TScreenCursor::Default:
        break;
    case TScreenCursor::HourGlass:
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        break;
    case TScreenCursor::SQLWait:
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        break;
    }
}

TScreenCursor ScreenCursor() {
    return Current;
}
