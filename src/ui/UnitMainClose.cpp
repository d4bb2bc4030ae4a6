#include "UnitMain.h"

#include "DataModule.h"
#include "DialogService.h"
#include "DownloadSession.h"
#include "MessageBoxes.h"
#include "StartUp.h"
#include "Translation.h"
#include "UnitHBMeter.h"
#include "WindowJobs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

// Closing the main window: the questions before it closes, a job waited
// for, the meter let go.

void TFrmMain::btnExitClick() {
    close();
}

void TFrmMain::mniExitClick() {
    close();
}

void TFrmMain::FormCloseQuery(bool& canClose) {
    // A job is cancelled and waited for, never cut off half done: the
    // window closes once its caller has told how it ended.
    if (WindowJobs().Busy()) {
        canClose = false;
        if (ShowQuestion(TranslateText(
                             QStringLiteral("%1 is still running. Cancel it and close the window?"))
                             .arg(WindowJobs().RunningTitle())) == IDYES) {
            WindowJobs().Cancel();
            CloseAfterJob = true;
            WindowJobs().WhenIdle([this] { CloseOnceFree(); });
        }
        return;
    }
    if (Session->Downloading) {
        ShowInfo(QStringLiteral("You can't exit the software while downloading process!"));
        canClose = false;
        return;
    }
    // Results the database has not taken are the one thing closing would
    // lose; that question replaces the plain one.
    if (DM && !Session->WritePendingResults(false))
        canClose = Session->AskToGiveUpPendingResults();
    else if (CloseAfterJob)
        // The user said so when asked to cancel the job.
        canClose = true;
    else
        canClose = ShowQuestion(QStringLiteral("Are you sure to exit the program?")) == IDYES;
    CloseAfterJob = false;
    if (canClose)
        Session->WaitingTimer()->stop();
}

void TFrmMain::CloseOnceFree() {
    // The job's caller may still be telling how it ended, in a box of its
    // own: the window closes after that.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(100, this, [this] { CloseOnceFree(); });
        return;
    }
    close();
}

void TFrmMain::FormClose() {
    if (Shown)
        KeepPlacement();
    if (Meter)
        Meter->StartReading(false);
    FreeMeter();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    RunProtected([&] { FormCloseQuery(canClose); });
    if (!canClose) {
        event->ignore();
        return;
    }
    RunProtected([this] { FormClose(); });
    event->accept();
}
