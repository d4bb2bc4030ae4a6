/*
 * Turns a received block into a record of whole lines and queues such records between threads.
 * ParseMeterRecord cuts the block with SplitString, takes the time and the meter type by position
 * and sorts the later lines by FindLineKey. The queue is a chain owned from its head; Push and Pop
 * relink it under the meter unit's lock and do their copying, moving and freeing of texts outside
 * it.
 */
#include "MeterRecord.h"

#include "MeterLock.h"

#include <QMutexLocker>
#include <array>

namespace {

constexpr char FrameStartLine[] = "\x02\r\n";
constexpr char FrameStartByte = '\x02';
constexpr char LineEnd[] = "\r\n";
constexpr char Blank = ' ';
constexpr qsizetype ShortestUsefulLine = 2;

// The order must match TLineKey, because FindLineKey returns the index plus one: "SN:" at index 1
// gives 2, LineKeySN.
const std::array<QByteArray, 4> LineKeys = {
    QByteArray("Meter Type:"),
    QByteArray("SN:"),
    QByteArray("Cholesterol:"),
    QByteArray("Control:"),
};

} // namespace

TMeterRecordQuery::~TMeterRecordQuery() {
    Clear();
}

void TMeterRecordQuery::Push(const QByteArray& dateStr, const QByteArray& timeStr,
                             const QByteArray& meterTypeLine, const QByteArray& snLine,
                             const QByteArray& cholesterolLine, const QByteArray& controlLine) {
    auto record = std::make_unique<TMeterRecord>();
    record->DateStr = dateStr;
    record->TimeStr = timeStr;
    record->MeterTypeLine = meterTypeLine;
    record->SNLine = snLine;
    record->CholesterolLine = cholesterolLine;
    record->ControlLine = controlLine;
    QMutexLocker hold(&MeterUnitLock());
    // Taken before the move below, which leaves record null.
    TMeterRecord* added = record.get();
    if (Tail)
        Tail->Next = std::move(record);
    else
        Head = std::move(record);
    Tail = added;
    ++Size;
}

bool TMeterRecordQuery::Pop(QByteArray& dateStr, QByteArray& timeStr, QByteArray& meterTypeLine,
                            QByteArray& snLine, QByteArray& cholesterolLine,
                            QByteArray& controlLine) {
    std::unique_ptr<TMeterRecord> record;
    {
        QMutexLocker hold(&MeterUnitLock());
        if (!Head)
            return false;
        record = std::move(Head);
        // Detaches the rest of the chain first; otherwise it would be destroyed with the popped
        // record.
        Head = std::move(record->Next);
        if (!Head)
            Tail = nullptr;
        --Size;
    }
    dateStr = std::move(record->DateStr);
    timeStr = std::move(record->TimeStr);
    meterTypeLine = std::move(record->MeterTypeLine);
    snLine = std::move(record->SNLine);
    cholesterolLine = std::move(record->CholesterolLine);
    controlLine = std::move(record->ControlLine);
    return true;
}

void TMeterRecordQuery::Clear() {
    std::unique_ptr<TMeterRecord> records;
    {
        QMutexLocker hold(&MeterUnitLock());
        records = std::move(Head);
        Tail = nullptr;
        Size = 0;
    }
    // Released one by one: a long chain must not unwind recursively.
    while (records)
        records = std::move(records->Next);
}

std::int32_t TMeterRecordQuery::Count() const {
    QMutexLocker hold(&MeterUnitLock());
    return Size;
}

// With CR LF as separator, "a\r\n\r\nb\r\n" gives "a", "" and "b". An empty separator gives the
// whole text as one piece; searching for it would match at every position without advancing.
QList<QByteArray> SplitString(const QByteArray& text, const QByteArray& separator) {
    QList<QByteArray> pieces;
    if (text.isEmpty())
        return pieces;
    qsizetype from = 0;
    if (!separator.isEmpty()) {
        for (qsizetype at = text.indexOf(separator, from); at >= 0;
             at = text.indexOf(separator, from)) {
            pieces.append(text.mid(from, at - from));
            from = at + separator.size();
        }
    }
    if (from < text.size())
        pieces.append(text.mid(from));
    return pieces;
}

int FindLineKey(const QByteArray& line) {
    for (std::size_t k = 0; k < LineKeys.size(); ++k) {
        const qsizetype at = line.indexOf(LineKeys[k]);
        // Index 1 allows for one extra byte before the label, such as an STX; a label further in
        // does not count, so a value that happens to contain "SN:" is not taken for a serial line.
        if (at == 0 || at == 1)
            return static_cast<int>(k) + 1;
    }
    return LineKeyNone;
}

std::optional<TMeterRecord> ParseMeterRecord(const QByteArray& block) {
    QByteArray text = block;
    if (text.startsWith(FrameStartLine))
        text.remove(0, sizeof(FrameStartLine) - 1);
    QList<QByteArray> lines = SplitString(text, LineEnd);
    // A line of only STX inside the frame carries nothing.
    lines.removeIf(
        [](const QByteArray& line) { return line.size() == 1 && line[0] == FrameStartByte; });
    // Counted after the lone STX lines are gone, so they cannot make up the three. Passing this
    // check is also what guarantees that lines[0] and lines[1] exist below.
    if (lines.size() < 3 || !text.contains(TimeLabel))
        return std::nullopt;

    TMeterRecord record;
    const QByteArray time = ValueAfter(lines[0], TimeLabel);
    const qsizetype space = time.indexOf(Blank);
    // Cut at the first blank: a value "D T" gives date "D" and time "T". Without a blank both stay
    // empty, and the record is still returned.
    if (space >= 0) {
        record.DateStr = time.left(space);
        record.TimeStr = time.mid(space + 1);
    }
    // Taken by position alone, without testing its label.
    record.MeterTypeLine = lines[1];
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (TrimBlanks(line).size() < ShortestUsefulLine)
            continue;
        // The order of the labelled lines does not matter, and when a label repeats the last line
        // wins. A further "Meter Type:" line lands in the default case and is ignored, like an
        // unknown one.
        switch (FindLineKey(line)) {
        case LineKeySN:
            record.SNLine = line;
            break;
        case LineKeyCholesterol:
            record.CholesterolLine = line;
            break;
        case LineKeyControl:
            record.ControlLine = line;
            break;
        default:
            break;
        }
    }
    return record;
}
