#include "MeterTestData.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "TestPty.h"
#include "UnitHBMeter.h"
#include "UnitLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr int Port = 5;
constexpr int Records = 6;
constexpr int StartWaitMs = 10000;
constexpr int TransferWaitMs = 30000;

// The build folder from the environment; else the one this test binary
// sits in (<build>/tests/meter).
QString SimulatorPath() {
    QString build = qEnvironmentVariable("TELVO_BUILD_DIR");
    if (build.isEmpty())
        build = QCoreApplication::applicationDirPath() + QStringLiteral("/../..");
    return build + QStringLiteral("/tools/meter-sim/telvo-meter-sim");
}

class MeterSimTest : public testing::Test {
protected:
    void SetUp() override {
        InitAppPaths();
        ASSERT_TRUE(QFileInfo(SimulatorPath()).isExecutable()) << qPrintable(SimulatorPath());
        Meter = std::make_unique<CHBMeter>();
    }
    void TearDown() override {
        if (Simulator.state() != QProcess::NotRunning) {
            Simulator.terminate();
            Simulator.waitForFinished(5000);
        }
    }
    // Starts the simulator and waits for it to print its device.
    void StartSimulator(const QStringList& arguments) {
        Simulator.start(SimulatorPath(),
                        QStringList{QStringLiteral("--app"), App.Dir(), QStringLiteral("--com"),
                                    QString::number(Port)} +
                            arguments);
        ASSERT_TRUE(Simulator.waitForStarted(StartWaitMs));
        ASSERT_TRUE(SpinUntil([&] { return Simulator.canReadLine(); }, StartWaitMs))
            << Simulator.readAllStandardError().constData();
        Device = QString::fromLocal8Bit(Simulator.readLine().trimmed());
    }

    TTempAppFolder App;
    std::unique_ptr<CHBMeter> Meter;
    QProcess Simulator;
    QString Device;
};

// The whole link at its real pace and timing: the simulated meter on a
// pseudo-terminal, the meter component with its threads, the messages on
// this event loop.
TEST_F(MeterSimTest, DownloadsEveryRecordInOrderAndLogsTheirDumps) {
    StartSimulator({QStringLiteral("--records"), QString::number(Records), QStringLiteral("--seed"),
                    QStringLiteral("11"), QStringLiteral("--once")});
    const QString link = ComPortLinkPath(ComPortsFolder(), Port);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), Device);

    TMessageLog window;
    QList<QByteArray> imported;
    window.OnRecordsReady = [&] { imported += PopAll(*Meter->RecordQuery); };
    Meter->SetCommParams(Port, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
    Meter->NotifyHandle = &window;
    Meter->StartReading(true);
    ASSERT_TRUE(SpinUntil([&] { return window.Count(WM_TRANSFERDONE) == 1; }, TransferWaitMs));

    ASSERT_EQ(imported.size(), Records);
    QByteArray previousDate;
    for (const QByteArray& record : imported) {
        const QList<QByteArray> f = record.split('|');
        ASSERT_EQ(f.size(), 6) << record.constData();
        EXPECT_EQ(f[0].size(), 10) << record.constData();
        EXPECT_GE(f[0], previousDate) << "records out of order";
        previousDate = f[0];
        EXPECT_FALSE(f[1].isEmpty());
        EXPECT_TRUE(f[2].startsWith("Meter Type: ")) << record.constData();
        EXPECT_TRUE(f[3].startsWith("SN: TV")) << record.constData();
        EXPECT_TRUE(f[4].startsWith("Cholesterol: ")) << record.constData();
        EXPECT_TRUE(f[5].isEmpty() || f[5].startsWith("Control: ")) << record.constData();
    }
    const QList<TMessageLog::TEntry> messages = window.Messages;
    EXPECT_EQ(window.Count(WM_RECORDSREADY), Records);
    EXPECT_EQ(messages.last().WParam, 1u);
    // From the first block to the end: the transfer plus the idle time-out.
    EXPECT_GE(messages.last().LParam, 5000);
    EXPECT_LT(messages.last().LParam, 9000);

    const QByteArray log = App.ReadFile(QStringLiteral("VEXADATA/Data/TELVORaw.txt"));
    for (const QByteArray& record : imported) {
        const QList<QByteArray> f = record.split('|');
        EXPECT_TRUE(log.contains(HexDump(f[4] + "\r\n"))) << f[4].constData();
        EXPECT_TRUE(log.contains(HexDump("Time: " + f[0] + ' ' + f[1] + "\r\n")));
    }
    EXPECT_TRUE(SpinUntil([&] { return Simulator.state() == QProcess::NotRunning; }, 5000));
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link outlived the simulator";
}

TEST_F(MeterSimTest, SendsAFileAsItIsAndAnswersEveryStartCommand) {
    const QByteArray stream = ReadTestData(QStringLiteral("noisy-transfer.bin"));
    StartSimulator({QStringLiteral("--input"),
                    QStringLiteral(TELVO_METER_TEST_DATA "/noisy-transfer.bin"),
                    QStringLiteral("--pace"), QStringLiteral("none")});
    const QString link = ComPortLinkPath(ComPortsFolder(), Port);
    const int line = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(line, 0);
    for (int transfer = 0; transfer < 2; ++transfer) {
        ASSERT_EQ(::write(line, START_COMMAND.constData(), START_COMMAND.size()),
                  START_COMMAND.size());
        EXPECT_EQ(ReadFromFd(line, stream.size(), StartWaitMs), stream) << "transfer " << transfer;
    }
    ::close(line);
}

// Bytes written to a pseudo-terminal can still be on their way inside the
// kernel when its input queue reads empty, and closing the line then throws
// them away. With --once the simulator holds the line until the port is
// closed, however long the reader keeps it.
TEST_F(MeterSimTest, OnceHoldsTheLineUntilThePortIsClosed) {
    const QByteArray stream = ReadTestData(QStringLiteral("noisy-transfer.bin"));
    for (int round = 0; round < 3; ++round) {
        StartSimulator(
            {QStringLiteral("--input"), QStringLiteral(TELVO_METER_TEST_DATA "/noisy-transfer.bin"),
             QStringLiteral("--pace"), QStringLiteral("none"), QStringLiteral("--once")});
        const QString link = ComPortLinkPath(ComPortsFolder(), Port);
        const int line =
            ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(line, 0);
        ASSERT_EQ(::write(line, START_COMMAND.constData(), START_COMMAND.size()),
                  START_COMMAND.size());
        EXPECT_EQ(ReadFromFd(line, stream.size(), StartWaitMs), stream) << "round " << round;
        // Everything is read and the port is still open: the line stays.
        EXPECT_FALSE(Simulator.waitForFinished(300)) << "round " << round;
        ::close(line);
        EXPECT_TRUE(Simulator.waitForFinished(StartWaitMs)) << "round " << round;
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }
}

} // namespace
