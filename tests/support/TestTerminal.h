#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QThread>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// A terminal whose far end the test holds: what the program writes to it
// comes out there, and what the test writes there is typed.
class TTestTerminal {
public:
    TTestTerminal() {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
            return;
        Device = QString::fromLocal8Bit(::ptsname(Master));
        ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
        // Held open so the line keeps its settings between the two
        // programs' uses of it.
        Slave = ::open(Device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    }
    ~TTestTerminal() {
        if (Slave >= 0)
            ::close(Slave);
        if (Master >= 0)
            ::close(Master);
    }
    TTestTerminal(const TTestTerminal&) = delete;
    TTestTerminal& operator=(const TTestTerminal&) = delete;

    bool Valid() const { return Slave >= 0; }
    QString DevicePath() const { return Device; }

    // Reads what the program wrote until `text` came (true) or the time
    // is up; everything read is kept in Shown.
    bool WaitFor(const QByteArray& text, const QProcess& process, int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!Shown.mid(Seen).contains(text)) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return Drain(), Shown.mid(Seen).contains(text);
            if (!Drain())
                QThread::msleep(10);
        }
        Seen = Shown.indexOf(text, Seen) + text.size();
        return true;
    }
    void Type(const QByteArray& line) const {
        const QByteArray bytes = line + '\n';
        [[maybe_unused]] const ssize_t n = ::write(Master, bytes.constData(), bytes.size());
    }
    // Takes what is waiting; true when there was some.
    bool Drain() {
        char buffer[512];
        bool any = false;
        for (;;) {
            const ssize_t n = ::read(Master, buffer, sizeof buffer);
            if (n <= 0)
                return any;
            Shown.append(buffer, n);
            any = true;
        }
    }

    void Clear() {
        Shown.clear();
        Seen = 0;
    }

    QByteArray Shown;

private:
    int Master = -1;
    int Slave = -1;
    qsizetype Seen = 0;
    QString Device;
};
