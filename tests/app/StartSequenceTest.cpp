/*
 * Runs the program's whole start, from RunApplication to its return, on temporary folders and
 * checks the boxes, windows and files it produces. A test prepares its folder and queues the boxes
 * it expects, with their answers, before the run. RunApplication blocks until the program ends, so
 * whatever must happen meanwhile is put on a zero-delay timer beforehand and works on FrmMain from
 * inside the loop. The tests share one process, with its qApp, FrmMain and environment, so changes
 * to these have to be undone or made anew.
 */
#include "Application.h"
#include "EnvironmentOverride.h"
#include "Exception.h"
#include "FileLock.h"
#include "InstalledApp.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "StartUp.h"
#include "TempAppFolder.h"
#include "UnitMain.h"
#include "WindowBeacon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Records the caption of every main window that was shown.
class TShowRecorder : public QObject {
public:
    // A filter on the application object sees the events of the objects in its thread, so the
    // window can be watched before it exists.
    TShowRecorder() { qApp->installEventFilter(this); }
    ~TShowRecorder() override { qApp->removeEventFilter(this); }
    QStringList Captions;

protected:
    // The title is read at the moment of showing, so later changes to it are not recorded. A
    // window shown twice is listed twice, which lets a comparison with a one-entry list also prove
    // a single showing. Returning false passes the event on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* frm = qobject_cast<TFrmMain*>(watched))
                Captions.append(frm->windowTitle());
        return false;
    }
};

const TMessageBox ExitQuestion{QStringLiteral("Warning"),
                               QStringLiteral("Are you sure to exit the program?"),
                               TMsgIcon::Question, TMsgButtons::YesNo};

TEST(StartSequence, FirstStartShowsTheDefaultCaptionAndEndsOnClose) {
    TTempAppFolder app;
    InstallApplicationFiles(app);
    TScriptedDialogService dialogs;
    // The answers are used in this order: the first close is refused with No, the second goes
    // through with Yes.
    dialogs.Expect(ExitQuestion, IDNO).Expect(ExitQuestion, IDYES);
    TShowRecorder shown;
    // Queued before the loop exists, this runs once the loop handles timers, when the start has
    // already made FrmMain.
    QTimer::singleShot(0, qApp, [] {
        FrmMain->close(); // refused: the window stays
        EXPECT_TRUE(FrmMain->isVisible());
        FrmMain->close();
    });
    EXPECT_EQ(RunApplication(*qApp), 0);
    EXPECT_EQ(shown.Captions, QStringList{QStringLiteral("VEXA Health Desk")});
    // The run has to leave the global pointer cleared, since later tests start the program again
    // in this process.
    EXPECT_EQ(FrmMain, nullptr);
    EXPECT_TRUE(QFileInfo::exists(app.Path(QStringLiteral("VEXADATA/Data/TELVO.dbg"))));
}

// An installed copy: the program in usr/bin, its files in usr/share/telvo,
// the user's own data and settings in a home folder of their own.
TEST(StartSequence, InstalledCopyFirstStartMakesTheUsersDatabaseAndNothingBesideTheProgram) {
    TTempAppFolder root(false);
    QFile icon(qEnvironmentVariable("TELVO_BUILD_DIR") +
               QStringLiteral("/tools/make-images/Image/VexaLogo.ico"));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    root.WriteFile(QStringLiteral("usr/share/telvo/Image/VexaLogo.ico"), icon.readAll());
    ASSERT_TRUE(QDir().mkpath(root.Path(QStringLiteral("usr/bin"))));
    // The path is set without a program file being put there, so the folder can be expected to be
    // empty at the end.
    SetExecutablePath(root.Path(QStringLiteral("usr/bin/telvo")));
    QTemporaryDir home;
    TEnvironmentOverride env;
    env.Set("HOME", home.path().toUtf8());
    // With both variables unset, the defaults below HOME apply. A value from the tester's own
    // environment would lead the data out of the temporary home.
    env.Unset("XDG_DATA_HOME");
    env.Unset("XDG_CONFIG_HOME");
    TScriptedDialogService dialogs;
    dialogs.Expect(ExitQuestion, IDYES);
    TShowRecorder shown;
    QTimer::singleShot(0, qApp, [] { FrmMain->close(); });

    EXPECT_EQ(RunApplication(*qApp), 0);
    EXPECT_EQ(shown.Captions, QStringList{QStringLiteral("VEXA Health Desk")});
    const QString data = home.path() + QStringLiteral("/.local/share/telvo/VEXADATA/Data");
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/TELVIOData1.dat")).isFile());
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/TELVO.dbg")).isFile());
    // Qt reports the current user's rights in the User bits besides the Owner bits. Those are
    // masked out, so the comparison demands exactly 0700 for the folder, and 0600 for the key
    // below: a right for the group or others would make it fail.
    EXPECT_EQ(QFileInfo(data).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(QFileInfo(data + QStringLiteral("/TELVIOData1.key")).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Neither the program's folder nor its shared files may gain anything from a start, as an
    // installed copy's user usually cannot write there.
    EXPECT_TRUE(QDir(root.Path(QStringLiteral("usr/bin"))).isEmpty());
    EXPECT_EQ(QDir(root.Path(QStringLiteral("usr/share/telvo")))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Image")});

    // The second start finds the database and leaves it, key and all, as it was.
    const QByteArray key = [&] {
        QFile file(data + QStringLiteral("/TELVIOData1.key"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The lambda gives an empty array when the file cannot be opened, and such a key would make
    // the comparison at the end worthless.
    ASSERT_FALSE(key.isEmpty());
    dialogs.Expect(ExitQuestion, IDYES);
    QTimer::singleShot(0, qApp, [] { FrmMain->close(); });
    EXPECT_EQ(RunApplication(*qApp), 0);
    QFile again(data + QStringLiteral("/TELVIOData1.key"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), key);
}

TEST(StartSequence, MissingDataFolderNamesTheDiagnosticFileAndEnds) {
    TTempAppFolder app;
    InstallApplicationFiles(app);
    // InstallApplicationFiles has to run first: the rest of the installation stays, and the data
    // folder alone is missing.
    ASSERT_TRUE(QDir(app.Path(QStringLiteral("VEXADATA/Data"))).removeRecursively());
    TScriptedDialogService dialogs;
    const QString data = app.Dir() + QStringLiteral("/VEXADATA/Data/");
    // Two boxes follow each other, first for the diagnostic file and then for the database. No
    // exit question is expected.
    dialogs.Expect({QStringLiteral("Error"),
                    QStringLiteral("Can't open the file ") + data + QStringLiteral("TELVO.dbg"),
                    TMsgIcon::Error, TMsgButtons::Ok});
    dialogs.Expect(
        {QStringLiteral("Error"),
         QStringLiteral("Database File") + data + QStringLiteral("TELVIOData1.datDoesn't Exists!"),
         TMsgIcon::Warning, TMsgButtons::Ok});
    TShowRecorder shown;
    // No close is scripted: the loop must end by itself once it starts.
    EXPECT_EQ(RunApplication(*qApp), 0);
    EXPECT_EQ(shown.Captions.size(), 1); // the main window still appeared
}

TEST(StartSequence, HeldDatabaseLockRefusesBeforeAnythingIsMade) {
    TTempAppFolder app;
    TExclusiveFileLock held;
    // The lock is held until the test ends, so it stands in for another user's running program
    // during the whole start.
    ASSERT_TRUE(held.Acquire(app.Path(QStringLiteral("VEXADATA/Data/TELVIOData1.ldb"))));
    TScriptedDialogService dialogs;
    dialogs.Expect({QStringLiteral("warning"),
                    QStringLiteral("The program is being run by another user,please check it!"),
                    TMsgIcon::Error, TMsgButtons::Ok});
    TShowRecorder shown;
    EXPECT_EQ(RunApplication(*qApp), 0);
    EXPECT_TRUE(shown.Captions.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(app.Path(QStringLiteral("VEXADATA/Data/TELVO.dbg"))));
}

TEST(StartSequence, SecondProgramBringsTheGuardedWindowForwardAndExits) {
    TTempAppFolder app;
    InstallApplicationFiles(app);
    // The title from the settings becomes the window's caption, which the beacon is checked for
    // below.
    app.WriteFile(QStringLiteral("TELVO.INI"), "[APPEARANCE]\nTitle=Cholesterol Meter TELVO\n");
    TScriptedDialogService dialogs;
    dialogs.Expect(ExitQuestion, IDYES);
    // Windows are announced in the temporary folder: this one and the
    // second program's search meet in a folder of the test's own, where the
    // program running elsewhere for the same user cannot answer.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // The second program inherits this environment when it is started, so both processes use the
    // same folder.
    qputenv("TMPDIR", QFile::encodeName(app.Dir()));
    // The guard also runs when a failed assertion leaves the test early. Otherwise later tests
    // would keep a TMPDIR that points into a deleted folder.
    const auto restoreTemp = qScopeGuard([&] {
        if (savedTemp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp);
    });

    const QString program =
        qEnvironmentVariable("TELVO_BUILD_DIR") + QStringLiteral("/src/app/telvo");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    int activations = 0;
    // The starting value differs from success, so a second program that never reports its end
    // fails the check.
    int exitCode = -1;
    QProcess second;
    QTimer::singleShot(0, qApp, [&] {
        auto* beacon = FrmMain->findChild<TWindowBeacon*>();
        ASSERT_NE(beacon, nullptr);
        EXPECT_EQ(beacon->Caption(), QStringLiteral("Cholesterol Meter TELVO"));
        QObject::connect(beacon, &TWindowBeacon::activateRequested, [&] { ++activations; });
        // The first window closes only when the second program has ended, so the loop is still
        // there to answer its request. Both connections are made before the start, so neither
        // signal can be missed.
        QObject::connect(&second, &QProcess::finished, qApp, [&](int code) {
            exitCode = code;
            FrmMain->close();
        });
        second.start(program, {});
    });
    // The second program would show a window and never end if it failed to
    // find the first; the test's own time-out catches that.
    EXPECT_EQ(RunApplication(*qApp), 0);
    EXPECT_EQ(exitCode, 0);
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // separately.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(activations, 1);
}

class TThrowingObject : public QObject {
protected:
    // Only the User event throws. Others, such as those Qt sends by itself, are handled as usual.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw Exception(QStringLiteral("Something failed in a handler"));
        return QObject::event(e);
    }
};

TEST(StartSequence, ErrorInAnEventHandlerShowsTheDefaultBoxAndTheLoopGoesOn) {
    TTempAppFolder app;
    InstallApplicationFiles(app);
    TScriptedDialogService dialogs;
    // The box ends the text with a full stop that the exception's message does not have.
    dialogs.Expect({QStringLiteral("Corvel Management Software"),
                    QStringLiteral("Something failed in a handler."), TMsgIcon::Error,
                    TMsgButtons::Ok});
    dialogs.Expect(ExitQuestion, IDYES);
    TThrowingObject thrower;
    QTimer::singleShot(0, qApp, [&] {
        // The event is posted, so the exception rises from the loop's own delivery and not from
        // this lambda. Qt takes ownership of the event.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        // The close comes 20 ms later, after the error box. That it is still carried out shows
        // that the loop survived the exception.
        QTimer::singleShot(20, qApp, [] { FrmMain->close(); });
    });
    EXPECT_EQ(RunApplication(*qApp), 0);
}

} // namespace
