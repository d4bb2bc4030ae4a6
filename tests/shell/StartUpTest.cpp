#include "StartUp.h"
#include "CaseName.h"
#include "FileLock.h"
#include "PlantedFile.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "WindowBeacon.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString LockFile = QStringLiteral("VEXADATA/Data/TELVIOData1.ldb");

// The program itself may run for the same user while the tests run: the
// guard is tried with captions of the tests' own, which it cannot hold.
QString OwnCaption() {
    static int next = 0;
    return QStringLiteral("%1 under test %2-%3")
        .arg(GuardedCaption)
        .arg(QCoreApplication::applicationPid())
        .arg(++next);
}

TEST(Guard, NoLockFileAndNoWindowLetsTheStartProceed) {
    TTempAppFolder app(false); // not even a data root yet
    TScriptedDialogService dialogs;
    EXPECT_FALSE(IsDatabaseLocked());
    EXPECT_FALSE(IsAppRunning(OwnCaption()));
}

TEST(Guard, LockFileLeftByACrashedRunIsDeleted) {
    TTempAppFolder app;
    app.WriteFile(LockFile, "left behind");
    TScriptedDialogService dialogs;
    EXPECT_FALSE(IsAppRunning(OwnCaption()));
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
    EXPECT_TRUE(IsAppRunning(OwnCaption()));
    EXPECT_TRUE(QFileInfo::exists(app.Path(LockFile)));
    EXPECT_EQ(dialogs.Shown().size(), 1);

    held.Release();
    EXPECT_FALSE(QFileInfo::exists(app.Path(LockFile)));
    EXPECT_FALSE(IsAppRunning(OwnCaption()));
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
        const auto remove = [this] { delete Beacon; };
        QMetaObject::invokeMethod(Beacon, remove, Qt::BlockingQueuedConnection);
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
    const QString caption = OwnCaption();
    TRemoteWindow running(caption);
    ASSERT_TRUE(running.Announced);
    TScriptedDialogService dialogs; // no box expected
    EXPECT_TRUE(IsAppRunning(caption));
    QThread::msleep(50);
    EXPECT_EQ(running.Activations.load(), 1);
}

TEST(Guard, WindowWithAnyOtherCaptionIsNotFound) {
    TTempAppFolder app;
    // The program running elsewhere for the same user, as it may while the
    // tests run (already there when this cannot announce itself).
    TRemoteWindow elsewhere(GuardedCaption);
    const QString caption = OwnCaption();
    for (const QString& other : {caption + u' ', caption.toLower(), caption.chopped(1)}) {
        TRemoteWindow running(other);
        ASSERT_TRUE(running.Announced);
        TScriptedDialogService dialogs;
        EXPECT_FALSE(IsAppRunning(caption)) << other.toStdString();
        EXPECT_EQ(running.Activations.load(), 0);
    }
    EXPECT_EQ(elsewhere.Activations.load(), 0);
}

TEST(Guard, SecondWindowCannotTakeALiveCaption) {
    const QString caption = OwnCaption();
    TRemoteWindow first(caption);
    ASSERT_TRUE(first.Announced);
    TWindowBeacon second;
    EXPECT_FALSE(second.Announce(caption));
}

// Another start may delete the lock file between this one creating it and
// locking it (it found the file unheld). The lock must end up on the file
// the path names, or both would open the database.
TEST(Guard, ALockFileDeletedBeforeItIsLockedIsTakenAgain) {
    TTempAppFolder app;
    const QString path = app.Path(LockFile);
    int calls = 0;
    SetLockFileRaceHook([&] {
        if (++calls == 1)
            DeleteLockFile(path); // the other start's guard
    });
    TExclusiveFileLock first;
    const bool acquired = first.Acquire(path);
    SetLockFileRaceHook(nullptr);
    ASSERT_TRUE(acquired);
    EXPECT_TRUE(QFileInfo::exists(path));
    TScriptedDialogService dialogs;
    dialogs.Expect({QStringLiteral("warning"), AnotherUserText, TMsgIcon::Error, TMsgButtons::Ok});
    EXPECT_TRUE(IsAppRunning(OwnCaption())); // the next start is refused
    TExclusiveFileLock second;
    EXPECT_FALSE(second.Acquire(path));
}

// The lock file sits beside the database: for its owner alone, as the
// other files of the data folder are.
TEST(Guard, TheLockFileIsForItsOwnerAlone) {
    TTempAppFolder app;
    const QString path = app.Path(LockFile);
    TExclusiveFileLock lock;
    ASSERT_TRUE(lock.Acquire(path));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A guard that opened a lock file which was then released and replaced by
// a new start's own must leave the new one alone.
TEST(Guard, AGuardNeverDeletesALockFileThatTookThePlaceOfTheOneItOpened) {
    TTempAppFolder app;
    const QString path = app.Path(LockFile);
    TExclusiveFileLock first;
    ASSERT_TRUE(first.Acquire(path));
    TExclusiveFileLock next;
    bool stepped = false;
    SetLockFileRaceHook([&] {
        if (stepped)
            return;
        stepped = true;
        first.Release();
        next.Acquire(path);
    });
    DeleteLockFile(path);
    SetLockFileRaceHook(nullptr);
    ASSERT_TRUE(next.Held());
    EXPECT_TRUE(QFileInfo::exists(path));
    TExclusiveFileLock another;
    EXPECT_FALSE(another.Acquire(path));
}

// The guide tells what a second start really does: the running program
// has its database open, so the lock file refuses the start with its box.
TEST(Guard, TheUserGuideNamesTheBoxOfASecondStart) {
    QFile guide(QStringLiteral(TELVO_USER_GUIDE));
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(guide.readAll()).simplified();
    EXPECT_TRUE(text.contains(AnotherUserText));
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

TEST(DebugFile, CreatedForItsOwnerAlone) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    InitAppPaths();
    ASSERT_TRUE(OpenDebugFile());
    CloseDebugFile();
    EXPECT_EQ(QFileInfo(DebugFilePath()).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
}

class DebugFilePlanted : public testing::TestWithParam<TPlantedCase> {};

// A link or special file at the diagnostic file's place is refused without
// a box (the program starts without the file): nothing is created through
// the link and nothing waits on a FIFO.
TEST_P(DebugFilePlanted, IsRefusedAndLeftAlone) {
    TTempAppFolder app;
    TScriptedDialogService dialogs;
    InitAppPaths();
    const QString victim = app.Path(QStringLiteral("victim.txt"));
    ASSERT_TRUE(Plant(GetParam().What, DebugFilePath(), victim));
    bool opened = true;
    EXPECT_TRUE(ReturnsWithoutWaitingOn(DebugFilePath(), [&] { opened = OpenDebugFile(); }));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(DebugFileOpen);
    EXPECT_TRUE(DebugFileRefused());
    EXPECT_TRUE(dialogs.Shown().isEmpty());
    CloseDebugFile();
    if (GetParam().What == TPlanted::LinkToAFile)
        EXPECT_EQ(app.ReadFile(QStringLiteral("victim.txt")), VictimText);
    else
        EXPECT_FALSE(QFileInfo::exists(victim));
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugFilePlanted, testing::ValuesIn(PlantedCases()), TCaseName());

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
    EXPECT_FALSE(DebugFileRefused());
    CloseDebugFile(); // harmless when nothing is open
}

} // namespace
