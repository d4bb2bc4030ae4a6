#pragma once

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>

// The raw transfer log: every block the meter sends, as a hex dump, so a
// transfer can be examined byte by byte afterwards.
inline constexpr char RawLogFileName[] = "TELVORaw.txt";

// <DataRoot>/Data/TELVORaw.txt
QString RawLogFilePath();

// Serialises every write of every Tlog in the process.
QMutex& LogUnitLock();

// The dump of a text: each byte as two upper-case hex digits and a space;
// after each CR LF a line of the text line's bytes, each under the second
// digit of its code.
QByteArray HexDump(const QByteArray& text);

// Opens the file for appending (creates it when missing) and closes it when
// released. Failures raise an Exception with the file system's reason.
class Tlog {
public:
    explicit Tlog(const QString& fileName);
    ~Tlog();
    Tlog(const Tlog&) = delete;
    Tlog& operator=(const Tlog&) = delete;

    // Time stamp, one space, the text, CR LF.
    void WriteLine(const QByteArray& text);
    // The text (or its dump), no line end added; flushed to the file.
    void WriteRaw(const QByteArray& text, bool dump);

    const QString FileName;

private:
    void Write(const QByteArray& bytes);
    QFile LogFile;
};

// "YYYY-MM-DD hh:mm:ss:zzz", local time.
QByteArray LogTimeStamp();
