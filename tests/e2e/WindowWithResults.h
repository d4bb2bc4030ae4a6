#pragma once

#include "DataModule.h"
#include "HistoryPage.h"
#include "InstalledApp.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "TestPty.h"
#include "UnitMain.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableView>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// How long the window may take to become the active one.
inline constexpr int ActivationWaitMs = 5000;

// The real window over a real database, with the simulated meter on a
// pseudo-terminal to download from.
class TWindowWithResults : public testing::Test {
protected:
    static constexpr int Port = 7;
    static constexpr int TransferWaitMs = 30000;

    void SetUp() override {
        InstallApplicationFiles(App);
        App.WriteFile(QStringLiteral("TELVO.INI"),
                      "[COMM]\r\nPort=" + QByteArray::number(Port) + "\r\n");
        InitAppPaths();
        Dm = std::make_unique<TDM>();
        Frm = std::make_unique<TFrmMain>();
        Frm->ComPortEnumerator = [](QStringList&) {};
        Frm->show();
        // Keys typed in the tests go to the active window.
        Frm->activateWindow();
        QElapsedTimer waited;
        waited.start();
        while (QApplication::activeWindow() != Frm.get() && waited.elapsed() < ActivationWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(QApplication::activeWindow(), Frm.get());
    }
    void TearDown() override {
        StopMeter();
        Frm.reset();
        Dm.reset();
    }

    // The meter plugged in with `records` results (made from `seed` when
    // one is given); it serves one download.
    void PlugInMeter(int records, std::optional<int> seed = std::nullopt) {
        StopMeter();
        QStringList arguments{QStringLiteral("--app"),  App.Dir(),
                              QStringLiteral("--com"),  QString::number(Port),
                              QStringLiteral("--once"), QStringLiteral("--records"),
                              QString::number(records)};
        if (seed)
            arguments << QStringLiteral("--seed") << QString::number(*seed);
        Meter.start(qEnvironmentVariable("TELVO_BUILD_DIR") +
                        QStringLiteral("/tools/meter-sim/telvo-meter-sim"),
                    arguments);
        ASSERT_TRUE(Meter.waitForStarted(10000));
        ASSERT_TRUE(SpinUntil([&] { return Meter.canReadLine(); }, 10000))
            << Meter.readAllStandardError().constData();
    }
    void StopMeter() {
        if (Meter.state() != QProcess::NotRunning) {
            Meter.terminate();
            Meter.waitForFinished(5000);
        }
    }
    // A download by the toolbar's button, its end box answered.
    void Download(int records) {
        PlugInMeter(records);
        Dialogs.ExpectMatching(QStringLiteral("Message"),
                               QStringLiteral("^Transfer done\\. Received %1 ").arg(records));
        Frm->DownloadButton()->click();
        ASSERT_TRUE(SpinUntil([&] { return !Frm->DownloadSession().Downloading; }, TransferWaitMs));
        ASSERT_EQ(Dialogs.Pending(), 0);
    }

    THistoryPage* Page() const { return Frm->History(); }

    // Members are destroyed from the last to the first, so the folder and the scripted dialogs
    // outlive the window and the data module even if TearDown did not release them.
    TTempAppFolder App;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDM> Dm;
    std::unique_ptr<TFrmMain> Frm;
    QProcess Meter;
};
