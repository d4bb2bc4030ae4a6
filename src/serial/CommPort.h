#pragma once

#include "Exception.h"

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

class QSerialPort;
class QTimer;

enum class TParity { None, Odd, Even, Mark, Space };
enum class TByteSize { _5, _6, _7, _8 };
enum class TStopBits { _1, _1_5, _2 };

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
// The QSerialPort inside lives on the thread that created the component and
// is touched from that thread only. Deliveries run there, one at a time and
// in order of arrival. Output and StopComm may be called from any thread:
// from another thread they are queued for the owning thread and return at
// once, so the caller never waits for that thread's event loop.
class TComm : public QObject {
public:
    using TReceiveDataEvent =
        std::function<void(TComm* sender, const char* buffer, std::uint16_t bufferLength)>;

    static constexpr int DefaultInputLen = 128;

    explicit TComm(QObject* owner = nullptr);
    ~TComm() override;

    // Line settings; owning thread. They take effect at once when the port is
    // open; a new port number at the next StartComm. Port 0 keeps the last one.
    void SetCommPort(int port);
    int CommPort() const { return Port; }
    void SetBaudRate(std::uint32_t baudRate);
    std::uint32_t BaudRate() const { return Baud; }
    void SetParity(TParity parity);
    TParity Parity() const { return ParityValue; }
    void SetByteSize(TByteSize byteSize);
    TByteSize ByteSize() const { return ByteSizeValue; }
    void SetStopBits(TStopBits stopBits);
    TStopBits StopBits() const { return StopBitsValue; }
    void SetInputLen(int bytes);
    int InputLen() const { return InputLength; }
    // The folder holding the COM<n> links.
    void SetPortsFolder(const QString& folder) { PortsFolder = folder; }
    QString PortsFolderPath() const { return PortsFolder; }

    // Opens the port with the current settings; owning thread. Raises a
    // TPortOpenError naming the port and the reason when it cannot, and
    // leaves the port closed.
    void StartComm();
    // Closes the port; any thread. Nothing is delivered afterwards.
    void StopComm();
    // Any thread.
    bool PortOpen() const { return Open.load(); }
    QString PortOpenError() const;

    // Sends the bytes; any thread. Dropped when the port is not open.
    void SetOutput(const QByteArray& bytes);

    // Any thread. Once this returns, the previous handler is not called again
    // (a delivery that already runs on the owning thread is waited for).
    void SetOnReceiveData(TReceiveDataEvent handler);

private:
    void ApplyLineSettings();
    void ReadAvailable();
    void CloseOnOwnThread(std::uint64_t session);
    void WriteOnOwnThread(const QByteArray& bytes, std::uint64_t session);
    bool OnOwnThread() const;
    void CheckHangUp();

    QSerialPort* Serial;
    QTimer* HangUpCheck;
    int Port = 1;
    std::uint32_t Baud = 9600;
    TParity ParityValue = TParity::None;
    TByteSize ByteSizeValue = TByteSize::_8;
    TStopBits StopBitsValue = TStopBits::_1;
    int InputLength = DefaultInputLen;
    QString PortsFolder;
    QString OpenError;

    std::atomic<bool> Open{false};
    // Counts openings, so that a close or a write queued for an earlier
    // opening never reaches a later one.
    std::atomic<std::uint64_t> Session{0};

    QRecursiveMutex HandlerLock;
    TReceiveDataEvent OnReceiveData;
};
