#include "UnitHBMeter.h"

#include "Exception.h"
#include "MeterLock.h"
#include "Settings.h"
#include "UnitLog.h"

#include <QMutexLocker>
#include <algorithm>
#include <functional>

namespace {
constexpr char FrameStartLine[] = "\x02\r\n";
constexpr char ReceivedLabel[] = "Received:";
} // namespace

QString ComPortsFolder() {
    return DataRoot + QStringLiteral("/Ports");
}

TProcThread::TProcThread(CHBMeter& meter, std::shared_ptr<ITickSource> clock)
    : Meter(meter), Clock(std::move(clock)) {}

WPARAM TProcThread::Execute() {
    StartTick = LastTick = Clock->GetTickCount();
    Meter.SendCommand(START_COMMAND);
    Clock->Sleep(BlockPollIntervalMs);
    while (!isInterruptionRequested()) {
        // Read before the queue: once the line is lost, every block of the
        // bytes that came before it is already queued.
        const bool lineLost = Meter.Comm->LineLost();
        QByteArray block;
        if (Meter.BufQuery->Pop(block)) {
            const std::uint32_t now = Clock->GetTickCount();
            if (!DataStarted) {
                DataStarted = true;
                StartTick = now;
            }
            LastTick = now;
            try {
                Meter.ParseBlock(block);
            } catch (const std::exception&) {
                // The block is lost (the log could not be written, say); the
                // rest of the transfer is not.
                continue;
            }
            QObject* window = Meter.NotifyHandle.load();
            PostMessage(window, WM_PROGRESS, static_cast<WPARAM>(Meter.BufQuery->Count()),
                        Meter.RecordQuery->Count());
            PostMessage(window, WM_RECORDSREADY, static_cast<WPARAM>(Meter.RecordQuery->Count()),
                        Meter.RecordCount.load());
            continue;
        }
        if (lineLost) {
            Elapsed = Clock->GetTickCount() - StartTick;
            return TransferEndLineLost;
        }
        // Unsigned 32-bit arithmetic stays right when the counter wraps.
        // Idle means no block taken and no byte received: bytes of a record
        // still on its way keep the transfer alive. The byte's tick is read
        // first, so it is never later than `now`.
        const std::uint32_t lastByte = Meter.LastByteTick.load();
        const std::uint32_t now = Clock->GetTickCount();
        const std::uint32_t idle = std::min(now - LastTick, now - lastByte);
        if (idle > TransferIdleTimeoutMs) {
            Elapsed = now - StartTick;
            return Meter.HoldsUnfinishedFrame() ? TransferEndMeterStopped : TransferEndDone;
        }
        Clock->Sleep(BlockPollIntervalMs);
    }
    return 0;
}

// The end-of-transfer message goes last, after the port is closed, the
// buffers are emptied and Busy is cleared: a window that starts the next
// download as soon as it hears of the end finds the meter idle.
void TProcThread::run() {
    WPARAM end = 0;
    try {
        end = Execute();
    } catch (...) {
        // Ends as at the idle time-out, so the window is never left waiting.
        Elapsed = Clock->GetTickCount() - StartTick;
        end = Meter.Destroying.load() ? 0 : TransferEndDone;
    }
    try {
        Meter.ClosePort();
        Meter.ResetBuffers();
    } catch (...) {
        // Nothing may leave the thread.
    }
    QObject* window = Meter.NotifyHandle.load();
    const bool report = end != 0 && !Meter.Destroying.load();
    const std::uint32_t elapsed = Elapsed;
    Meter.Busy = false;
    // From here on the meter may start its next transfer; only the message is left.
    if (report)
        PostMessage(window, WM_TRANSFERDONE, end, static_cast<LPARAM>(elapsed));
}

CHBMeter::CHBMeter(QObject* owner)
    : QObject(owner), Comm(new TComm(this)), BufQuery(std::make_unique<TBufQuery>()),
      RecordQuery(std::make_unique<TMeterRecordQuery>()), Clock(SystemTickSource()),
      LogFileName(RawLogFilePath()) {
    Comm->SetInputLen(MeterInputLen);
}

CHBMeter::~CHBMeter() {
    Comm->SetOnReceiveData(nullptr);
    if (ProcThread) {
        Destroying = true;
        ProcThread->requestInterruption();
        ProcThread->wait();
        ProcThread.reset();
    }
    if (Comm->PortOpen())
        Comm->StopComm();
}

void CHBMeter::SetCommParams(int port, std::uint32_t baudRate, TParity parity, TByteSize byteSize,
                             TStopBits stopBits) {
    Comm->SetCommPort(port);
    Comm->SetBaudRate(baudRate);
    Comm->SetParity(parity);
    Comm->SetByteSize(byteSize);
    Comm->SetStopBits(stopBits);
}

void CHBMeter::SetTickSource(std::shared_ptr<ITickSource> clock) {
    Clock = clock ? std::move(clock) : SystemTickSource();
}

void CHBMeter::StartReading(bool start) {
    if (!start || Busy.load())
        return;
    Busy = true;
    // The previous transfer's thread has cleared Busy as its last step.
    if (ProcThread) {
        ProcThread->wait();
        ProcThread.reset();
    }
    auto thread = std::make_unique<TProcThread>(*this, Clock);
    if (Comm->PortOpen())
        Comm->StopComm();
    ListenWith(Clock);
    RecordQuery->Clear();
    RecordCount = 0;
    LastByteTick = Clock->GetTickCount();
    {
        QMutexLocker hold(&MeterUnitLock());
        RecvBuffer.Clear();
    }
    LogFileName = RawLogFilePath();
    {
        QMutexLocker hold(&LogFailureLock);
        FirstLogFailure.clear();
    }
    Comm->SetPortsFolder(ComPortsFolder());
    try {
        Comm->StartComm();
    } catch (...) {
        Comm->SetOnReceiveData(nullptr);
        Busy = false;
        throw;
    }
    ProcThread = std::move(thread);
    ProcThread->start(QThread::NormalPriority);
}

bool CHBMeter::IsThreadRunning() const {
    // Cleared as the thread's last step that touches the meter.
    return Busy.load();
}

void CHBMeter::SendCommand(const QByteArray& command) {
    Comm->SetOutput(command);
}

void CHBMeter::ListenWith(std::shared_ptr<ITickSource> clock) {
    // The time-stamp is taken where the bytes arrive, on the serial
    // component's thread, with the transfer's own clock.
    Comm->SetOnReceiveData(
        [this, clock = std::move(clock)](TComm*, const char* buffer, std::uint16_t length) {
            CommReceiveData(clock->GetTickCount(), buffer, length);
        });
}

void CHBMeter::ClosePort() {
    // Also after a lost line, which closed the port by itself.
    Comm->SetOnReceiveData(nullptr);
    Comm->StopComm();
}

void CHBMeter::ResetBuffers() {
    BufQuery->Clear();
    QMutexLocker hold(&MeterUnitLock());
    RecvBuffer.Clear();
}

QByteArray CHBMeter::RecvBufferBytes() const {
    QMutexLocker hold(&MeterUnitLock());
    return RecvBuffer.Bytes();
}

bool CHBMeter::HoldsUnfinishedFrame() const {
    QMutexLocker hold(&MeterUnitLock());
    return RecvBuffer.HoldsUnfinishedFrame();
}

void CHBMeter::CommReceiveData(std::uint32_t tick, const char* buffer, std::uint16_t bufferLength) {
    if (bufferLength > 0)
        LastByteTick = tick;
    QMutexLocker hold(&MeterUnitLock());
    for (const QByteArray& block : RecvBuffer.Append(buffer, bufferLength))
        BufQuery->Push(block);
}

void CHBMeter::ParseBlock(const QByteArray& block) {
    // The log is a record of the line, the results are what the user came
    // for: a log that fails is noted once and the block goes on.
    std::unique_ptr<Tlog> log;
    const auto logging = [&](const std::function<void()>& write) {
        if (!log)
            return;
        try {
            write();
        } catch (const std::exception& e) {
            log.reset();
            NoteLogFailure(ExceptionMessage(e));
        }
    };
    try {
        log = std::make_unique<Tlog>(LogFileName);
    } catch (const std::exception& e) {
        NoteLogFailure(ExceptionMessage(e));
    }
    logging([&] { log->WriteRaw(block, true); });
    std::optional<TMeterRecord> record = ParseMeterRecord(block);
    if (!record) {
        QByteArray text = block;
        if (text.startsWith(FrameStartLine))
            text.remove(0, sizeof(FrameStartLine) - 1);
        logging([&] { log->WriteLine(ReceivedLabel + text); });
        return;
    }
    RecordQuery->Push(record->DateStr, record->TimeStr, record->MeterTypeLine, record->SNLine,
                      record->CholesterolLine, record->ControlLine);
    ++RecordCount;
}

void CHBMeter::NoteLogFailure(const QString& reason) {
    QMutexLocker hold(&LogFailureLock);
    if (FirstLogFailure.isEmpty())
        FirstLogFailure = reason;
}

QString CHBMeter::LogFailure() const {
    QMutexLocker hold(&LogFailureLock);
    return FirstLogFailure;
}
