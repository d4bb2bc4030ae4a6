#pragma once

#include <QByteArray>
#include <QString>

// The meter's end of a pseudo-terminal. The application opens the other end
// (the device) as its serial port. The device end is held open here as well,
// so the line stays up while the application closes and reopens it.
class TPseudoTerminal {
public:
    TPseudoTerminal(); // raises std::runtime_error
    ~TPseudoTerminal();
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    QString DevicePath() const { return Device; }
    // Waits up to `timeoutMs` for bytes; empty when none came.
    QByteArray Read(int timeoutMs);
    // False when interrupted by `stop` turning true.
    bool Write(const QByteArray& bytes, const volatile bool& stop);
    // Lets go of the device end and waits until the application has closed
    // it too, or `timeoutMs` has passed. Closing the line while the
    // application holds it hangs it up, and the kernel throws away what it
    // has not handed over yet: an empty input queue is no proof, since the
    // last bytes may still sit in the kernel's buffer in front of it.
    void WaitReleased(int timeoutMs, const volatile bool& stop);

private:
    int Master = -1;
    int Slave = -1;
    QString Device;
};
