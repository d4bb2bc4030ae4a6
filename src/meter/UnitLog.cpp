#include "UnitLog.h"

#include "Exception.h"
#include "OwnerFile.h"
#include "Settings.h"

#include <QDateTime>
#include <QMutexLocker>
#include <unistd.h>

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr char LineEnd[] = "\r\n";
constexpr qsizetype DumpBytesPerByte = 3;

// The file is opened from a descriptor, so it does not know its own name:
// the path is passed along for the message.
[[noreturn]] void RaiseFileError(const QFile& file, const QString& path, const char* what) {
    throw Exception(QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, file.errorString()));
}

} // namespace

QString RawLogFilePath() {
    return DataRoot + QStringLiteral("/Data/") + QLatin1String(RawLogFileName);
}

QMutex& LogUnitLock() {
    static QMutex lock;
    return lock;
}

QByteArray HexDump(const QByteArray& text) {
    QByteArray dump;
    dump.reserve(text.size() * DumpBytesPerByte * 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        dump.append(HexDigits[byte >> 4]);
        dump.append(HexDigits[byte & 0x0F]);
        dump.append(' ');
        if (byte == LF && i > 0 && text[i - 1] == CR) {
            dump.append(LineEnd);
            dump.append(' ');
            for (qsizetype j = lineStart; j < i - 1; ++j) {
                dump.append(text[j]);
                dump.append("  ");
            }
            dump.append(LineEnd);
            lineStart = i + 1;
        }
    }
    return dump;
}

QByteArray LogTimeStamp() {
    return QDateTime::currentDateTime()
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"))
        .toLatin1();
}

// The log holds every result in clear text: only its owner may read it, and
// a link or special file put in its place is refused, never written through.
Tlog::Tlog(const QString& fileName) : FileName(fileName), LogFile(fileName) {
    QString reason;
    const int fd = OpenOwnerAppendFile(fileName, reason);
    if (fd < 0)
        throw Exception(QStringLiteral("Cannot open %1: %2").arg(fileName, reason));
    if (!LogFile.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        RaiseFileError(LogFile, FileName, "Cannot open");
    }
}

Tlog::~Tlog() {
    LogFile.close();
}

// Every write is flushed, not only WriteRaw: an error of the file system
// must reach the caller, which cannot learn of one at closing.
void Tlog::Write(const QByteArray& bytes) {
    QMutexLocker hold(&LogUnitLock());
    if (LogFile.write(bytes) != bytes.size() || !LogFile.flush())
        RaiseFileError(LogFile, FileName, "Cannot write to");
}

void Tlog::WriteLine(const QByteArray& text) {
    Write(LogTimeStamp() + ' ' + text + LineEnd);
}

void Tlog::WriteRaw(const QByteArray& text, bool dump) {
    Write(dump ? HexDump(text) : text);
}
