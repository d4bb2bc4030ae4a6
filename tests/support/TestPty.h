#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal for tests: the device end is what the code under test
// opens as its serial port (through a COM<n> link); the test plays the
// far end. Raw line, no echo. Reads keep the Qt event loop running, for
// the messages the code under test posts meanwhile.
class TTestPty {
public:
    TTestPty();
    ~TTestPty();
    TTestPty(const TTestPty&) = delete;
    TTestPty& operator=(const TTestPty&) = delete;

    QString DevicePath() const { return Device; }
    // Creates the link (and its folder) pointing at the device end.
    bool LinkAs(const QString& linkPath) const;
    // Sends bytes to whoever has the device end open.
    void Write(const QByteArray& bytes) const;
    // Collects what was sent to the far end until `count` bytes came or
    // `timeoutMs` passed.
    QByteArray Read(qsizetype count, int timeoutMs) const;
    // The far end goes away, as an unplugged meter does.
    void CloseFarEnd();
    int DeviceFd() const { return Slave; }
    // The far end (the meter's side); -1 once it is closed.
    int FarEndFd() const { return Master; }

private:
    int Master = -1;
    int Slave = -1;
    QString Device;
};

// Runs the event loop until `done` holds or `timeoutMs` passed; returns done().
template <class F> bool SpinUntil(F&& done, int timeoutMs);

// Collects what the non-blocking `fd` delivers until `count` bytes came or
// `timeoutMs` passed, the event loop running meanwhile.
QByteArray ReadFromFd(int fd, qsizetype count, int timeoutMs);

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <class F> bool SpinUntil(F&& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
