// The slow fault tests: the application killed outright during a download
// and during batch writes, and the meter pulled out during a real download.
// After each, the database must open, pass its integrity check and hold
// every row of every batch the application had reported written.

#include "DataModule.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "ProfileFile.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "StartUp.h"
#include "TempAppFolder.h"
#include "TestPty.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr int Port = 7;
constexpr int DownloadRecords = 40;
constexpr int BatchRows = 2000;
constexpr int StartWaitMs = 20000;
// The idle end of a transfer plus room for a loaded machine.
constexpr int TransferEndWaitMs = 20000;

QString BuildPath(const QString& relative) {
    return qEnvironmentVariable("TELVO_BUILD_DIR") + u'/' + relative;
}

// An application folder with an empty database and the meter on COM7.
class TFaultApp {
public:
    TFaultApp() {
        InitAppPaths();
        CreateResultDatabase(TDM::DatabaseFilePath(), DatabasePassword(DataFolder()));
        TProfileFile ini(SettingsFilePath());
        EXPECT_TRUE(ini.WriteInteger(QStringLiteral("COMM"), QStringLiteral("Port"), Port));
    }
    QString DataFolder() const { return App.Path(QStringLiteral("VEXADATA/Data")); }

    // Opens the database on a connection of its own: it must pass the
    // integrity check. Returns the rows it holds.
    int CheckedRowCount() const {
        TSqlConnection c;
        c.Open(TDM::DatabaseFilePath(), DatabasePassword(DataFolder()).toUtf8());
        TSqlStatement check = c.Prepare(QStringLiteral("PRAGMA integrity_check"));
        EXPECT_TRUE(check.Step());
        EXPECT_EQ(check.ColumnText(0), QStringLiteral("ok"));
        check.Finalize();
        TSqlStatement count = c.Prepare(QStringLiteral("SELECT count(*) FROM Result_Log"));
        EXPECT_TRUE(count.Step());
        return static_cast<int>(count.ColumnInteger(0));
    }

    // The application starts again over the folder: no stale lock stops
    // it, and its list shows what the database holds.
    void ExpectTheApplicationStartsWith(int rows) const {
        EXPECT_FALSE(IsDatabaseLocked()) << "a killed process's lock file blocks the next start";
        TScriptedDialogService dialogs;
        TDM dm;
        ASSERT_TRUE(dm.adoConn.Connected());
        EXPECT_EQ(dm.qryCheckDataEntry.RecordCount(), rows);
    }

    TTempAppFolder App;
};

// A process whose output lines are read as they come.
class TChild {
public:
    void Start(const QString& program, const QStringList& arguments) {
        Process.start(program, arguments);
        ASSERT_TRUE(Process.waitForStarted(StartWaitMs)) << program.toStdString();
    }
    // The next line, or an empty one when none came in time.
    QByteArray NextLine(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!Process.canReadLine()) {
            if (clock.elapsed() > timeoutMs || Process.state() == QProcess::NotRunning)
                return {};
            Process.waitForReadyRead(50);
        }
        return Process.readLine().trimmed();
    }
    // Reads lines until one starts with `prefix`; every "written N" seen
    // updates Written.
    bool WaitFor(const QByteArray& prefix, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const QByteArray line = NextLine(timeoutMs - static_cast<int>(clock.elapsed()));
            if (line.isEmpty() && Process.state() == QProcess::NotRunning)
                return false;
            if (line.startsWith("written "))
                Written = line.mid(8).toInt();
            if (!line.isEmpty())
                Lines.append(line);
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }
    // Reads "written" lines until at least `rows` are written.
    bool WaitForWritten(int rows, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (Written < rows && clock.elapsed() < timeoutMs)
            if (!WaitFor("written ", timeoutMs - static_cast<int>(clock.elapsed())))
                return false;
        return Written >= rows;
    }
    void Kill() {
        Process.kill();
        Process.waitForFinished(StartWaitMs);
        // What it printed before it died was written before it died.
        Process.setReadChannel(QProcess::StandardOutput);
        while (Process.canReadLine()) {
            const QByteArray line = Process.readLine().trimmed();
            if (line.startsWith("written "))
                Written = line.mid(8).toInt();
        }
    }
    void Stop() {
        if (Process.state() != QProcess::NotRunning) {
            Process.terminate();
            if (!Process.waitForFinished(5000))
                Process.kill();
            Process.waitForFinished(5000);
        }
    }
    ~TChild() { Stop(); }

    QProcess Process;
    int Written = 0;
    QList<QByteArray> Lines;
};

void StartSimulator(TChild& simulator, const TFaultApp& app, int records) {
    simulator.Start(BuildPath(QStringLiteral("tools/meter-sim/telvo-meter-sim")),
                    {QStringLiteral("--app"), app.App.Dir(), QStringLiteral("--com"),
                     QString::number(Port), QStringLiteral("--records"), QString::number(records),
                     QStringLiteral("--pace"), QStringLiteral("line"), QStringLiteral("--once")});
    ASSERT_FALSE(simulator.NextLine(StartWaitMs).isEmpty()) << "the simulator did not start";
}

QString ChildPath() {
    return BuildPath(QStringLiteral("benchmarks/faults/telvo-fault-child"));
}

struct TKillPoint {
    int AfterRows;    // killed once this many rows are reported written ...
    int ExtraDelayMs; // ... and this much later, to land inside a write
};

class KillDuringDownload : public testing::TestWithParam<TKillPoint> {};

TEST_P(KillDuringDownload, EveryRowWrittenBeforeTheKillIsKept) {
    TFaultApp app;
    TChild simulator;
    StartSimulator(simulator, app, DownloadRecords);
    TChild application;
    application.Start(ChildPath(), {QStringLiteral("download"), app.App.Dir()});
    ASSERT_TRUE(application.WaitForWritten(GetParam().AfterRows, TransferEndWaitMs))
        << application.Lines.join(" / ").toStdString();
    QThread::msleep(static_cast<unsigned long>(GetParam().ExtraDelayMs));
    application.Kill();

    const int stored = app.CheckedRowCount();
    EXPECT_GE(stored, application.Written);
    EXPECT_LE(stored, DownloadRecords);
    app.ExpectTheApplicationStartsWith(stored);
}

INSTANTIATE_TEST_SUITE_P(Faults, KillDuringDownload,
                         testing::Values(TKillPoint{1, 0}, TKillPoint{5, 37}, TKillPoint{12, 61},
                                         TKillPoint{20, 83}));

class KillDuringBatchWrite : public testing::TestWithParam<TKillPoint> {};

TEST_P(KillDuringBatchWrite, TheDatabaseHoldsEveryWrittenBatchAndNoPartOfOne) {
    TFaultApp app;
    TChild application;
    application.Start(ChildPath(),
                      {QStringLiteral("batch"), app.App.Dir(), QString::number(BatchRows)});
    ASSERT_TRUE(application.WaitForWritten(GetParam().AfterRows, StartWaitMs * 3))
        << application.Lines.join(" / ").toStdString();
    QThread::msleep(static_cast<unsigned long>(GetParam().ExtraDelayMs));
    application.Kill();

    const int stored = app.CheckedRowCount();
    EXPECT_GE(stored, application.Written);
    EXPECT_EQ(stored % BatchRows, 0) << "part of a batch was stored";
    app.ExpectTheApplicationStartsWith(stored);
}

INSTANTIATE_TEST_SUITE_P(Faults, KillDuringBatchWrite,
                         testing::Values(TKillPoint{BatchRows, 0}, TKillPoint{BatchRows, 23},
                                         TKillPoint{2 * BatchRows, 57},
                                         TKillPoint{3 * BatchRows, 110}));

// The meter is pulled out (its process killed, its line gone) part-way
// through a real download: the application ends the transfer, says the
// meter stopped answering, and keeps every record it received.
TEST(MeterGoneDuringDownload, TheTransferEndsAndEveryReceivedRecordIsKept) {
    TFaultApp app;
    TChild simulator;
    StartSimulator(simulator, app, DownloadRecords);
    TChild application;
    application.Start(ChildPath(), {QStringLiteral("download"), app.App.Dir()});
    ASSERT_TRUE(application.WaitForWritten(8, TransferEndWaitMs));
    simulator.Kill();
    const QByteArray stopped = "box The meter stopped answering during the transfer. Received ";
    ASSERT_TRUE(application.WaitFor(stopped, TransferEndWaitMs))
        << application.Lines.join(" / ").toStdString();
    const QByteArray report = application.Lines.last();
    application.Stop();

    const int stored = app.CheckedRowCount();
    EXPECT_GE(stored, 8);
    EXPECT_LT(stored, DownloadRecords);
    EXPECT_TRUE(report.startsWith(stopped + QByteArray::number(stored) + " records."))
        << report.constData();
    EXPECT_TRUE(report.contains("Every result received was stored.")) << report.constData();
    app.ExpectTheApplicationStartsWith(stored);
}

} // namespace
