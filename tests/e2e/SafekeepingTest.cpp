// Keeping results safe as the user does it: the real window, database and
// simulated meter; results lost behind the program's back come back from
// the transfer log, and a backup made from the File menu restores them.
#include "DataModule.h"
#include "HistoryPage.h"
#include "InstalledApp.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "TempAppFolder.h"
#include "UnitLog.h"
#include "UnitMain.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Loses the stored history on purpose and brings it back through the File menu, once from the
// transfer log and once from a backup. The fixture builds a temporary installation, the data
// module and the window; Download then runs the simulator as a separate process and clicks through
// one transfer. The tests delete the rows with SQL and count them again with History(). Chosen is
// what the replaced file dialog returns, so it is set before each kind of menu action.
constexpr int Port = 7;
constexpr int Results = 15;

class Safekeeping : public testing::Test {
protected:
    // The order matters: the files and the port setting must be in place before the paths are
    // initialised, and the data module exists before the window that works on it.
    void SetUp() override {
        InstallApplicationFiles(App);
        App.WriteFile(QStringLiteral("TELVO.INI"),
                      "[COMM]\r\nPort=" + QByteArray::number(Port) + "\r\n");
        InitAppPaths();
        Dm = std::make_unique<TDM>();
        Frm = std::make_unique<TFrmMain>();
        // Leaves the port list empty, so the machine's own serial ports play no part.
        Frm->ComPortEnumerator = [](QStringList&) {};
        Frm->show();
        Frm->ChooseFile = [this](bool, const QString&, const QString&, const QString&) {
            return Chosen;
        };
        Frm->AskPassphrase = [](bool) {
            return std::optional<QString>(QStringLiteral("pass phrase"));
        };
    }
    // The simulator is stopped first, with up to 5 seconds to end. The window then goes before the
    // data module, the reverse of how they were made.
    void TearDown() override {
        if (Simulator.state() != QProcess::NotRunning) {
            Simulator.terminate();
            Simulator.waitForFinished(5000);
        }
        Frm.reset();
        Dm.reset();
    }
    void Download() {
        Simulator.start(qEnvironmentVariable("TELVO_BUILD_DIR") +
                            QStringLiteral("/tools/meter-sim/telvo-meter-sim"),
                        {QStringLiteral("--app"), App.Dir(), QStringLiteral("--com"),
                         QString::number(Port), QStringLiteral("--once"),
                         QStringLiteral("--records"), QString::number(Results),
                         QStringLiteral("--seed"), QStringLiteral("4")});
        ASSERT_TRUE(Simulator.waitForStarted(10000));
        // The click must wait until the simulator has printed a line, the sign that it is running.
        // Events are processed meanwhile, and the wait ends after 10 seconds at the latest.
        QDeadlineTimer started(10000);
        while (!Simulator.canReadLine() && !started.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Dialogs.ExpectMatching(QStringLiteral("Message"),
                               QStringLiteral("^Transfer done\\. Received %1 ").arg(Results));
        Frm->btnDownload->click();
        QDeadlineTimer done(30000);
        // The transfer needs the event loop, so it is kept turning here; a transfer still running
        // after 30 seconds fails the assertion below.
        while (Frm->Downloading && !done.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(Frm->Downloading);
    }
    // Reads the table directly. -1 stands for a query without a row, so it cannot pass for an
    // empty history.
    qint64 History() {
        TSqlStatement s =
            Dm->adoConn.Prepare(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His"));
        return s.Step() ? s.ColumnInteger(0) : -1;
    }
    // Declared first and so destroyed last: the folder outlives everything below that uses files
    // in it.
    TTempAppFolder App;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDM> Dm;
    std::unique_ptr<TFrmMain> Frm;
    QProcess Simulator;
    QString Chosen;
};

TEST_F(Safekeeping, LostResultsComeBackFromTheTransferLogOnce) {
    Download();
    ASSERT_EQ(History(), Results);
    // A copy is kept after a download that stored new results.
    EXPECT_EQ(QDir(App.Path(QStringLiteral("VEXADATA/Data/Backup"))).entryList(QDir::Files).size(),
              1);
    // Only the history table is emptied; the transfer log and the working list stay as they were.
    Dm->adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His"));

    Chosen = RawLogFilePath();
    Dialogs.ExpectText(
        QStringLiteral("Message"),
        QStringLiteral("%1 results recovered, 0 already in the history, 0 blocks unreadable")
            .arg(Results));
    Frm->mniRecoverLog->trigger();
    EXPECT_EQ(History(), Results);
    EXPECT_EQ(Frm->GridDataList->model()->rowCount(), Results); // the list as it was
    // Running the recovery again must find all 15 present and store none twice.
    Dialogs.ExpectText(
        QStringLiteral("Message"),
        QStringLiteral("0 results recovered, %1 already in the history, 0 blocks unreadable")
            .arg(Results));
    Frm->mniRecoverLog->trigger();
    EXPECT_EQ(Dialogs.Pending(), 0);
}

TEST_F(Safekeeping, ABackupFromTheFileMenuIsRestoredAfterTheHistoryWasLost) {
    Download();
    // No extension here: the message must name the file with .telvobackup added, and the restore
    // below opens it under that full name.
    Chosen = App.Path(QStringLiteral("mine"));
    Dialogs.ExpectMatching(QStringLiteral("Message"), QStringLiteral("^The backup was written to "
                                                                     ".*mine\\.telvobackup\\.$"));
    Frm->mniBackup->trigger();
    Dm->adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His"));

    Chosen = App.Path(QStringLiteral("mine.telvobackup"));
    Dialogs.ExpectMatching(
        QStringLiteral("Warning"),
        QStringLiteral("^The backup holds %1 results in the history from ").arg(Results), IDYES);
    // Scripted after the question because it opens second, once Yes has started the restore.
    Dialogs.ExpectMatching(QStringLiteral("Message"),
                           QStringLiteral("^The backup was restored\\.\r\nThe data it replaced "
                                          "are kept in .*before restore"));
    Frm->mniRestore->trigger();
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_EQ(History(), Results);
}

} // namespace
