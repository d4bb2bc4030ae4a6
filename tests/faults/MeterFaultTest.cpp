#include "Exception.h"
#include "FaultSupport.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "TestPty.h"
#include "UnitHBMeter.h"
#include "UnitLog.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

constexpr int Port = 9;
constexpr int WaitMs = 10000;
// Long enough for a stray second end of transfer to show up.
constexpr int SettleMs = 300;

class MeterFaultTest : public testing::Test {
protected:
    void SetUp() override {
        InitAppPaths();
        ASSERT_TRUE(Line.LinkAs(ComPortLinkPath(ComPortsFolder(), Port)));
        Meter.SetCommParams(Port, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
        Meter.NotifyHandle = &Window;
    }

    // Starts a transfer on a held clock and waits for the start command.
    void StartTransfer() {
        Clock = std::make_shared<TSteppedClock>();
        Meter.SetTickSource(Clock);
        Meter.StartReading(true);
        ASSERT_EQ(Line.Read(START_COMMAND.size(), WaitMs), START_COMMAND);
    }

    // Lets the idle time-out end the transfer and checks it ended once, with
    // the port closed and the meter idle.
    void ExpectOneCleanEnd(int transfers) {
        Clock->Run();
        ASSERT_TRUE(SpinUntil([&] { return Window.TransfersDone == transfers; }, WaitMs));
        SpinUntil([] { return false; }, SettleMs);
        EXPECT_EQ(Window.TransfersDone, transfers);
        EXPECT_TRUE(SpinUntil([&] { return !Meter.IsThreadRunning(); }, WaitMs));
        EXPECT_FALSE(Meter.Busy.load());
        EXPECT_FALSE(Meter.Comm->PortOpen());
    }

    TTempAppFolder App;
    TTestPty Line;
    CHBMeter Meter;
    TDownloadWindow Window{Meter};
    std::shared_ptr<TSteppedClock> Clock;
};

// The meter is unplugged in the middle of its third record: the two whole
// records are kept, the torn one is not made up, and the transfer ends
// exactly once, as a line lost.
TEST_F(MeterFaultTest, AMeterGoneMidFrameKeepsEveryWholeRecord) {
    StartTransfer();
    const QByteArray third = RecordFrame(3);
    Line.Write(RecordFrame(1) + RecordFrame(2) + third.left(third.size() / 2));
    ASSERT_TRUE(SpinUntil([&] { return Window.Records.size() == 2; }, WaitMs));
    Line.CloseFarEnd();
    // Noticed long before the idle time would pass on a real clock.
    ASSERT_TRUE(SpinUntil([&] { return Meter.Comm->LineLost(); }, WaitMs));

    ExpectOneCleanEnd(1);
    EXPECT_EQ(Window.LastEnd, TransferEndLineLost);
    EXPECT_EQ(Window.Records, (QList<QByteArray>{RecordKey(1), RecordKey(2)}));
    const QByteArray log = App.ReadFile(QStringLiteral("VEXADATA/Data/TELVORaw.txt"));
    EXPECT_TRUE(log.contains(HexDump("SN: TV2\r\n")));
}

// The data folder goes away while records come in: the blocks that can no
// longer be logged are still parsed and queued, the reason is kept for the
// end of the transfer, the transfer ends once, and the next transfer logs
// again (and reports nothing) as soon as the folder is back.
TEST_F(MeterFaultTest, TheDataFolderRemovedDuringATransferEndsItCleanly) {
    const QString data = App.Path(QStringLiteral("VEXADATA/Data"));
    StartTransfer();
    Line.Write(RecordFrame(1) + "\x02");
    ASSERT_TRUE(SpinUntil([&] { return Window.Records.size() == 1; }, WaitMs));
    ASSERT_TRUE(QDir(data).removeRecursively());

    Line.Write(RecordFrame(2).mid(1) + RecordFrame(3) + "\x02");
    // The line needs a moment to hand the bytes over; then both blocks are
    // framed and queued for the thread.
    SpinUntil([] { return false; }, SettleMs);
    ASSERT_TRUE(Meter.RecvBufferBytes().isEmpty());
    ExpectOneCleanEnd(1);
    EXPECT_EQ(Window.Records, (QList<QByteArray>{RecordKey(1), RecordKey(2), RecordKey(3)}));
    EXPECT_TRUE(Meter.LogFailure().contains(QStringLiteral("TELVORaw.txt")))
        << Meter.LogFailure().toStdString();
    EXPECT_FALSE(QFileInfo::exists(data)) << "the log must not rebuild the folder half-way";

    ASSERT_TRUE(QDir().mkpath(data));
    StartTransfer();
    Line.Write(RecordFrame(4) + "\x02");
    ASSERT_TRUE(SpinUntil([&] { return Window.Records.size() == 4; }, WaitMs));
    ExpectOneCleanEnd(2);
    EXPECT_EQ(Meter.LogFailure(), QString());
    EXPECT_EQ(Window.Records.last(), RecordKey(4));
    EXPECT_TRUE(App.ReadFile(QStringLiteral("VEXADATA/Data/TELVORaw.txt"))
                    .contains(HexDump("SN: TV4\r\n")));
}

} // namespace

// A full disk under the transfer log: the error names the log's file, so
// the user learns which file could not be written.
TEST(TransferLogFault, AFullDiskNamesTheLogFile) {
    TTempAppFolder app;
    const QString folder = app.Path(QStringLiteral("small"));
    TSmallDisk disk(folder, 64);
    if (!disk.Failure().isEmpty())
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.Failure().toStdString();
    const QString path = folder + QStringLiteral("/TELVORaw.txt");
    Tlog log(path);
    disk.Fill();
    try {
        log.WriteRaw(QByteArray(64 * 1024, 'x'), false);
        FAIL() << "the write into a full disk was not refused";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionMessage(e),
                  QStringLiteral("Cannot write to %1: No space left on device").arg(path));
    }
}
