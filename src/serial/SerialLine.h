#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QSerialPort;
class QTimer;

enum class TParity { None, Odd, Even, Mark, Space };
enum class TByteSize { _5, _6, _7, _8 };
enum class TStopBits { _1, _1_5, _2 };

struct TLineSettings {
    std::uint32_t BaudRate = 9600;
    TParity Parity = TParity::None;
    TByteSize ByteSize = TByteSize::_8;
    TStopBits StopBits = TStopBits::_1;
};

// What an opening came to: an empty reason when the port is open.
struct TLineOpening {
    QString Reason;       // the system's reason, for the user
    QString SystemReason; // the same, without advice of ours
    bool PermissionDenied = false;
};

// The serial port itself, on a thread of its own. Every member runs on that
// thread, and so does every signal of the QSerialPort inside, which is made
// by Create and destroyed by Destroy there: Qt's serial port may be used
// only from the thread it lives on.
class TSerialLine : public QObject {
public:
    // Both are called on the line's thread.
    using TReceived = std::function<void(const QByteArray& bytes)>;
    using TLost = std::function<void()>;

    TSerialLine(TReceived received, TLost lost);

    void Create();
    void Destroy();

    TLineOpening Open(const QString& path, const TLineSettings& settings);
    void Close();
    bool IsOpen() const;
    void Apply(const TLineSettings& settings);
    void Write(const QByteArray& bytes);

private:
    bool ApplyAll(const TLineSettings& settings);
    void CloseLine(bool flush);
    void ReadAvailable();
    void CheckHangUp();
    void LoseLine();

    TReceived Received;
    TLost Lost;
    QSerialPort* Serial = nullptr;
    QTimer* HangUpCheck = nullptr;
    // Inside CloseLine, where the port reports the errors of its own end.
    bool Closing = false;
};
