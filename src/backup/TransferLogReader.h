#pragma once

#include "ImportRecord.h"

#include <QByteArray>
#include <QString>
#include <vector>

// What the transfer log gives back: the meter's records, framed and parsed
// exactly as a download frames and parses the bytes it receives.
struct TLogReading {
    std::vector<TImportRecord> Records;
    // Blocks that hold no record (frame bytes alone do not count), and
    // lines of the log that are no part of a dump: garbled, cut short or
    // written by something else.
    int Unreadable = 0;
};

// Takes the meter's bytes back out of the hex dumps of a transfer log (the
// hex codes are what counts; each character line is checked against them),
// passes over the "Received:" entries written after blocks that held no
// record, and hands the bytes to the receive framing and the record parser.
// Never fails: what it cannot read is counted.
TLogReading ReadTransferLog(const char* text, qsizetype size);
inline TLogReading ReadTransferLog(const QByteArray& text) {
    return ReadTransferLog(text.constData(), text.size());
}

// The same over a file, mapped rather than read into memory. Raises the
// reason, translated, when it is no regular file (a folder, a FIFO) or
// cannot be read.
TLogReading ReadTransferLogFile(const QString& path);
