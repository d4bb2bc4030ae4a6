#include "ReceiveFraming.h"

#include "MeterRecord.h"

namespace {

constexpr char FrameEnd[] = "\x03\r\n";
constexpr char FrameStart[] = "\x02\r\n";
constexpr char EmptyFrame[] = "\x02\r\n\x03\r\n";
constexpr qsizetype FrameEndLength = sizeof(FrameEnd) - 1;
constexpr qsizetype EmptyFrameLength = sizeof(EmptyFrame) - 1;
// Of an empty frame that follows a block, its STX CR LF ETX go with it.
constexpr qsizetype EmptyFrameHeadLength = 4;

} // namespace

void TReceiveBuffer::Clear() {
    Buffer.clear();
    Scanned = 0;
    NextFrameBegun = false;
}

bool TReceiveBuffer::HoldsUnfinishedFrame() const {
    return NextFrameBegun || Buffer.contains(STX);
}

void TReceiveBuffer::DropLeadingLineEnds() {
    qsizetype drop = 0;
    while (Buffer.size() - drop >= 2 && Buffer[drop] == CR && Buffer[drop + 1] == LF)
        drop += 2;
    if (drop > 0) {
        Buffer.remove(0, drop);
        Scanned = std::max<qsizetype>(0, Scanned - drop);
    }
}

// A frame start inside the block begins a record of its own only when a
// "Time:" line follows it; otherwise it is a stray STX line inside the frame,
// which the parser ignores, and cutting there would lose the record.
void TReceiveBuffer::AppendBlock(QList<QByteArray>& blocks, const QByteArray& block) {
    const qsizetype end = block.indexOf(FrameEnd);
    for (qsizetype start = block.indexOf(FrameStart, 1); start > 0 && start < end;
         start = block.indexOf(FrameStart, start + 1)) {
        const qsizetype time = block.indexOf(TimeLabel, start);
        if (time >= 0 && time < end) {
            blocks.append(block.left(start));
            blocks.append(block.mid(start));
            return;
        }
    }
    blocks.append(block);
}

QList<QByteArray> TReceiveBuffer::Append(const char* data, qsizetype length) {
    Buffer.append(data, length);
    QList<QByteArray> blocks;
    for (;;) {
        DropLeadingLineEnds();
        const qsizetype etx = Buffer.indexOf(FrameEnd, Scanned);
        if (etx < 0) {
            Scanned = std::max<qsizetype>(0, Buffer.size() - (FrameEndLength - 1));
            break;
        }
        qsizetype end = etx + FrameEndLength;
        // The byte after the frame end goes with the block only when it is
        // the next frame's STX: a frame that came without one keeps its
        // first byte.
        NextFrameBegun = false;
        if (Buffer.mid(end, EmptyFrameLength) == EmptyFrame) {
            end += EmptyFrameHeadLength;
        } else if (end < Buffer.size() && Buffer[end] == STX) {
            ++end;
            NextFrameBegun = true;
        }
        AppendBlock(blocks, Buffer.left(end));
        Buffer.remove(0, end);
        Scanned = 0;
    }
    if (Buffer.size() > MaxPendingBytes) {
        Buffer.remove(0, Buffer.size() - (FrameEndLength - 1));
        Scanned = 0;
    }
    return blocks;
}
