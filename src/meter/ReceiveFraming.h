#pragma once

#include <QByteArray>
#include <QList>

// The receive buffer and its framing: received bytes go in, complete
// frames (STX CR LF ... ETX CR LF) come out as blocks.
class TReceiveBuffer {
public:
    // Frame bytes.
    static constexpr char STX = 0x02;
    static constexpr char ETX = 0x03;
    static constexpr char CR = 0x0D;
    static constexpr char LF = 0x0A;
    // Longer than any meter record by far; bytes that grow past it without a
    // frame end are line noise, and the oldest of them are dropped.
    static constexpr qsizetype MaxPendingBytes = 64 * 1024;

    // Appends one delivery and returns every block it completes, in order.
    //
    // Leading CR LF pairs are dropped. A block ends at an ETX CR LF and
    // takes the byte after it when that is the next frame's STX; when an
    // empty frame (STX CR LF ETX CR LF) follows directly, the block takes
    // its STX CR LF ETX instead. Bytes in front of a frame's STX CR LF
    // followed by a "Time:" line become a block of their own, so noise on
    // the line never spoils a record; an STX line without one stays in
    // its frame.
    QList<QByteArray> Append(const char* data, qsizetype length);
    QList<QByteArray> Append(const QByteArray& data) {
        return Append(data.constData(), data.size());
    }

    void Clear();
    const QByteArray& Bytes() const { return Buffer; }
    // A frame began and has not ended: its STX is among the pending bytes,
    // or it went with the last block and nothing has ended the frame since.
    // Line noise alone is no frame.
    bool HoldsUnfinishedFrame() const;

private:
    void DropLeadingLineEnds();
    static void AppendBlock(QList<QByteArray>& blocks, const QByteArray& block);

    QByteArray Buffer;
    // No ETX CR LF begins before this offset.
    qsizetype Scanned = 0;
    // The last block took the next frame's STX.
    bool NextFrameBegun = false;
};
