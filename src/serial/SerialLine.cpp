#include "SerialLine.h"

#include <QFile>
#include <QSerialPort>
#include <QTimer>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// How often an open port is checked for a line that has gone away.
constexpr int HangUpCheckMs = 200;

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

bool LacksPermission(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

} // namespace

TSerialLine::TSerialLine(TReceived received, TLost lost)
    : Received(std::move(received)), Lost(std::move(lost)) {}

void TSerialLine::Create() {
    Serial = new QSerialPort(this);
    HangUpCheck = new QTimer(this);
    HangUpCheck->setInterval(HangUpCheckMs);
    connect(HangUpCheck, &QTimer::timeout, this, &TSerialLine::CheckHangUp);
    connect(Serial, &QSerialPort::readyRead, this, &TSerialLine::ReadAvailable);
    connect(Serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // The device went away (a USB bridge unplugged). Closing a line
        // that is gone reports the same, and is no news.
        if (error == QSerialPort::ResourceError && !Closing)
            LoseLine();
    });
}

void TSerialLine::Destroy() {
    Close();
    delete HangUpCheck;
    HangUpCheck = nullptr;
    delete Serial;
    Serial = nullptr;
}

bool TSerialLine::IsOpen() const {
    return Serial && Serial->isOpen();
}

bool TSerialLine::ApplyAll(const TLineSettings& settings) {
    return Serial->setBaudRate(static_cast<qint32>(settings.BaudRate)) &&
           Serial->setDataBits(ToQt(settings.ByteSize)) &&
           Serial->setParity(ToQt(settings.Parity)) &&
           Serial->setStopBits(ToQt(settings.StopBits)) &&
           Serial->setFlowControl(QSerialPort::NoFlowControl);
}

TLineOpening TSerialLine::Open(const QString& path, const TLineSettings& settings) {
    Close();
    Serial->setPortName(path);
    Serial->setReadBufferSize(0);
    TLineOpening opening;
    if (!Serial->open(QIODevice::ReadWrite)) {
        opening.Reason = opening.SystemReason = Serial->errorString();
        opening.PermissionDenied = LacksPermission(path);
        if (opening.PermissionDenied)
            opening.Reason +=
                QStringLiteral(". Your user account must be allowed to use serial devices "
                               "(on most systems: a member of the \"dialout\" group)");
    } else if (!ApplyAll(settings)) {
        opening.Reason = opening.SystemReason = Serial->errorString();
        Serial->close();
    } else {
        // DTR and RTS held off. A pseudo-terminal has no modem lines; that
        // is no reason to refuse the port.
        Serial->setDataTerminalReady(false);
        Serial->setRequestToSend(false);
        HangUpCheck->start();
    }
    Serial->clearError();
    return opening;
}

void TSerialLine::Close() {
    CloseLine(true);
}

void TSerialLine::CloseLine(bool flush) {
    if (HangUpCheck)
        HangUpCheck->stop();
    if (!IsOpen())
        return;
    Closing = true;
    // What was handed to Write before the close still goes out.
    if (flush)
        Serial->flush();
    Serial->close();
    Closing = false;
}

void TSerialLine::Apply(const TLineSettings& settings) {
    if (IsOpen())
        ApplyAll(settings);
}

void TSerialLine::Write(const QByteArray& bytes) {
    if (IsOpen())
        Serial->write(bytes);
}

void TSerialLine::ReadAvailable() {
    if (!IsOpen())
        return;
    const QByteArray bytes = Serial->readAll();
    if (!bytes.isEmpty())
        Received(bytes);
}

// A line whose far end is gone (the other side of a pseudo-terminal closed)
// reads as end of file, which QSerialPort neither reports nor stops polling.
void TSerialLine::CheckHangUp() {
    if (!IsOpen())
        return;
    pollfd line{static_cast<int>(Serial->handle()), 0, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)))
        LoseLine();
}

// What the line still holds is handed over first, so the lost line is
// reported after every byte that came before it.
void TSerialLine::LoseLine() {
    if (!IsOpen() || Closing)
        return;
    ReadAvailable();
    // Nothing can be sent on a line that is gone.
    CloseLine(false);
    Lost();
}
