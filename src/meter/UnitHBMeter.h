#pragma once

#include "BufQuery.h"
#include "CommPort.h"
#include "MeterRecord.h"
#include "PostedMessage.h"
#include "ReceiveFraming.h"
#include "TickSource.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>

// Posted to NotifyHandle after each handled block: blocks still queued,
// records queued.
inline constexpr int WM_PROGRESS = WM_APP + 100;
// Right after WM_PROGRESS: records queued, records parsed in this transfer.
inline constexpr int WM_RECORDSREADY = WM_APP + 102;
// Once per transfer, at its end: how it ended (a TransferEnd... value), and
// the milliseconds from the first block (or the thread's start) to the end.
inline constexpr int WM_TRANSFERDONE = WM_APP + 104;

// The meter sent its last record and fell silent for the idle time.
inline constexpr WPARAM TransferEndDone = 1;
// The meter fell silent in the middle of a record: its frame began and
// never ended.
inline constexpr WPARAM TransferEndMeterStopped = 2;
// The port went away (the meter or its bridge pulled out).
inline constexpr WPARAM TransferEndLineLost = 3;

// Sent to the meter at the start of every transfer.
inline const QByteArray START_COMMAND("\x26\x45\x65\x20\x20\x06\x01\x16\x0D", 9);

// A transfer ends when no byte has come for longer than this (a meter that
// sends slowly is still sending).
inline constexpr std::uint32_t TransferIdleTimeoutMs = 5000;
// The block queue is polled at this interval while it is empty; the meter
// gets the same time to answer the start command.
inline constexpr std::uint32_t BlockPollIntervalMs = 100;
// The serial component hands over at most this many bytes at a time.
inline constexpr int MeterInputLen = 128;

// <DataRoot>/Ports: the COM<n> links.
QString ComPortsFolder();

class CHBMeter;

// One transfer's processing thread: sends the start command, parses the
// blocks as they come, posts the download messages and ends the transfer
// after the idle time-out, or once the line is lost and every block that
// came before is parsed.
class TProcThread : public QThread {
public:
    TProcThread(CHBMeter& meter, std::shared_ptr<ITickSource> clock);

    std::uint32_t StartTick = 0;
    std::uint32_t LastTick = 0;
    bool DataStarted = false;
    // Milliseconds from StartTick to the end of the transfer.
    std::uint32_t Elapsed = 0;

protected:
    void run() override;

private:
    // How the transfer ended; 0 when it was asked to stop.
    WPARAM Execute();

    CHBMeter& Meter;
    std::shared_ptr<ITickSource> Clock;
};

// The link to the meter during a download. Lives on the main thread; one
// transfer at a time. Received bytes never pass through the main thread:
// the serial component delivers them on its own thread, where they are
// time-stamped and framed into the block queue for the processing thread.
class CHBMeter : public QObject {
public:
    explicit CHBMeter(QObject* owner = nullptr);
    // Ends a running transfer first (joins its thread; no WM_TRANSFERDONE).
    ~CHBMeter() override;

    // Main thread. Port 0 (or above 255) keeps the previous port; a new port
    // takes effect at the next transfer.
    void SetCommParams(int port, std::uint32_t baudRate, TParity parity, TByteSize byteSize,
                       TStopBits stopBits);
    // Main thread. true starts a transfer unless one runs; false does
    // nothing. Raises an Exception ("Cannot open COM5: ...") when the port
    // cannot be opened, and then nothing has started.
    void StartReading(bool start);
    // Main thread: whether a transfer's thread is still alive.
    bool IsThreadRunning() const;

    // Processing thread.
    void SendCommand(const QByteArray& command);
    void ClosePort();
    // Empties the block queue and the receive buffer. The parsed records
    // stay: a window still busy when the transfer ends takes them from the
    // record queue when it comes back (the next transfer's start empties it).
    void ResetBuffers();
    // Logs, parses and queues one block. A log that cannot be written does
    // not cost the block: it is parsed and queued all the same, and the
    // first reason of the transfer is kept for LogFailure.
    void ParseBlock(const QByteArray& block);
    // Why the transfer log could not be written during the current
    // transfer; empty while it could. Any thread.
    QString LogFailure() const;

    // The serial component's thread: one delivery of received bytes, which
    // arrived at `tick`.
    void CommReceiveData(std::uint32_t tick, const char* buffer, std::uint16_t bufferLength);

    // Before StartReading; tests use it to run the idle time-out at once.
    void SetTickSource(std::shared_ptr<ITickSource> clock);

    // Bytes received that are not yet part of a queued block.
    QByteArray RecvBufferBytes() const;
    // Whether those bytes belong to a frame that began and has not ended.
    bool HoldsUnfinishedFrame() const;

    std::atomic<bool> Busy{false};
    TComm* const Comm;
    const std::unique_ptr<TBufQuery> BufQuery;
    std::atomic<std::int32_t> RecordCount{0};
    // The window that receives the download messages.
    std::atomic<QObject*> NotifyHandle{nullptr};
    const std::unique_ptr<TMeterRecordQuery> RecordQuery;

private:
    friend class TProcThread;
    void NoteLogFailure(const QString& reason);
    // Attaches the delivery handler, time-stamping with `clock`.
    void ListenWith(std::shared_ptr<ITickSource> clock);

    TReceiveBuffer RecvBuffer;
    std::unique_ptr<TProcThread> ProcThread;
    std::shared_ptr<ITickSource> Clock;
    // Captured on the main thread; the processing thread only reads it.
    QString LogFileName;
    std::atomic<bool> Destroying{false};
    mutable QMutex LogFailureLock;
    QString FirstLogFailure;
    // Tick count of the last delivery of received bytes (or of the start),
    // taken on the serial component's thread as the bytes arrive.
    std::atomic<std::uint32_t> LastByteTick{0};
};
