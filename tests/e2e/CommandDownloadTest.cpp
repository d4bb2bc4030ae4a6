// `telvo --download` end to end: the real program in a folder of its own,
// the simulated meter on a pseudo-terminal, the real database read back;
// and the same command refused while a window has that database open.
#include "CommandLine.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "FileLock.h"
#include "ProgramFolder.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "TestTerminal.h"
#include "UnitMain.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int Port = 5;

class CommandDownload : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.Valid());
        Folder.WriteFile(QStringLiteral("TELVO.INI"),
                         "[COMM]\r\nPort=" + QByteArray::number(Port) + "\r\n");
    }
    void TearDown() override { StopSimulator(); }

    void StartSimulator(int records) {
        StopSimulator();
        Simulator.start(qEnvironmentVariable("TELVO_BUILD_DIR") +
                            QStringLiteral("/tools/meter-sim/telvo-meter-sim"),
                        {QStringLiteral("--app"), Folder.Dir(), QStringLiteral("--com"),
                         QString::number(Port), QStringLiteral("--once"),
                         QStringLiteral("--records"), QString::number(records),
                         QStringLiteral("--seed"), QStringLiteral("3")});
        ASSERT_TRUE(Simulator.waitForStarted(10000));
        // It prints its device once the port link is in place.
        QDeadlineTimer deadline(10000);
        while (!Simulator.canReadLine() && !deadline.hasExpired())
            Simulator.waitForReadyRead(100);
        ASSERT_TRUE(Simulator.canReadLine()) << Simulator.readAllStandardError().constData();
    }
    void StopSimulator() {
        if (Simulator.state() == QProcess::NotRunning)
            return;
        Simulator.terminate();
        Simulator.waitForFinished(5000);
    }

    // Rows of the list and of the history, as a new connection reads them.
    std::pair<qint64, qint64> Stored() const {
        const QString data = Folder.Path(QStringLiteral("VEXADATA/Data"));
        TSqlConnection connection;
        QByteArray key = DatabaseKey(data);
        connection.Open(data + QStringLiteral("/TELVIOData1.dat"), key);
        const auto count = [&](const char* table) {
            TSqlStatement statement = connection.Prepare(
                QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
            return statement.Step() ? statement.ColumnInteger(0) : qint64(-1);
        };
        return {count("Result_Log"), count("Result_Log_His")};
    }

    TProgramFolder Folder;
    QProcess Simulator;
};

const QString StoredLine = QStringLiteral(
    "^Transfer done\\. Received %1 records\\. Spend [0-9]+s; Last download: %2 new, %3 already "
    "in the history\n$");

TEST_F(CommandDownload, ReadsTheMeterIntoTheListAndTheHistoryAndAsksBeforeReplacing) {
    StartSimulator(4);
    TProgramFolder::TResult run = Folder.Run({QStringLiteral("--download")});
    ASSERT_EQ(run.Status, ExitOk) << run.Err.constData();
    EXPECT_TRUE(QRegularExpression(StoredLine.arg(4).arg(4).arg(0))
                    .match(QString::fromUtf8(run.Out))
                    .hasMatch())
        << run.Out.constData();
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.constData();
    EXPECT_EQ(Stored(), std::make_pair(qint64(4), qint64(4)));

    // Results are listed now: the question comes, and with no terminal to
    // ask it on, nothing is read and nothing changes.
    StartSimulator(4);
    run = Folder.Run({QStringLiteral("--download")});
    EXPECT_EQ(run.Status, ExitFailure);
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.constData();
    EXPECT_EQ(run.Err, "telvo: A question the command line cannot answer without a terminal: New "
                       "data will overwrite the old records, continue ? Give --yes to answer "
                       "Yes.\n");
    EXPECT_EQ(Stored(), std::make_pair(qint64(4), qint64(4)));

    // On a terminal it is asked there; No leaves everything as it was.
    {
        TTestTerminal terminal;
        ASSERT_TRUE(terminal.Valid());
        QProcess asked;
        asked.setProcessEnvironment(TProgramFolder::WithoutDisplay());
        asked.setStandardInputFile(terminal.DevicePath());
        asked.setStandardErrorFile(terminal.DevicePath());
        asked.start(Folder.Program(), {QStringLiteral("--download")});
        ASSERT_TRUE(
            terminal.WaitFor("New data will overwrite the old records, continue ? [y/N] ", asked))
            << terminal.Shown.constData();
        terminal.Type("n");
        ASSERT_TRUE(asked.waitForFinished(30000));
        terminal.Drain();
        EXPECT_EQ(asked.exitCode(), ExitFailure);
        EXPECT_TRUE(terminal.Shown.contains("telvo: Cancelled: nothing was written or changed"))
            << terminal.Shown.constData();
        EXPECT_TRUE(asked.readAllStandardOutput().isEmpty());
    }
    EXPECT_EQ(Stored(), std::make_pair(qint64(4), qint64(4)));

    // --yes answers it: the list is replaced, the history keeps each
    // result once.
    run = Folder.Run({QStringLiteral("--download"), QStringLiteral("--yes")});
    ASSERT_EQ(run.Status, ExitOk) << run.Err.constData();
    EXPECT_TRUE(QRegularExpression(StoredLine.arg(4).arg(0).arg(4))
                    .match(QString::fromUtf8(run.Out))
                    .hasMatch())
        << run.Out.constData();
    EXPECT_EQ(Stored(), std::make_pair(qint64(4), qint64(4)));
}

TEST_F(CommandDownload, CtrlCWaitsForTheTransferToEnd) {
    StartSimulator(4);
    QProcess download;
    download.setProcessEnvironment(TProgramFolder::WithoutDisplay());
    download.start(Folder.Program(), {QStringLiteral("--download")});
    ASSERT_TRUE(download.waitForStarted(10000));
    // The command holds the database once the transfer is about to start;
    // the meter then takes more than five seconds to fall silent.
    const QString lock = Folder.Path(QStringLiteral("VEXADATA/Data/TELVIOData1.ldb"));
    QDeadlineTimer deadline(30000);
    while (LockHolderRole(lock) != QByteArray(CommandLockRole) && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_FALSE(deadline.hasExpired());
    QThread::msleep(1000);
    ASSERT_EQ(::kill(static_cast<pid_t>(download.processId()), SIGINT), 0);

    ASSERT_TRUE(download.waitForFinished(30000));
    EXPECT_EQ(download.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(download.exitCode(), ExitOk);
    EXPECT_TRUE(QRegularExpression(StoredLine.arg(4).arg(4).arg(0))
                    .match(QString::fromUtf8(download.readAllStandardOutput()))
                    .hasMatch());
    EXPECT_TRUE(download.readAllStandardError().contains(
        "The meter is being read. Wait until the download has ended."));
    EXPECT_EQ(Stored(), std::make_pair(qint64(4), qint64(4)));
}

TEST_F(CommandDownload, PortThatCannotBeOpenedIsAFailureThatStoresNothing) {
    // No meter on the port: the box the window shows becomes the line.
    const TProgramFolder::TResult run = Folder.Run({QStringLiteral("--download")});
    EXPECT_EQ(run.Status, ExitFailure);
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.constData();
    EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.constData();
    EXPECT_TRUE(run.Err.startsWith("telvo: ")) << run.Err.constData();
    EXPECT_TRUE(run.Err.contains("COM5")) << run.Err.constData();
    EXPECT_EQ(Stored(), std::make_pair(qint64(0), qint64(0)));
}

TEST_F(CommandDownload, IsRefusedWhileTheWindowHasTheDatabaseOpen) {
    SetExecutablePath(Folder.Program());
    InitAppPaths();
    TScriptedDialogService dialogs;
    auto dm = std::make_unique<TDM>();
    auto frm = std::make_unique<TFrmMain>();
    frm->ComPortEnumerator = [](QStringList&) {};
    frm->show();
    StartSimulator(4);

    const TProgramFolder::TResult run =
        Folder.Run({QStringLiteral("--download"), QStringLiteral("--yes")});
    EXPECT_EQ(run.Status, ExitFailure);
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.constData();
    EXPECT_EQ(run.Err, "telvo: The database is open in the TELVO window; close the window and "
                       "try again\n");

    frm.reset();
    dm.reset();
    SetExecutablePath(QString());
    // The meter was never asked: its transfer is still there for the window.
    EXPECT_EQ(Simulator.state(), QProcess::Running);
    EXPECT_EQ(Stored(), std::make_pair(qint64(0), qint64(0)));
}

} // namespace
