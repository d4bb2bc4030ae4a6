// The transfer log read back. The input is taken twice: as a log of any
// content, which must be read without a crash; and as the meter's bytes,
// logged block by block the way a download logs them, which must give back
// exactly the records the download parsed. The log keeps the blocks, not
// the line ends the framing dropped between frames, so the check holds
// where the logged bytes frame into the same blocks again (line noise can
// make a frame end cut otherwise, as deliveries cut differently can).

#include "MeterRecord.h"
#include "ReceiveFraming.h"
#include "TransferLogReader.h"
#include "UnitLog.h"

#include <cstdlib>

namespace {

constexpr char FrameStartLine[] = "\x02\r\n";

void Check(bool condition) {
    if (!condition)
        std::abort();
}

QByteArray Line(const QByteArray& date, const QByteArray& time, const QByteArray& type,
                const QByteArray& sn, const QByteArray& cholesterol, const QByteArray& control) {
    return date + '|' + time + '|' + type + '|' + sn + '|' + cholesterol + '|' + control;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const TLogReading any = ReadTransferLog(input);
    Check(any.Unreadable >= 0);

    TReceiveBuffer framing;
    QByteArray log;
    QByteArray logged;
    QList<QByteArray> expected;
    const QList<QByteArray> blocks = framing.Append(input);
    for (const QByteArray& block : blocks) {
        logged += block;
        log += HexDump(block);
        const std::optional<TMeterRecord> record = ParseMeterRecord(block);
        if (!record) {
            QByteArray text = block;
            if (text.startsWith(FrameStartLine))
                text.remove(0, sizeof(FrameStartLine) - 1);
            log += "2026-12-16 09:15:02:123 Received:" + text + "\r\n";
            continue;
        }
        expected << Line(record->DateStr, record->TimeStr, record->MeterTypeLine, record->SNLine,
                         record->CholesterolLine, record->ControlLine);
    }
    const TLogReading reading = ReadTransferLog(log);
    TReceiveBuffer again;
    if (again.Append(logged) != blocks)
        return 0;
    QList<QByteArray> read;
    for (const TImportRecord& r : reading.Records)
        read << Line(r.DateStr, r.TimeStr, r.MeterTypeLine, r.SNLine, r.CholesterolLine,
                     r.ControlLine);
    Check(read == expected);
    return 0;
}
