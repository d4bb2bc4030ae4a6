#include "CommPort.h"
#include "Exception.h"
#include "TestPty.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Port = 5;
constexpr int WaitMs = 3000;
// Long enough for a stray delivery to show up.
constexpr int SettleMs = 200;

// Waits without running this thread's event loop, as a busy window does.
template <class F> bool WaitBusy(F&& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Reads what the port sent without running any event loop.
QByteArray ReadBusy(int fd, qsizetype count, int timeoutMs) {
    QByteArray got;
    WaitBusy(
        [&] {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            return got.size() >= count;
        },
        timeoutMs);
    return got;
}

// How many descriptors of this process lead to `device`.
int OpenDescriptorsOf(const QString& device) {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == device)
            ++count;
    return count;
}

class CommPortTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Ports.isValid());
        ASSERT_TRUE(Line.LinkAs(ComPortLinkPath(Ports.path(), Port)));
        Comm->SetPortsFolder(Ports.path());
        Comm->SetCommPort(Port);
        Comm->SetOnReceiveData([this, line = Comm->DeliveryThread()](TComm*, const char* buffer,
                                                                     std::uint16_t length) {
            QMutexLocker hold(&DeliveriesLock);
            Deliveries.append(QByteArray(buffer, length));
            if (QThread::currentThread() != line)
                ++OffTheLine;
            if (OnDelivery)
                OnDelivery();
        });
    }

    QByteArray Received() {
        QMutexLocker hold(&DeliveriesLock);
        return Deliveries.join();
    }
    // The test's own descriptor of the device is one.
    int PortDescriptors() const { return OpenDescriptorsOf(Line.DevicePath()) - 1; }

    QTemporaryDir Ports;
    TTestPty Line;
    std::unique_ptr<TComm> Comm = std::make_unique<TComm>();
    QMutex DeliveriesLock;
    QList<QByteArray> Deliveries;
    int OffTheLine = 0;
    std::function<void()> OnDelivery;
};

TEST_F(CommPortTest, OpensWithTheMetersLineSettings) {
    Comm->StartComm();
    ASSERT_TRUE(Comm->PortOpen());
    EXPECT_EQ(PortDescriptors(), 1);
    // The line settings live in the terminal itself, so the far end sees them.
    termios settings{};
    ASSERT_EQ(::tcgetattr(Line.DeviceFd(), &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), B9600);
    EXPECT_EQ(::cfgetispeed(&settings), B9600);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(settings.c_cflag & PARENB);
    EXPECT_FALSE(settings.c_cflag & CSTOPB);
    EXPECT_FALSE(settings.c_cflag & CRTSCTS);
    EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF));
}

TEST_F(CommPortTest, ALineSettingChangedWhileOpenReachesTheLine) {
    Comm->StartComm();
    Comm->SetBaudRate(19200);
    Comm->SetStopBits(TStopBits::_2);
    termios settings{};
    ASSERT_EQ(::tcgetattr(Line.DeviceFd(), &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), B19200);
    EXPECT_TRUE(settings.c_cflag & CSTOPB);
}

// The creating thread runs no event loop from the opening to the last byte,
// as a window busy with a long command does: every byte still comes, in
// order, on the line's own thread.
TEST_F(CommPortTest, HandsOverEveryByteInOrderWhileTheCreatingThreadIsBusy) {
    QByteArray sent;
    for (int i = 0; i < 1500; ++i)
        sent.append(static_cast<char>(i * 7));
    Comm->StartComm();
    ASSERT_EQ(::write(Line.FarEndFd(), sent.constData(), sent.size()), sent.size());
    ASSERT_TRUE(WaitBusy([&] { return Received().size() >= sent.size(); }, WaitMs));
    EXPECT_EQ(Received(), sent);
    QMutexLocker hold(&DeliveriesLock);
    for (const QByteArray& delivery : Deliveries)
        EXPECT_LE(delivery.size(), TComm::DefaultInputLen);
    EXPECT_EQ(OffTheLine, 0);
    EXPECT_NE(Comm->DeliveryThread(), QThread::currentThread());
}

TEST_F(CommPortTest, DeliversNothingOnceTheHandlerIsDetached) {
    Comm->StartComm();
    Line.Write("first");
    ASSERT_TRUE(WaitBusy([&] { return Received() == "first"; }, WaitMs));
    std::thread([&] { Comm->SetOnReceiveData(nullptr); }).join();
    Line.Write("second");
    QThread::msleep(SettleMs);
    EXPECT_EQ(Received(), "first");
}

// Neither the sending thread nor the creating one runs an event loop.
TEST_F(CommPortTest, OutputFromAnyThreadIsSentWithoutAnEventLoopOfTheCaller) {
    Comm->StartComm();
    std::thread([&] { Comm->SetOutput("\x26\x45\x65"); }).join();
    EXPECT_EQ(ReadBusy(Line.FarEndFd(), 3, WaitMs), "\x26\x45\x65");
    Comm->SetOutput("from the creator");
    EXPECT_EQ(ReadBusy(Line.FarEndFd(), 16, WaitMs), "from the creator");
}

TEST_F(CommPortTest, OutputIsDroppedWhileThePortIsClosed) {
    Comm->SetOutput("lost");
    Comm->StartComm();
    Comm->SetOutput("kept");
    EXPECT_EQ(ReadBusy(Line.FarEndFd(), 8, SettleMs), "kept");
}

// A close from another thread has happened when it returns: the device is
// let go and nothing more is delivered, and a new opening works at once.
TEST_F(CommPortTest, StopFromAnotherThreadHasClosedThePortWhenItReturns) {
    Comm->StartComm();
    ASSERT_EQ(PortDescriptors(), 1);
    std::thread([&] { Comm->StopComm(); }).join();
    EXPECT_FALSE(Comm->PortOpen());
    EXPECT_EQ(PortDescriptors(), 0);
    EXPECT_FALSE(Comm->LineLost());

    Comm->StartComm();
    ASSERT_TRUE(Comm->PortOpen());
    Line.Write("still open");
    EXPECT_TRUE(WaitBusy([&] { return Received().endsWith("still open"); }, WaitMs));
}

// A delivery that answers, then closes the port, calls the component from
// the line's own thread: both run at once instead of waiting for that
// thread, which would wait for ever.
TEST_F(CommPortTest, ADeliveryMaySendAndCloseWithoutWaitingForItself) {
    bool answered = false;
    OnDelivery = [&] {
        if (answered)
            return;
        answered = true;
        Comm->SetOutput("echo");
        Comm->StopComm();
    };
    Comm->StartComm();
    Line.Write("ping");
    EXPECT_EQ(ReadBusy(Line.FarEndFd(), 4, WaitMs), "echo");
    // The close runs on the line's thread, after the delivery.
    ASSERT_TRUE(WaitBusy([&] { return PortDescriptors() == 0; }, WaitMs));
    EXPECT_FALSE(Comm->PortOpen());
    Line.Write("after the close");
    QThread::msleep(SettleMs);
    EXPECT_EQ(Received(), "ping");
}

TEST_F(CommPortTest, AMissingPortRaisesAnErrorNamingIt) {
    Comm->SetCommPort(9);
    try {
        Comm->StartComm();
        FAIL() << "no error";
    } catch (const TPortOpenError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open COM9: "))) << e.what();
        EXPECT_GT(e.message().size(), QStringLiteral("Cannot open COM9: ").size());
        EXPECT_TRUE(e.Device.isEmpty()); // no link, so no device
    }
    EXPECT_FALSE(Comm->PortOpen());
    EXPECT_FALSE(Comm->PortOpenError().isEmpty());
}

TEST_F(CommPortTest, ALinkToADeviceThatCannotBeOpenedNamesTheDevice) {
    // A regular file is no serial device: it opens, but no line settings apply.
    const QString device = Ports.path() + QStringLiteral("/not-a-tty");
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(device, ComPortLinkPath(Ports.path(), 7)));
    Comm->SetCommPort(7);
    try {
        Comm->StartComm();
        FAIL() << "no error";
    } catch (const TPortOpenError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open COM7: "))) << e.what();
        EXPECT_EQ(e.PortName, QStringLiteral("COM7"));
        EXPECT_EQ(e.Device, device);
        EXPECT_FALSE(e.Reason.isEmpty());
        EXPECT_FALSE(e.PermissionDenied);
    }
    EXPECT_FALSE(Comm->PortOpen());
    EXPECT_EQ(OpenDescriptorsOf(device), 0);
}

TEST_F(CommPortTest, PortNumbersOutsideOneByteKeepThePreviousPort) {
    for (int port : {0, 256, -1})
        Comm->SetCommPort(port);
    EXPECT_EQ(Comm->CommPort(), Port);
}

// An unplugged meter: the port closes by itself and says the line is lost,
// until the next opening.
TEST_F(CommPortTest, AFarEndThatGoesAwayClosesThePortAndSaysTheLineIsLost) {
    Comm->StartComm();
    EXPECT_FALSE(Comm->LineLost());
    // Left unsent when the line goes: the close must not try again and
    // again to send it.
    Comm->SetOutput(QByteArray(256 * 1024, 'o'));
    QThread::msleep(SettleMs / 4);
    Line.CloseFarEnd();
    ASSERT_TRUE(WaitBusy([&] { return Comm->LineLost(); }, WaitMs));
    EXPECT_FALSE(Comm->PortOpen());
    Comm->SetOutput("nobody listens");
    Comm->StopComm();

    TTestPty another;
    ASSERT_TRUE(another.LinkAs(ComPortLinkPath(Ports.path(), Port)));
    Comm->StartComm();
    EXPECT_FALSE(Comm->LineLost());
    another.Write("new line");
    EXPECT_TRUE(WaitBusy([&] { return Received() == "new line"; }, WaitMs));
}

// The component goes while bytes pour in and a thread keeps sending: its
// thread ends cleanly and the handler is never called afterwards.
TEST_F(CommPortTest, DestroyedWhileBytesFlowItDeliversNothingAfterwards) {
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    OnDelivery = [&] { ++calls; };
    Comm->StartComm();
    std::thread meter([&] {
        const QByteArray chunk(64, 'x');
        while (!stop.load())
            if (::write(Line.FarEndFd(), chunk.constData(), chunk.size()) < 0)
                QThread::usleep(100);
    });
    ASSERT_TRUE(WaitBusy([&] { return calls.load() > 20; }, WaitMs));
    Comm.reset();
    const int atTheEnd = calls.load();
    QThread::msleep(SettleMs / 2);
    stop = true;
    meter.join();
    EXPECT_EQ(calls.load(), atTheEnd);
}

} // namespace
