/*
 * Exercises the serial port class against a pseudo terminal, with the test playing the meter at
 * the far end. The fixture links the terminal under a COM number in a temporary folder, points the
 * port at that folder and number, and collects what the receive handler gets. Tests then open the
 * port, write or read at the far end and wait with a time limit for the result. Several tests call
 * the port from a second thread, because closing, sending and detaching the handler must work from
 * there while the owning thread is busy.
 */
#include "CommPort.h"
#include "Exception.h"
#include "TestPty.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <termios.h>
#include <thread>

namespace {

constexpr int Port = 5;
constexpr int WaitMs = 3000;

class CommPortTest : public testing::Test {
protected:
    // The link has to exist before a test calls StartComm, which finds the device through the
    // folder and number set here. The port itself stays closed, so tests can also look at the
    // state before opening.
    void SetUp() override {
        ASSERT_TRUE(Ports.isValid());
        ASSERT_TRUE(Line.LinkAs(ComPortLinkPath(Ports.path(), Port)));
        Comm.SetPortsFolder(Ports.path());
        Comm.SetCommPort(Port);
        Comm.SetOnReceiveData([this](TComm*, const char* buffer, std::uint16_t length) {
            // The bytes are copied with their explicit length, so zero bytes survive and nothing
            // depends on the buffer after the handler returns.
            Deliveries.append(QByteArray(buffer, length));
            // Once false this stays false, so a single delivery on a wrong thread is remembered
            // until the test checks it.
            OnOwnThread = OnOwnThread && QThread::currentThread() == Comm.thread();
        });
    }

    QByteArray Received() const { return Deliveries.join(); }

    QTemporaryDir Ports;
    TTestPty Line;
    TComm Comm;
    QList<QByteArray> Deliveries;
    bool OnOwnThread = true;
};

TEST_F(CommPortTest, OpensWithTheMetersLineSettings) {
    Comm.StartComm();
    ASSERT_TRUE(Comm.PortOpen());
    // The line settings live in the terminal itself, so the far end sees them.
    termios settings{};
    ASSERT_EQ(::tcgetattr(Line.DeviceFd(), &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), B9600);
    EXPECT_EQ(::cfgetispeed(&settings), B9600);
    // CSIZE is a field of several bits, so it is masked and compared with CS8 instead of being
    // tested as a flag.
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(settings.c_cflag & PARENB);
    EXPECT_FALSE(settings.c_cflag & CSTOPB);
    EXPECT_FALSE(settings.c_cflag & CRTSCTS);
    // With software flow control on, the terminal would swallow data bytes 0x11 and 0x13 as start
    // and stop signals.
    EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF));
}

TEST_F(CommPortTest, HandsOverEveryByteInOrderInDeliveriesOfAtMostInputLen) {
    QByteArray sent;
    // Since 7 and 256 share no factor, 256 consecutive bytes take on each value once. The 1500
    // bytes therefore include zero, line ends and control characters, which a terminal not in raw
    // mode would alter.
    for (int i = 0; i < 1500; ++i)
        sent.append(static_cast<char>(i * 7));
    Comm.StartComm();
    Line.Write(sent);
    // Waiting for at least the sent size lets surplus bytes end the wait too; the comparison below
    // then reports them.
    ASSERT_TRUE(SpinUntil([&] { return Received().size() >= sent.size(); }, WaitMs));
    EXPECT_EQ(Received(), sent);
    for (const QByteArray& delivery : Deliveries)
        EXPECT_LE(delivery.size(), TComm::DefaultInputLen);
    EXPECT_TRUE(OnOwnThread);
}

TEST_F(CommPortTest, DeliversNothingOnceTheHandlerIsDetached) {
    Comm.StartComm();
    Line.Write("first");
    ASSERT_TRUE(SpinUntil([&] { return Received() == "first"; }, WaitMs));
    // The join makes sure the handler is gone before the second text is written.
    std::thread([&] { Comm.SetOnReceiveData(nullptr); }).join();
    Line.Write("second");
    // The condition is never true, so this waits the full 200 ms and gives an unwanted delivery
    // time to arrive.
    SpinUntil([] { return false; }, 200);
    EXPECT_EQ(Received(), "first");
}

TEST_F(CommPortTest, OutputFromAnotherThreadIsSentWithoutWaitingForTheOwner) {
    Comm.StartComm();
    // The owning thread runs no event loop while the other thread sends, so
    // a send that waited for it would never return.
    std::thread([&] { Comm.SetOutput("\x26\x45\x65"); }).join();
    EXPECT_EQ(Line.Read(3, WaitMs), "\x26\x45\x65");
}

TEST_F(CommPortTest, OutputIsDroppedWhileThePortIsClosed) {
    Comm.SetOutput("lost");
    Comm.StartComm();
    Comm.SetOutput("kept");
    // Asks for 8 bytes, enough for both words, so "lost" would show up here if it had been held
    // back until the opening.
    EXPECT_EQ(Line.Read(8, 300), "kept");
}

TEST_F(CommPortTest, CloseFromAnotherThreadNeverClosesALaterOpening) {
    Comm.StartComm();
    std::thread([&] { Comm.StopComm(); }).join();
    EXPECT_FALSE(Comm.PortOpen());
    // Reopened before the owner got round to the queued close.
    Comm.StartComm();
    // Gives the queued close time to run; it must recognize that the port has been opened anew and
    // leave it open.
    SpinUntil([] { return false; }, 100);
    ASSERT_TRUE(Comm.PortOpen());
    Line.Write("still open");
    EXPECT_TRUE(SpinUntil([&] { return Received() == "still open"; }, WaitMs));
}

TEST_F(CommPortTest, AMissingPortRaisesAnErrorNamingIt) {
    // The fixture links number 5 alone, so nothing stands behind COM9.
    Comm.SetCommPort(9);
    try {
        Comm.StartComm();
        FAIL() << "no error";
    } catch (const TPortOpenError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open COM9: "))) << e.what();
        // The message must go on after the prefix, that is, give a reason as well as the port.
        EXPECT_GT(e.message().size(), QStringLiteral("Cannot open COM9: ").size());
        EXPECT_TRUE(e.Device.isEmpty()); // no link, so no device
    }
    EXPECT_FALSE(Comm.PortOpen());
    EXPECT_FALSE(Comm.PortOpenError().isEmpty());
}

TEST_F(CommPortTest, ALinkToADeviceThatCannotBeOpenedNamesTheDevice) {
    // A regular file is no serial device: it opens, but no line settings apply.
    const QString device = Ports.path() + QStringLiteral("/not-a-tty");
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(device, ComPortLinkPath(Ports.path(), 7)));
    Comm.SetCommPort(7);
    try {
        Comm.StartComm();
        FAIL() << "no error";
    } catch (const TPortOpenError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open COM7: "))) << e.what();
        EXPECT_EQ(e.PortName, QStringLiteral("COM7"));
        EXPECT_EQ(e.Device, device);
        EXPECT_FALSE(e.Reason.isEmpty());
        EXPECT_FALSE(e.PermissionDenied);
    }
    EXPECT_FALSE(Comm.PortOpen());
}

TEST_F(CommPortTest, PortNumbersOutsideOneByteKeepThePreviousPort) {
    // Cut down to one byte, 256 would turn into 0 and -1 into 255, so the range has to be checked
    // before any narrowing.
    for (int port : {0, 256, -1})
        Comm.SetCommPort(port);
    EXPECT_EQ(Comm.CommPort(), Port);
}

TEST_F(CommPortTest, AFarEndThatGoesAwayClosesThePortQuietly) {
    Comm.StartComm();
    Line.CloseFarEnd();
    EXPECT_TRUE(SpinUntil([&] { return !Comm.PortOpen(); }, WaitMs));
    // Sending after the far end has gone must neither throw nor block; there is nobody left to
    // read a result from.
    Comm.SetOutput("nobody listens");
}

} // namespace
