#pragma once

#include <QByteArray>

// What the record import takes from the meter's record queue: the six
// texts of one parsed meter record, bytes exactly as the meter sent them
// (each byte becomes one character, Latin-1, when it becomes column text).
struct TImportRecord {
    QByteArray DateStr;
    QByteArray TimeStr;
    QByteArray MeterTypeLine;
    QByteArray SNLine;
    QByteArray CholesterolLine;
    QByteArray ControlLine;
};

// A queue the import pops: Pop hands over the oldest record's texts and
// returns false, leaving `record` untouched, when the queue is empty. The
// queue does its own locking.
class TRecordSource {
public:
    virtual ~TRecordSource() = default;
    virtual bool Pop(TImportRecord& record) = 0;
};

// Lets the import read a queue whose Pop takes the six texts in record
// order (DateStr, TimeStr, MeterTypeLine, SNLine, CholesterolLine,
// ControlLine) as out arguments, as the meter's record queue does.
template <class Queue> class TRecordQueueSource final : public TRecordSource {
public:
    explicit TRecordQueueSource(Queue& queue) : Q(queue) {}

    bool Pop(TImportRecord& record) override {
        return Q.Pop(record.DateStr, record.TimeStr, record.MeterTypeLine, record.SNLine,
                     record.CholesterolLine, record.ControlLine);
    }

private:
    Queue& Q;
};
