#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <vector>

class QIODevice;

// The records of a CSV file as bytes, read a block at a time: a file of any
// size and a record of any length go through a bounded amount of memory.
// Fields may be quoted ("" stands for a quote inside them, line breaks
// inside quotes belong to the field); a quote inside an unquoted field is
// an ordinary character. CR LF, LF and a lone CR all end a record. A
// leading UTF-8 byte-order mark is skipped; blank lines are no records.
class TCsvRecords {
public:
    // A record past this many bytes, or with more fields than this, is cut
    // there and marked TooLong; reading goes on after its end.
    static constexpr qsizetype MaxRecordBytes = 64 * 1024;
    static constexpr int MaxFields = 64;

    struct TRecord {
        std::vector<QByteArray> Fields;
        qint64 Line = 0; // the line it starts on, from 1
        bool TooLong = false;
        bool UnclosedQuote = false; // the file ended inside a quoted field
        bool HasNul = false;        // NUL bytes, left out of the fields
    };

    explicit TCsvRecords(QIODevice& in);

    // "," or ";", whichever the first line holds more of outside quotes (a
    // spreadsheet in a comma-decimal locale saves ";"). Call before Next.
    char DetectSeparator();
    void SetSeparator(char separator) { Separator = separator; }
    char SeparatorInUse() const { return Separator; }

    // The next record; false at the end of the input.
    bool Next(TRecord& record);
    // False when reading the input failed (not at its normal end).
    bool ReadFailed() const { return Failed; }
    // A digest of every byte read so far: tells whether a file changed
    // between two readings.
    QByteArray Digest() const { return Hash.result(); }

private:
    bool Fill();
    QIODevice& In;
    QByteArray Block;
    qsizetype Pos = 0;
    qint64 LineNumber = 1;
    char Separator = ',';
    bool Started = false;
    bool AtEnd = false;
    bool Failed = false;
    bool SkipLineFeed = false; // a CR ended the last record: an LF right after belongs to it
    QCryptographicHash Hash{QCryptographicHash::Sha256};
};
