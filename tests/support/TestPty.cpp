/*
 * Opens both ends of a pseudo-terminal and lets a test talk through the master while the code
 * under test opens the device end. Waiting is done through SpinUntil, so the event loop keeps
 * serving the reader and writer in the same thread.
 */
#include "TestPty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

TTestPty::TTestPty() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(Master, 0);
    EXPECT_EQ(::grantpt(Master), 0);
    EXPECT_EQ(::unlockpt(Master), 0);
    Device = QString::fromLocal8Bit(::ptsname(Master));
    // Held open until destruction: on Linux, master reads fail with EIO once the last device
    // descriptor closes.
    Slave = ::open(::ptsname(Master), O_RDWR | O_NOCTTY);
    EXPECT_GE(Slave, 0);
    termios settings{};
    ::tcgetattr(Slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(Slave, TCSANOW, &settings);
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
}

TTestPty::~TTestPty() {
    if (Slave >= 0)
        ::close(Slave);
    CloseFarEnd();
}

bool TTestPty::LinkAs(const QString& linkPath) const {
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    // QFile::link does not replace an existing entry.
    QFile::remove(linkPath);
    return QFile::link(Device, linkPath);
}

void TTestPty::Write(const QByteArray& bytes) const {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // The master is non-blocking, so a full buffer returns at once, perhaps after a partial
        // write.
        const ssize_t done = ::write(Master, bytes.constData() + sent, bytes.size() - sent);
        if (done > 0) {
            sent += done;
            continue;
        }
        // The reader has not caught up: let the event loop read.
        SpinUntil([] { return false; }, 5);
    }
}

QByteArray ReadFromFd(int fd, qsizetype count, int timeoutMs) {
    QByteArray got;
    SpinUntil(
        [&] {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            // The result may exceed `count`, or fall short at the timeout.
            return got.size() >= count;
        },
        timeoutMs);
    return got;
}

QByteArray TTestPty::Read(qsizetype count, int timeoutMs) const {
    return ReadFromFd(Master, count, timeoutMs);
}

void TTestPty::CloseFarEnd() {
    if (Master >= 0)
        ::close(Master);
    // Lets the destructor call this again without a second close.
    Master = -1;
}
