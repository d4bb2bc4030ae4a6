#include "StartUp.h"
#include "FileLock.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "WindowBeacon.h"

#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

const QString LockFile = QStringLiteral("VEXADATA/Data/TELVIOData1.ldb");

TEST(Guard, NoLockFileAndNoWindowLetsTheStartProceed) {
    TTempAppFolder app(false); // not even a data root yet
    TScriptedDialogService dialogs;
    EXPECT_FALSE(IsDatabaseLocked());
    EXPECT_FALSE(IsAppRunning());
}

TEST(Guard, LockFileLeftByACrashedRunIsDeleted) {
    TTempAppFolder app;
    app.WriteFile(LockFile, "left behind");
    TScriptedDialogService dialogs;
    EXPECT_FALSE(IsAppRunning());
    EXPECT_FALSE(QFileInfo::exists(app.Path(LockFile)));
}

TEST(Guard, HeldLockRefusesWithTheWarningBoxOnce) {
    TTempAppFolder app;
    TExclusiveFileLock held;
    ASSERT_TRUE(held.Acquire(app.Path(LockFile)));
    TScriptedDialogService dialogs;
    dialogs.Expect({QStringLiteral("warning"),
                    QStringLiteral("The program is being run by another user,please check it!"),
                    TMsgIcon::Error, TMsgButtons::Ok});
    EXPECT_TRUE(IsAppRunning());
    EXPECT_TRUE(QFileInfo::exists(app.Path(LockFile)));
    EXPECT_EQ(dialogs.Shown().size(), 1);

    held.Release();
    EXPECT_FALSE(QFileInfo::exists(app.Path(LockFile)));
    EXPECT_FALSE(IsAppRunning());
}

// A window of another "process": its beacon answers on a thread of its own
// so the search, which blocks, can be answered.
class TRemoteWindow {
public:
    explicit TRemoteWindow(const QString& caption) {
        Thread.start();
        Beacon = new TWindowBeacon;
        Beacon->moveToThread(&Thread);
        QObject::connect(Beacon, &TWindowBeacon::activateRequested, Beacon,
                         [this] { ++Activations; });
        QMetaObject::invokeMethod(
            Beacon, [this, caption] { Announced = Beacon->Announce(caption); },
            Qt::BlockingQueuedConnection);
    }
    ~TRemoteWindow() {
        QMetaObject::invokeMethod(
            Beacon, [this] { delete Beacon; }, Qt::BlockingQueuedConnection);
        Thread.quit();
        Thread.wait();
    }
    TRemoteWindow(const TRemoteWindow&) = delete;
    TRemoteWindow& operator=(const TRemoteWindow&) = delete;
    bool Announced = false;
    std::atomic<int> Activations{0};

private:
    QThread Thread;
    TWindowBeacon* Beacon = nullptr;
};

TEST(Guard, WindowWithTheGuardedCaptionIsActivatedSilently) {
    TTempAppFolder app;
    TRemoteWindow running(QStringLiteral("Cholesterol Meter TELVO"));
    ASSERT_TRUE(running.Announced);
    TScriptedDialogService dialogs; // no box expected
    EXPECT_TRUE(IsAppRunning());
    QThread::msleep(50);
    EXPECT_EQ(running.Activations.load(), 1);
}

TEST(Guard, WindowWithAnyOtherCaptionIsNotFound) {
    TTempAppFolder app;
    for (const QString& caption :
         {QStringLiteral("VEXA Health Desk"), QStringLiteral("Cholesterol Meter TELVO "),
          QStringLiteral("cholesterol meter telvo")}) {
        TRemoteWindow running(caption);
        ASSERT_TRUE(running.Announced);
        TScriptedDialogService dialogs;
        EXPECT_FALSE(IsAppRunning()) << caption.toStdString();
        EXPECT_EQ(running.Activations.load(), 0);
    }
}

TEST(Guard, SecondWindowCannotTakeALiveCaption) {
    TRemoteWindow first(QStringLiteral("caption in use"));
    ASSERT_TRUE(first.Announced);
    TWindowBeacon second;
    EXPECT_FALSE(second.Announce(QStringLiteral("caption in use")));
}

TEST(DebugFile, CreatedEmptyAndKeptAsItWas) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    InitAppPaths();
    ASSERT_TRUE(OpenDebugFile());
    EXPECT_TRUE(DebugFileOpen);
    CloseDebugFile();
    EXPECT_FALSE(DebugFileOpen);
    const QString name = QStringLiteral("VEXADATA/Data/TELVO.dbg");
    EXPECT_TRUE(QFileInfo::exists(app.Path(name)));
    EXPECT_EQ(app.ReadFile(name), QByteArray());

    app.WriteFile(name, "earlier content\n");
    ASSERT_TRUE(OpenDebugFile());
    CloseDebugFile();
    EXPECT_EQ(app.ReadFile(name), QByteArray("earlier content\n"));
}

TEST(DebugFile, MissingDataFolderShowsTheFullPath) {
    TTempAppFolder app(false);
    TScriptedDialogService dialogs;
    InitAppPaths();
    dialogs.Expect({QStringLiteral("Error"),
                    QStringLiteral("Can't open the file ") + app.Dir() +
                        QStringLiteral("/VEXADATA/Data/TELVO.dbg"),
                    TMsgIcon::Error, TMsgButtons::Ok});
    EXPECT_FALSE(OpenDebugFile());
    EXPECT_FALSE(DebugFileOpen);
    CloseDebugFile(); // harmless when nothing is open
}

} // namespace
