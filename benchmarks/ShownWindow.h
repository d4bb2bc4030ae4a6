#pragma once

#include "DataModule.h"
#include "HistoryPage.h"
#include "UnitMain.h"

#include <QCoreApplication>
#include <QThread>
#include <QWindow>

// The main window over the data folder the process points at, shown and
// exposed (painted at least once) before a bench measures anything.
struct TExposedWindow {
    static constexpr int ExposeWaitSteps = 500;
    TDM Dm;
    TFrmMain Window;
    TExposedWindow() {
        Window.show();
        for (int i = 0;
             i < ExposeWaitSteps && !(Window.windowHandle() && Window.windowHandle()->isExposed());
             ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        QCoreApplication::processEvents();
    }
    THistoryPage& Page() { return *Window.History(); }
};
