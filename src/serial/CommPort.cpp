/*
 * Drives one serial port through QSerialPort and hands what arrives to a callback in pieces. Two
 * members carry the state between threads: Open says whether the port is in use, and Session
 * numbers the openings. StartComm opens the port, bumps Session and starts a timer that looks for
 * a hung-up line; closing undoes this, whether StopComm, a device error or the timer asks for it.
 * Calls from another thread are posted to the owning thread with the session they were meant for,
 * and dropped there if that session is over.
 */
#include "CommPort.h"

#include "Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t MaxPortNumber = 255;
// How often an open port is checked for a line that has gone away.
constexpr int HangUpCheckMs = 200;

// None leaves the switch, so it shares the final return with a value outside the enumeration. The
// two conversions below do the same with eight data bits and one stop bit.
QSerialPort::Parity ToQt(TParity parity) {
    switch (parity) {
    case TParity::Odd:
        return QSerialPort::OddParity;
    case TParity::Even:
        return QSerialPort::EvenParity;
    case TParity::Mark:
        return QSerialPort::MarkParity;
    case TParity::Space:
        return QSerialPort::SpaceParity;
    case TParity::None:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::DataBits ToQt(TByteSize byteSize) {
    switch (byteSize) {
    case TByteSize::_5:
        return QSerialPort::Data5;
    case TByteSize::_6:
        return QSerialPort::Data6;
    case TByteSize::_7:
        return QSerialPort::Data7;
    case TByteSize::_8:
        break;
    }
    return QSerialPort::Data8;
}

QSerialPort::StopBits ToQt(TStopBits stopBits) {
    switch (stopBits) {
    case TStopBits::_1_5:
        return QSerialPort::OneAndHalfStop;
    case TStopBits::_2:
        return QSerialPort::TwoStop;
    case TStopBits::_1:
        break;
    }
    return QSerialPort::OneStop;
}

// The && matters: errno is read only after access has failed. EACCES alone counts, so a missing
// device (ENOENT) does not bring up the advice about groups.
bool LacksPermission(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

} // namespace

QString ComPortLinkPath(const QString& portsFolder, int port) {
    return portsFolder + QStringLiteral("/COM") + QString::number(port);
}

TComm::TComm(QObject* owner)
    : QObject(owner), Serial(new QSerialPort(this)), HangUpCheck(new QTimer(this)) {
    // Only the interval is set here. StartComm starts the timer once a port is open, and
    // CloseOnOwnThread stops it.
    HangUpCheck->setInterval(HangUpCheckMs);
    connect(HangUpCheck, &QTimer::timeout, this, &TComm::CheckHangUp);
    connect(Serial, &QSerialPort::readyRead, this, &TComm::ReadAvailable);
    connect(Serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // The device went away (a USB bridge unplugged, the far end of a
        // pseudo-terminal closed): stop listening to it.
        if (error == QSerialPort::ResourceError && Serial->isOpen())
            CloseOnOwnThread(Session.load());
    });
}

TComm::~TComm() {
    // The handler goes first: this waits for a delivery in progress and keeps later ones from
    // reaching an owner that may be going away too.
    SetOnReceiveData(nullptr);
    if (Serial->isOpen())
        Serial->close();
    Open = false;
}

bool TComm::OnOwnThread() const {
    return QThread::currentThread() == thread();
}

void TComm::SetCommPort(int port) {
    // A number outside 1 to 255 is ignored without an error, so after 3 a call with 300 still
    // leaves COM3.
    if (port > 0 && port <= MaxPortNumber)
        Port = port;
}

void TComm::SetBaudRate(std::uint32_t baudRate) {
    // Stored even while the port is closed, because ApplyLineSettings reads the stored values at
    // each opening. The next three setters work the same way.
    Baud = baudRate;
    if (Serial->isOpen())
        Serial->setBaudRate(static_cast<qint32>(Baud));
}

void TComm::SetParity(TParity parity) {
    ParityValue = parity;
    if (Serial->isOpen())
        Serial->setParity(ToQt(ParityValue));
}

void TComm::SetByteSize(TByteSize byteSize) {
    ByteSizeValue = byteSize;
    if (Serial->isOpen())
        Serial->setDataBits(ToQt(ByteSizeValue));
}

void TComm::SetStopBits(TStopBits stopBits) {
    StopBitsValue = stopBits;
    if (Serial->isOpen())
        Serial->setStopBits(ToQt(StopBitsValue));
}

void TComm::SetInputLen(int bytes) {
    // ReadAvailable advances by this length; zero would keep its loop on the same byte for good.
    if (bytes > 0)
        InputLength = bytes;
}

QString TComm::PortOpenError() const {
    return OpenError;
}

void TComm::ApplyLineSettings() {
    // The chain stops at the first setting refused, so errorString below describes that one.
    // StartComm catches the exception and closes the port again.
    const bool applied = Serial->setBaudRate(static_cast<qint32>(Baud)) &&
                         Serial->setDataBits(ToQt(ByteSizeValue)) &&
                         Serial->setParity(ToQt(ParityValue)) &&
                         Serial->setStopBits(ToQt(StopBitsValue)) &&
                         Serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!applied)
        throw Exception(Serial->errorString());
    // DTR and RTS held off. A pseudo-terminal has no modem lines; that is
    // no reason to refuse the port.
    Serial->setDataTerminalReady(false);
    Serial->setRequestToSend(false);
    // Forgets an error the two calls above may have left, as their failure is accepted.
    Serial->clearError();
}

void TComm::StartComm() {
    // Asks Serial and not Open: after StopComm on another thread Open is already false while the
    // device may still be open, its close waiting in the queue.
    if (Serial->isOpen())
        CloseOnOwnThread(Session.load());
    const QString portName = QStringLiteral("COM") + QString::number(Port);
    const QString path = ComPortLinkPath(PortsFolder, Port);
    Serial->setPortName(path);
    // Zero means no limit to Qt, so received bytes are buffered however late they are read.
    Serial->setReadBufferSize(0);
    QString reason;
    QString systemReason;
    bool permissionDenied = false;
    if (!Serial->open(QIODevice::ReadWrite)) {
        reason = Serial->errorString();
        // Kept apart from reason, which may get the advice on permissions appended.
        systemReason = reason;
        permissionDenied = LacksPermission(path);
        if (permissionDenied)
            reason += QStringLiteral(". Your user account must be allowed to use serial devices "
                                     "(on most systems: a member of the \"dialout\" group)");
    } else {
        try {
            ApplyLineSettings();
        } catch (const Exception& e) {
            reason = e.message();
            systemReason = reason;
            Serial->close();
        }
    }
    // Both failures, of opening and of the line settings, meet here with the port closed; a
    // non-empty reason is what marks them.
    if (!reason.isEmpty()) {
        OpenError = reason;
        Serial->clearError();
        const QFileInfo link(path);
        throw TPortOpenError(QStringLiteral("Cannot open %1: %2").arg(portName, reason), portName,
                             link.isSymLink() ? link.symLinkTarget() : QString(), systemReason,
                             permissionDenied);
    }
    OpenError.clear();
    // Session moves on before Open turns true, so a thread that sees this opening's Open does not
    // pick up the previous session number.
    Session.fetch_add(1);
    Open = true;
    HangUpCheck->start();
}

void TComm::StopComm() {
    const std::uint64_t session = Session.load();
    // The exchange lets one caller through when several stop the port at once; the others find
    // false and return.
    if (!Open.exchange(false))
        return;
    if (OnOwnThread()) {
        CloseOnOwnThread(session);
        return;
    }
    // Passing this as the context makes Qt discard the queued call if the component is destroyed
    // first.
    QMetaObject::invokeMethod(
        this, [this, session] { CloseOnOwnThread(session); }, Qt::QueuedConnection);
}

// A line whose far end is gone (the other side of a pseudo-terminal closed)
// reads as end of file, which QSerialPort neither reports nor stops polling.
void TComm::CheckHangUp() {
    if (!Serial->isOpen())
        return;
    // No events are asked for, since poll reports hang-up, error and invalid handle anyway. The
    // zero timeout keeps the event loop from blocking.
    pollfd line{static_cast<int>(Serial->handle()), 0, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)))
        CloseOnOwnThread(Session.load());
}

void TComm::CloseOnOwnThread(std::uint64_t session) {
    // If a close was queued in session 1 and StartComm has since made it 2, the numbers differ and
    // the new opening stays untouched.
    if (session != Session.load())
        return;
    Open = false;
    HangUpCheck->stop();
    if (Serial->isOpen())
        Serial->close();
}

void TComm::SetOutput(const QByteArray& bytes) {
    if (!Open.load())
        return;
    const std::uint64_t session = Session.load();
    if (OnOwnThread()) {
        WriteOnOwnThread(bytes, session);
        return;
    }
    // The lambda holds its own QByteArray, so the caller may change or drop its bytes at once.
    QMetaObject::invokeMethod(
        this, [this, bytes, session] { WriteOnOwnThread(bytes, session); }, Qt::QueuedConnection);
}

void TComm::WriteOnOwnThread(const QByteArray& bytes, std::uint64_t session) {
    // Checked again because the port may have closed while the write was queued; bytes still
    // waiting when StopComm clears Open are dropped.
    if (session != Session.load() || !Open.load() || !Serial->isOpen())
        return;
    Serial->write(bytes);
}

void TComm::SetOnReceiveData(TReceiveDataEvent handler) {
    QMutexLocker hold(&HandlerLock);
    OnReceiveData = std::move(handler);
}

void TComm::ReadAvailable() {
    const QByteArray received = Serial->readAll();
    // With a length of 128, 300 received bytes go out as 128, 128 and 44.
    for (qsizetype at = 0; at < received.size(); at += InputLength) {
        const auto length =
            static_cast<std::uint16_t>(std::min<qsizetype>(InputLength, received.size() - at));
        // Taken anew for each piece and held during the call: this is what makes SetOnReceiveData
        // wait. Once the handler is cleared, the remaining pieces are dropped.
        QMutexLocker hold(&HandlerLock);
        if (!OnReceiveData)
            return;
        OnReceiveData(this, received.constData() + at, length);
    }
}
