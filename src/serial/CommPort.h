#pragma once

#include "Exception.h"
#include "SerialLine.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

// "COM n" on this system: a symbolic link named COM<n> in the ports folder
// that points at the tty device, so a device keeps its number.
QString ComPortLinkPath(const QString& portsFolder, int port);

// A port that could not be opened: the message names the port and the
// reason; the rest lets the caller say where the port leads and what to do.
class TPortOpenError : public Exception {
public:
    TPortOpenError(const QString& message, QString portName, QString device, QString reason,
                   bool permissionDenied)
        : Exception(message), PortName(std::move(portName)), Device(std::move(device)),
          Reason(std::move(reason)), PermissionDenied(permissionDenied) {}

    QString PortName;      // "COM3"
    QString Device;        // what the COM link points at; empty when there is no link
    QString Reason;        // the system's reason
    bool PermissionDenied; // this user may not use the device
};

// The serial component: one port, its line settings, deliveries of at most
// InputLen received bytes to OnReceiveData, and Output.
//
// The port lives on a thread of the component's own (the line's thread),
// which runs from construction to destruction, and is touched from there
// only. Bytes are read and delivered there as they come, one delivery at a
// time and in order of arrival, so a busy creating thread delays none of
// them. Calls from other threads are marshalled to the line's thread: the
// ones that wait for it (StartComm, StopComm, a line setting while open)
// are safe because that thread never waits for any other; Output does not
// wait. From the line's own thread (a delivery) every call runs at once.
class TComm : public QObject {
public:
    using TReceiveDataEvent =
        std::function<void(TComm* sender, const char* buffer, std::uint16_t bufferLength)>;

    static constexpr int DefaultInputLen = 128;

    explicit TComm(QObject* owner = nullptr);
    // Closes the port and ends the line's thread; creating thread.
    ~TComm() override;

    // Line settings; creating thread. They take effect at once when the port
    // is open; a new port number at the next StartComm. Port 0 keeps the last one.
    void SetCommPort(int port);
    int CommPort() const { return Port; }
    void SetBaudRate(std::uint32_t baudRate);
    std::uint32_t BaudRate() const { return Settings.BaudRate; }
    void SetParity(TParity parity);
    TParity Parity() const { return Settings.Parity; }
    void SetByteSize(TByteSize byteSize);
    TByteSize ByteSize() const { return Settings.ByteSize; }
    void SetStopBits(TStopBits stopBits);
    TStopBits StopBits() const { return Settings.StopBits; }
    // Any thread.
    void SetInputLen(int bytes);
    int InputLen() const { return InputLength.load(); }
    // The folder holding the COM<n> links.
    void SetPortsFolder(const QString& folder) { PortsFolder = folder; }
    QString PortsFolderPath() const { return PortsFolder; }

    // Opens the port with the current settings; creating thread. Raises a
    // TPortOpenError naming the port and the reason when it cannot, and
    // leaves the port closed.
    void StartComm();
    // Closes the port; any thread. Returns once it is closed: nothing is
    // delivered afterwards.
    void StopComm();
    // Any thread.
    bool PortOpen() const { return Open.load(); }
    // Any thread: the device went away while the port was open (a bridge
    // unplugged, the far end of the line closed) and the port closed by
    // itself. Every delivery of the bytes that came before has run by the
    // time this turns true. Cleared by the next StartComm.
    bool LineLost() const { return Lost.load(); }
    // Creating thread.
    QString PortOpenError() const;

    // Sends the bytes; any thread, returns at once. Dropped when the port is
    // not open, and never sent on a later opening.
    void SetOutput(const QByteArray& bytes);

    // Any thread. Once this returns, the previous handler is not called again
    // (a delivery that already runs on the line's thread is waited for).
    void SetOnReceiveData(TReceiveDataEvent handler);

    // Where the deliveries run.
    const QThread* DeliveryThread() const { return &LineThread; }

private:
    template <class F> void RunOnLine(F&& work);
    bool OnLineThread() const;
    void ApplyWhileOpen();
    void Deliver(const QByteArray& received);

    int Port = 1;
    TLineSettings Settings;
    std::atomic<int> InputLength{DefaultInputLen};
    QString PortsFolder;
    QString OpenError;

    std::atomic<bool> Open{false};
    std::atomic<bool> Lost{false};
    // Counts openings, so that a write queued for an earlier opening never
    // reaches a later one.
    std::atomic<std::uint64_t> Session{0};

    // Recursive: a delivery may set the next handler.
    std::recursive_mutex HandlerLock;
    TReceiveDataEvent OnReceiveData;

    QThread LineThread;
    TSerialLine* Line;
};
