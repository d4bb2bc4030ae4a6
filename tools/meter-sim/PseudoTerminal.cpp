/*
 * Plays the device side of a serial line: the constructor opens a connected master and slave pair,
 * another program opens the slave by its path, and the data passes through the master here. The
 * master is non-blocking, so reading and writing wait in poll with a time limit. WaitReleased
 * belongs at the end, because it gives up the slave descriptor that keeps the line up.
 */
#include "PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ReadChunk = 4096;
constexpr int WritePollMs = 100;
constexpr int ReleasePollMs = 50;

// Reads errno, so call it directly after the failed call, before anything else can change it.
[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

TPseudoTerminal::TPseudoTerminal() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0)
        Fail("posix_openpt");
    if (::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
        Fail("grantpt");
    const char* name = ::ptsname(Master);
    if (!name)
        Fail("ptsname");
    Device = QString::fromLocal8Bit(name);
    Slave = ::open(name, O_RDWR | O_NOCTTY);
    if (Slave < 0)
        Fail("open");
    // A raw line: no echo, no CR/LF translation, every byte as it is.
    termios settings{};
    if (::tcgetattr(Slave, &settings) != 0)
        Fail("tcgetattr");
    ::cfmakeraw(&settings);
    if (::tcsetattr(Slave, TCSANOW, &settings) != 0)
        Fail("tcsetattr");
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
}

TPseudoTerminal::~TPseudoTerminal() {
    if (Slave >= 0)
        ::close(Slave);
    if (Master >= 0)
        ::close(Master);
}

// A timeout, a signal during poll and a hang-up without data all give an empty result.
QByteArray TPseudoTerminal::Read(int timeoutMs) {
    pollfd fd{Master, POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0 || !(fd.revents & POLLIN))
        return {};
    QByteArray bytes(ReadChunk, Qt::Uninitialized);
    const ssize_t got = ::read(Master, bytes.data(), bytes.size());
    if (got <= 0)
        return {};
    bytes.truncate(got);
    return bytes;
}

bool TPseudoTerminal::Write(const QByteArray& bytes, const volatile bool& stop) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (stop)
            return false;
        // May take only part of the bytes; `sent` remembers where to go on.
        const ssize_t done = ::write(Master, bytes.constData() + sent, bytes.size() - sent);
        if (done > 0) {
            sent += done;
            continue;
        }
        if (done < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The line is full: the application has not read yet.
        pollfd fd{Master, POLLOUT, 0};
        ::poll(&fd, 1, WritePollMs);
    }
    return true;
}

void TPseudoTerminal::WaitReleased(int timeoutMs, const volatile bool& stop) {
    if (Slave >= 0) {
        ::close(Slave);
        Slave = -1;
    }
    // The pseudo-terminal reports a hang-up on this end once no one holds
    // the device end open.
    for (int waited = 0; waited < timeoutMs && !stop; waited += ReleasePollMs) {
        // No events are requested because poll reports a hang-up regardless; asking for POLLIN
        // would also wake it for unread data.
        pollfd fd{Master, 0, 0};
        if (::poll(&fd, 1, ReleasePollMs) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return;
    }
}
