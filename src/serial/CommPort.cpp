#include "CommPort.h"

#include <QFileInfo>
#include <QMetaObject>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace {
constexpr std::uint8_t MaxPortNumber = 255;
} // namespace

QString ComPortLinkPath(const QString& portsFolder, int port) {
    return portsFolder + QStringLiteral("/COM") + QString::number(port);
}

TComm::TComm(QObject* owner)
    : QObject(owner),
      Line(new TSerialLine([this](const QByteArray& received) { Deliver(received); },
                           [this] {
                               Lost = true;
                               Open = false;
                           })) {
    LineThread.setObjectName(QStringLiteral("serial line"));
    Line->moveToThread(&LineThread);
    LineThread.start();
    RunOnLine([this] { Line->Create(); });
}

TComm::~TComm() {
    SetOnReceiveData(nullptr);
    RunOnLine([this] { Line->Destroy(); });
    Open = false;
    LineThread.quit();
    LineThread.wait();
    // Its thread has ended and it holds nothing of Qt's any more.
    delete Line;
}

bool TComm::OnLineThread() const {
    return QThread::currentThread() == &LineThread;
}

// Runs `work` on the line's thread and waits for it; what it raises is
// raised here, so nothing crosses that thread's event loop. The wait is a
// plain condition variable rather than a blocking queued call, so that
// thread checkers see the hand-over.
template <class F> void TComm::RunOnLine(F&& work) {
    if (OnLineThread()) {
        work();
        return;
    }
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    // Held from before the call is queued until the wait, and by the work
    // while it runs: what each side did before is seen by the other.
    std::unique_lock<std::mutex> hold(lock);
    QMetaObject::invokeMethod(
        Line,
        [&] {
            const std::lock_guard<std::mutex> running(lock);
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
            finished.notify_one();
        },
        Qt::QueuedConnection);
    finished.wait(hold, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

void TComm::SetCommPort(int port) {
    // A number outside 1 to 255 is ignored without an error, so after 3 a call with 300 still
    // leaves COM3.
    if (port > 0 && port <= MaxPortNumber)
        Port = port;
}

void TComm::ApplyWhileOpen() {
    if (!Open.load())
        return;
    const TLineSettings settings = Settings;
    RunOnLine([this, settings] { Line->Apply(settings); });
}

void TComm::SetBaudRate(std::uint32_t baudRate) {
    Settings.BaudRate = baudRate;
    ApplyWhileOpen();
}

void TComm::SetParity(TParity parity) {
    Settings.Parity = parity;
    ApplyWhileOpen();
}

void TComm::SetByteSize(TByteSize byteSize) {
    Settings.ByteSize = byteSize;
    ApplyWhileOpen();
}

void TComm::SetStopBits(TStopBits stopBits) {
    Settings.StopBits = stopBits;
    ApplyWhileOpen();
}

void TComm::SetInputLen(int bytes) {
    // ReadAvailable advances by this length; zero would keep its loop on the same byte for good.
    if (bytes > 0)
        InputLength = bytes;
}

QString TComm::PortOpenError() const {
    return OpenError;
}

void TComm::StartComm() {
    const QString portName = QStringLiteral("COM") + QString::number(Port);
    const QString path = ComPortLinkPath(PortsFolder, Port);
    const TLineSettings settings = Settings;
    TLineOpening opening;
    // The state changes on the line's thread before it turns to its next
    // event, so no byte and no lost line of the new opening comes before them.
    RunOnLine([&] {
        Open = false;
        opening = Line->Open(path, settings);
        if (!opening.Reason.isEmpty())
            return;
        Session.fetch_add(1);
        Lost = false;
        Open = true;
    });
    if (opening.Reason.isEmpty()) {
        OpenError.clear();
        return;
    }
    OpenError = opening.Reason;
    const QFileInfo link(path);
    throw TPortOpenError(QStringLiteral("Cannot open %1: %2").arg(portName, opening.Reason),
                         portName, link.isSymLink() ? link.symLinkTarget() : QString(),
                         opening.SystemReason, opening.PermissionDenied);
}

void TComm::StopComm() {
    if (!Open.load())
        return;
    RunOnLine([this] {
        Open = false;
        Line->Close();
    });
}

void TComm::SetOutput(const QByteArray& bytes) {
    if (!Open.load())
        return;
    const std::uint64_t session = Session.load();
    const auto write = [this, bytes, session] {
        if (session == Session.load() && Open.load())
            Line->Write(bytes);
    };
    if (OnLineThread())
        write();
    else
        QMetaObject::invokeMethod(Line, write, Qt::QueuedConnection);
}

void TComm::SetOnReceiveData(TReceiveDataEvent handler) {
    const std::lock_guard<std::recursive_mutex> hold(HandlerLock);
    OnReceiveData = std::move(handler);
}

void TComm::Deliver(const QByteArray& received) {
    const int inputLength = InputLength.load();
    for (qsizetype at = 0; at < received.size(); at += inputLength) {
        const auto length =
            static_cast<std::uint16_t>(std::min<qsizetype>(inputLength, received.size() - at));
        const std::lock_guard<std::recursive_mutex> hold(HandlerLock);
        if (!OnReceiveData)
            return;
        OnReceiveData(this, received.constData() + at, length);
    }
}
