#pragma once

#include "BlankText.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <memory>
#include <optional>

// One result as the meter sent it: whole lines, untouched; taking values out
// of them is the import's work.
struct TMeterRecord {
    QByteArray DateStr;
    QByteArray TimeStr;
    QByteArray MeterTypeLine;
    QByteArray SNLine;
    QByteArray CholesterolLine;
    QByteArray ControlLine;
    std::unique_ptr<TMeterRecord> Next;
};

// First in, first out; owns its records. Every operation holds the meter
// unit's lock for its one step, so the download thread pushes while the
// main thread pops.
class TMeterRecordQuery {
public:
    TMeterRecordQuery() = default;
    ~TMeterRecordQuery();
    TMeterRecordQuery(const TMeterRecordQuery&) = delete;
    TMeterRecordQuery& operator=(const TMeterRecordQuery&) = delete;

    void Push(const QByteArray& dateStr, const QByteArray& timeStr, const QByteArray& meterTypeLine,
              const QByteArray& snLine, const QByteArray& cholesterolLine,
              const QByteArray& controlLine);
    // False on an empty queue, the out texts untouched.
    bool Pop(QByteArray& dateStr, QByteArray& timeStr, QByteArray& meterTypeLine,
             QByteArray& snLine, QByteArray& cholesterolLine, QByteArray& controlLine);
    void Clear();
    std::int32_t Count() const;

private:
    std::unique_ptr<TMeterRecord> Head;
    TMeterRecord* Tail = nullptr;
    std::int32_t Size = 0;
};

// The line labels of a record's later lines, in the order they are tried.
enum TLineKey : int {
    LineKeyNone = -1,
    LineKeyMeterType = 1,
    LineKeySN = 2,
    LineKeyCholesterol = 3,
    LineKeyControl = 4,
};

inline constexpr char TimeLabel[] = "Time:";

// Pieces between separators, empty ones included; the rest after the last
// separator only when it is not empty. An empty text gives no pieces.
QList<QByteArray> SplitString(const QByteArray& text, const QByteArray& separator);
// The first line key that begins at the line's first or second byte.
int FindLineKey(const QByteArray& line);

// The record a block holds; none when it has fewer than three lines or no
// "Time:" anywhere.
std::optional<TMeterRecord> ParseMeterRecord(const QByteArray& block);
