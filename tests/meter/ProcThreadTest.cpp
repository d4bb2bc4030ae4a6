#include "CaseName.h"
#include "Exception.h"
#include "FakeTickSource.h"
#include "MeterTestData.h"
#include "ReceiveFraming.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "TestPty.h"
#include "UnitHBMeter.h"
#include "UnitLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr int Port = 7;
constexpr int WaitMs = 10000;
using TMode = TFakeTickSource::TMode;
using TEntry = TMessageLog::TEntry;

// A transfer driven by a fake clock over a real pseudo-terminal: the test
// plays the meter.
class ProcThreadTest : public testing::Test {
protected:
    // App is a member, so the temporary folder exists before InitAppPaths runs. If the link fails,
    // gtest skips the test body but still calls TearDown, where Meter is null and the reset does
    // nothing.
    void SetUp() override {
        InitAppPaths();
        ASSERT_TRUE(Line.LinkAs(ComPortLinkPath(ComPortsFolder(), Port)));
        Meter = std::make_unique<CHBMeter>();
        Meter->SetCommParams(Port, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
        Meter->SetTickSource(Clock);
        Meter->NotifyHandle = &Window;
    }
    void TearDown() override {
        // A thread held at the gate must be let go before the meter joins it.
        Clock->SetMode(TMode::Running);
        Meter.reset();
    }

    // The meter sends `frames`; they are all queued before the thread looks.
    void MeterSends(const QByteArray& bytes, int blocks) {
        Line.Write(bytes);
        ASSERT_TRUE(SpinUntil([&] { return Meter->BufQuery->Count() == blocks; }, WaitMs));
    }
    // Waits for both signs of the end, the posted message and the stopped thread, so that checks
    // made afterwards do not race with the thread. The message count is cumulative: in a test with
    // two transfers an earlier end already satisfies the first half.
    bool WaitForTheEnd() {
        return SpinUntil(
            [&] { return Window.Count(WM_TRANSFERDONE) > 0 && !Meter->IsThreadRunning(); }, WaitMs);
    }

    TTempAppFolder App;
    TTestPty Line;
    std::shared_ptr<TFakeTickSource> Clock = std::make_shared<TFakeTickSource>();
    // Declared before Meter because the meter keeps a plain pointer to it in NotifyHandle; members
    // are destroyed in reverse order, so the window outlives the meter.
    TMessageLog Window;
    std::unique_ptr<CHBMeter> Meter;
};

struct TTransferCase {
    const char* Name;
    std::uint32_t StartTick;
    int Records;
};

// gtest finds this by argument-dependent lookup when it prints a parameter, so it has to stay in
// the same namespace as the type.
void PrintTo(const TTransferCase& c, std::ostream* os) {
    *os << c.Name;
}

class ProcThreadTransferTest : public ProcThreadTest,
                               public testing::WithParamInterface<TTransferCase> {};

TEST_P(ProcThreadTransferTest, PostsAPairPerRecordThenOneEnd) {
    Clock = std::make_shared<TFakeTickSource>(GetParam().StartTick);
    Meter->SetTickSource(Clock);
    const int records = GetParam().Records;

    Meter->StartReading(true);
    EXPECT_TRUE(Meter->Busy.load());
    EXPECT_TRUE(Meter->IsThreadRunning());
    QByteArray frames;
    for (int i = 0; i < records; ++i)
        frames += TypicalFrame(i);
    MeterSends(frames, records);
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(WaitForTheEnd());

    EXPECT_EQ(Line.Read(START_COMMAND.size(), 1000), START_COMMAND);
    QList<TEntry> expected;
    for (int i = 0; i < records; ++i) {
        expected.append({WM_PROGRESS, static_cast<quintptr>(records - 1 - i), i + 1});
        expected.append({WM_RECORDSREADY, static_cast<quintptr>(i + 1), i + 1});
    }
    // 51 polls of 100 ms after the last block: idle for more than 5000 ms.
    expected.append({WM_TRANSFERDONE, 1, 5100});
    EXPECT_EQ(Window.Messages, expected);
    EXPECT_FALSE(Meter->Busy.load());
    EXPECT_FALSE(Meter->Comm->PortOpen());
    EXPECT_EQ(Meter->RecordCount.load(), records);
    // This window takes no record: they wait for it past the end.
    EXPECT_EQ(Meter->RecordQuery->Count(), records);
    EXPECT_EQ(Meter->BufQuery->Count(), 0);
}

// The last two cases start just below the 32-bit limit, where elapsed time comes out right only
// with unsigned subtraction. From 0xFFFFFFFF - 50 one poll of 100 ms takes the counter to 49, and
// 49 - 0xFFFFFFCD is still 100 modulo 2^32. From 0xFFFFFFFF - 2000 the wrap comes about 2000 ms
// into the 5000 ms idle time.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcThreadTransferTest,
    testing::Values(TTransferCase{"NoAnswer", 1000, 0}, TTransferCase{"ThreeRecords", 1000, 3},
                    TTransferCase{"TickCounterWrapsWhileIdle", 0xFFFFFFFFu - 2000, 2},
                    TTransferCase{"TickCounterWrapsBeforeTheFirstBlock", 0xFFFFFFFFu - 50, 0}),
    TCaseName());

TEST_F(ProcThreadTest, RecordsReachTheWindowInOrderWhileTheTransferRuns) {
    QList<QByteArray> imported;
    // Empties the record queue on each ready message, so imported keeps the order in which the
    // records arrived.
    Window.OnRecordsReady = [&] { imported += PopAll(*Meter->RecordQuery); };
    Meter->StartReading(true);
    const QByteArray stream = ReadTestData(QStringLiteral("noisy-transfer.bin"));
    // With time frozen the idle limit cannot end the transfer, however long the line takes to
    // deliver the stream.
    Clock->SetMode(TMode::Frozen);
    Line.Write(stream);
    const QList<QByteArray> expected = ExpectedRecords(QStringLiteral("noisy-transfer.expected"));
    ASSERT_TRUE(SpinUntil([&] { return imported.size() == expected.size(); }, WaitMs));
    EXPECT_EQ(imported, expected);
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(Window.Count(WM_TRANSFERDONE), 1);
    // The unfinished last frame never became a block.
    EXPECT_EQ(Meter->RecordCount.load(), expected.size());
}

TEST_F(ProcThreadTest, ASecondStartWhileBusyChangesNothing) {
    Meter->StartReading(true);
    Meter->StartReading(true);
    Meter->StartReading(false);
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(WaitForTheEnd());
    // The condition stays false, so this waits out the full 100 ms and gives a surplus message
    // time to show up.
    SpinUntil([] { return false; }, 100);
    // Asks for room for two commands but expects one, so a second command sent by the ignored
    // starts would make the comparison fail.
    EXPECT_EQ(Line.Read(2 * START_COMMAND.size(), 300), START_COMMAND);
    EXPECT_EQ(Window.Messages, QList<TEntry>({{WM_TRANSFERDONE, 1, 5100}}));
}

TEST_F(ProcThreadTest, TheNextTransferCanStartAsSoonAsTheEndIsReported) {
    // The window starts the next download from its end-of-transfer handler.
    QList<bool> runningAtTheEnd;
    Window.OnTransferDone = [&] {
        runningAtTheEnd.append(Meter->IsThreadRunning());
        // Restarts on the first end only; without this test the second end would start a third
        // transfer. The clock is gated before StartReading so that the new thread is held until
        // its frame has been queued.
        if (runningAtTheEnd.size() == 1) {
            Clock->SetMode(TMode::Gated);
            Meter->StartReading(true);
        }
    };
    Meter->StartReading(true);
    MeterSends(TypicalFrame(1), 1);
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(SpinUntil([&] { return runningAtTheEnd.size() == 1; }, WaitMs));
    EXPECT_TRUE(Meter->IsThreadRunning());
    MeterSends(TypicalFrame(2), 1);
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(SpinUntil([&] { return runningAtTheEnd.size() == 2; }, WaitMs));
    // Both entries are false: the old thread already counts as stopped when the window handles its
    // last message, which is what lets the handler call StartReading.
    EXPECT_EQ(runningAtTheEnd, QList<bool>({false, false}));
    EXPECT_EQ(Window.Count(WM_RECORDSREADY), 2);
    // The counter starts again with each transfer, while the window's two ready messages add up
    // over both.
    EXPECT_EQ(Meter->RecordCount.load(), 1);
    EXPECT_EQ(Line.Read(3 * START_COMMAND.size(), 300), START_COMMAND + START_COMMAND);
}

TEST_F(ProcThreadTest, DestroyingTheMeterEndsTheTransferWithoutAMessage) {
    Meter->StartReading(true);
    MeterSends(TypicalFrame(1) + TypicalFrame(2).left(20), 1);
    // Frozen time rules out an end by the idle limit, so the thread is still running, with 20
    // bytes of an unfinished frame received, when the meter is destroyed.
    Clock->SetMode(TMode::Frozen);
    ASSERT_TRUE(SpinUntil([&] { return Window.Count(WM_RECORDSREADY) == 1; }, WaitMs));
    ASSERT_TRUE(Meter->IsThreadRunning());
    Meter.reset();
    SpinUntil([] { return false; }, 200);
    EXPECT_EQ(Window.Count(WM_TRANSFERDONE), 0);
}

// A log that cannot be written costs no record: both blocks are parsed and
// reported, the reason is kept for the window, and the transfer ends once.
TEST_F(ProcThreadTest, ALogThatCannotBeWrittenKeepsTheBlocksAndTheTransferStillEndsOnce) {
    // Done after SetUp, so the paths are set but the log's folder is gone when the transfer
    // starts.
    QDir(App.Path(QStringLiteral("VEXADATA/Data"))).removeRecursively();
    Meter->StartReading(true);
    MeterSends(TypicalFrame(1) + TypicalFrame(2), 2);
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(Window.Count(WM_RECORDSREADY), 2);
    EXPECT_EQ(Window.Count(WM_TRANSFERDONE), 1);
    ASSERT_FALSE(Window.Messages.isEmpty());
    EXPECT_EQ(Window.Messages.last(), (TEntry{WM_TRANSFERDONE, 1, 5100}));
    EXPECT_FALSE(Meter->Busy.load());
    EXPECT_FALSE(Meter->Comm->PortOpen());
    EXPECT_EQ(Meter->RecordCount.load(), 2);
    EXPECT_TRUE(Meter->LogFailure().contains(QStringLiteral("TELVORaw.txt")))
        << Meter->LogFailure().toStdString();
}

TEST_F(ProcThreadTest, APortThatCannotBeOpenedRaisesAndStartsNothing) {
    // SetUp links port 7 only, so opening port 8 fails. The text after the colon is not compared,
    // as it gives the reason for the failure.
    Meter->SetCommParams(Port + 1, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
    try {
        Meter->StartReading(true);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open COM8: "))) << e.what();
    }
    EXPECT_FALSE(Meter->Busy.load());
    EXPECT_FALSE(Meter->IsThreadRunning());
    // Back on the right port, the next try works.
    Meter->SetCommParams(Port, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
    Meter->StartReading(true);
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(Window.Messages, QList<TEntry>({{WM_TRANSFERDONE, 1, 5100}}));
}

TEST_F(ProcThreadTest, APortChangedDuringATransferIsUsedByTheNextOne) {
    Meter->StartReading(true);
    // New parameters must not touch the port in use: Comm still reports port 7. The later change
    // to port 8 shows up at the next StartReading, which throws because nothing is linked there.
    Meter->SetCommParams(0, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
    EXPECT_EQ(Meter->Comm->CommPort(), Port);
    Meter->SetCommParams(Port + 1, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
    MeterSends(TypicalFrame(1), 1);
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(Window.Count(WM_RECORDSREADY), 1);
    EXPECT_THROW(Meter->StartReading(true), Exception);
}

// Idle means no byte, not no block: a meter that sends one byte every 80 ms
// takes longer than the idle time for one record and is still not cut off.
TEST_F(ProcThreadTest, AMeterThatSendsSlowlyIsNotCutOffMidRecord) {
    Meter->StartReading(true);
    MeterSends(TypicalFrame(1), 1);
    Clock->SetMode(TMode::Frozen);
    ASSERT_TRUE(SpinUntil([&] { return Window.Count(WM_RECORDSREADY) == 1; }, WaitMs));
    const QByteArray slow = TypicalFrame(2);
    // Guards the premise of the test: at 80 ms a byte the frame needs at least 63 bytes, since 62
    // * 80 = 4960 would still fit into the 5000 ms.
    ASSERT_GT(slow.size() * 80, static_cast<qsizetype>(TransferIdleTimeoutMs));
    for (qsizetype i = 0; i < slow.size(); ++i) {
        Clock->Advance(80);
        Line.Write(slow.mid(i, 1));
        const bool last = i == slow.size() - 1;
        ASSERT_TRUE(SpinUntil(
            [&] {
                // Each byte must have arrived before the clock moves on, or the idle time could
                // run ahead of the line. While the frame is incomplete the buffer grows by one per
                // byte; the last byte turns it into a block and empties the buffer, so there the
                // second ready message is awaited instead.
                return last ? Window.Count(WM_RECORDSREADY) == 2
                            : Meter->RecvBufferBytes().size() == i + 1;
            },
            WaitMs))
            << "byte " << i << " never arrived";
    }
    EXPECT_EQ(Window.Count(WM_TRANSFERDONE), 0);
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(Window.Count(WM_TRANSFERDONE), 1);
    EXPECT_EQ(Meter->RecordCount.load(), 2);
}

// How the meter's last bytes tell a transfer that is over from one cut off:
// a frame begun and never ended when the meter falls silent, or a line that
// goes away, is the meter that stopped answering; whatever came before is
// kept in both.
enum class TCut { None, FarEndClosed };

struct TEndCase {
    const char* Name;
    QByteArray Tail; // after two whole records
    TCut Cut;
    WPARAM End;
};

void PrintTo(const TEndCase& c, std::ostream* os) {
    *os << c.Name;
}

class TransferEndTest : public ProcThreadTest, public testing::WithParamInterface<TEndCase> {};

TEST_P(TransferEndTest, SaysHowTheTransferEndedAndKeepsEveryWholeRecord) {
    const TEndCase& c = GetParam();
    QList<QByteArray> imported;
    Window.OnRecordsReady = [&] { imported += PopAll(*Meter->RecordQuery); };
    Meter->StartReading(true);
    const QByteArray bytes = TypicalFrame(1) + TypicalFrame(2) + c.Tail;
    // What the framing keeps back of these bytes once they have all come.
    TReceiveBuffer model;
    const int blocks = static_cast<int>(model.Append(bytes).size());
    Line.Write(bytes);
    ASSERT_TRUE(SpinUntil(
        [&] {
            return Meter->BufQuery->Count() == blocks && Meter->RecvBufferBytes() == model.Bytes();
        },
        WaitMs));
    if (c.Cut == TCut::FarEndClosed) {
        Line.CloseFarEnd();
        ASSERT_TRUE(SpinUntil([&] { return Meter->Comm->LineLost(); }, WaitMs));
        // A lost line needs no idle time: the end comes on a clock that
        // stands still, once the queued blocks are parsed.
        Clock->SetMode(TMode::Frozen);
    } else {
        Clock->SetMode(TMode::Running);
    }
    ASSERT_TRUE(WaitForTheEnd());

    EXPECT_EQ(Meter->RecordCount.load(), 2);
    ASSERT_EQ(imported.size(), 2);
    EXPECT_TRUE(imported[1].contains("Cholesterol: 6.2 mmol/L")) << imported[1].constData();
    ASSERT_EQ(Window.Count(WM_TRANSFERDONE), 1);
    const TEntry end = Window.Messages.last();
    EXPECT_EQ(end.Msg, WM_TRANSFERDONE);
    EXPECT_EQ(end.WParam, c.End);
    if (c.Cut == TCut::None) {
        EXPECT_EQ(end.LParam, 5100); // the idle rule is the same for both
    }
    EXPECT_FALSE(Meter->Busy.load());
    EXPECT_FALSE(Meter->Comm->PortOpen());
    EXPECT_TRUE(Meter->RecvBufferBytes().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransferEndTest,
    testing::Values(
        TEndCase{"LastRecordThenSilence", "", TCut::None, TransferEndDone},
        TEndCase{"EmptyFrameAfterTheLastRecord", "\x02\r\n\x03\r\n", TCut::None, TransferEndDone},
        TEndCase{"LineNoiseAfterTheLastRecord", "\r\n\x00garbage \xff", TCut::None,
                 TransferEndDone},
        TEndCase{"SilentMidRecord", TypicalFrame(3).left(30), TCut::None, TransferEndMeterStopped},
        // The frame's STX goes with the block before it.
        TEndCase{"SilentRightAfterAFrameBegan", "\x02", TCut::None, TransferEndMeterStopped},
        TEndCase{"SilentBeforeTheFrameEnd", TypicalFrame(3).chopped(3), TCut::None,
                 TransferEndMeterStopped},
        TEndCase{"UnpluggedMidRecord", TypicalFrame(3).left(25), TCut::FarEndClosed,
                 TransferEndLineLost},
        TEndCase{"UnpluggedBetweenRecords", "", TCut::FarEndClosed, TransferEndLineLost}),
    TCaseName());

// The window's thread runs no event loop for the whole transfer and past
// its end, as during a long command: the start command still goes out,
// every record is parsed, and all of them wait for the window, which takes
// them, in order, before it hears of the end.
TEST_F(ProcThreadTest, RecordsKeepComingAndWaitWhileTheWindowsThreadIsBusy) {
    constexpr int Records = 40;
    QList<QByteArray> imported;
    bool importedBeforeTheEnd = false;
    Window.OnRecordsReady = [&] { imported += PopAll(*Meter->RecordQuery); };
    Window.OnTransferDone = [&] { importedBeforeTheEnd = imported.size() == Records; };
    Meter->StartReading(true);
    Clock->SetMode(TMode::Frozen);
    const auto busyUntil = [](const auto& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < WaitMs)
            QThread::msleep(1);
        return done();
    };
    QByteArray heard;
    ASSERT_TRUE(busyUntil([&] {
        char buffer[64];
        const ssize_t n = ::read(Line.FarEndFd(), buffer, sizeof buffer);
        if (n > 0)
            heard.append(buffer, n);
        return heard.size() >= START_COMMAND.size();
    }));
    EXPECT_EQ(heard, START_COMMAND);
    QByteArray frames;
    QList<QByteArray> expected;
    for (int i = 0; i < Records; ++i) {
        frames += TypicalFrame(i);
        expected.append(RecordLine(*ParseMeterRecord(TypicalFrame(i))));
    }
    for (qsizetype at = 0; at < frames.size();) {
        const ssize_t n = ::write(Line.FarEndFd(), frames.constData() + at, frames.size() - at);
        if (n > 0)
            at += n;
        else
            QThread::msleep(1);
    }
    ASSERT_TRUE(busyUntil([&] { return Meter->RecordCount.load() == Records; }));
    Clock->SetMode(TMode::Running);
    ASSERT_TRUE(busyUntil([&] { return !Meter->IsThreadRunning(); }));
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_TRUE(Window.Messages.isEmpty());

    ASSERT_TRUE(SpinUntil([&] { return Window.Count(WM_TRANSFERDONE) == 1; }, WaitMs));
    EXPECT_TRUE(importedBeforeTheEnd);
    EXPECT_EQ(imported, expected);
    EXPECT_EQ(Window.Count(WM_RECORDSREADY), Records);
    EXPECT_EQ(Window.Messages.last(), (TEntry{WM_TRANSFERDONE, TransferEndDone, 5100}));
}

} // namespace
