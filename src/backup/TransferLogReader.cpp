#include "TransferLogReader.h"

#include "DatabaseCopy.h"
#include "Exception.h"
#include "MeterRecord.h"
#include "ReceiveFraming.h"
#include "Translation.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char ReceivedLabel[] = "Received:";
constexpr char FrameStartLine[] = "\x02\r\n";
// "YYYY-MM-DD hh:mm:ss:zzz"
constexpr char StampPattern[] = "9999-99-99 99:99:99:999";
constexpr qsizetype StampLength = sizeof(StampPattern) - 1;
constexpr qsizetype EntryHeadLength = StampLength + 1 + sizeof(ReceivedLabel) - 1;
// A "Received:" entry repeats a block, and no block is longer than the
// framing keeps; the decoded bytes are kept that far back to match it.
constexpr qsizetype TailKeep = 2 * TReceiveBuffer::MaxPendingBytes;
// Decoded bytes go to the framing in pieces of about this size.
constexpr qsizetype RunPiece = 64 * 1024;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Bytes that only make up frames: a block of these alone held nothing.
bool OnlyFrameBytes(const QByteArray& block) {
    for (const char c : block)
        if (c != TReceiveBuffer::STX && c != TReceiveBuffer::ETX && c != CR && c != LF && c != ' ')
            return false;
    return true;
}

class TLogParser {
public:
    TLogParser(const char* text, qsizetype size) : B(text), N(size) {}

    TLogReading Run() {
        while (P < N) {
            if (TokenAt(P))
                Token();
            else if (EntryAt(P))
                Entry();
            else if (!CharLineAt(P))
                Garbled();
        }
        FlushRun();
        Discontinuity();
        return std::move(Out);
    }

private:
    bool TokenAt(qsizetype at) const {
        return at + 3 <= N && IsHexDigit(B[at]) && IsHexDigit(B[at + 1]) && B[at + 2] == ' ';
    }

    bool EntryAt(qsizetype at) const {
        if (at + EntryHeadLength > N)
            return false;
        for (qsizetype i = 0; i < StampLength; ++i) {
            const char c = B[at + i];
            if (StampPattern[i] == '9' ? (c < '0' || c > '9') : c != StampPattern[i])
                return false;
        }
        return B[at + StampLength] == ' ' &&
               std::memcmp(B + at + StampLength + 1, ReceivedLabel, sizeof(ReceivedLabel) - 1) == 0;
    }

    // What may follow an entry or a line: another dump, another entry or
    // the end of the log.
    bool BoundaryAt(qsizetype at) const { return at >= N || TokenAt(at) || EntryAt(at); }

    void Decoded(char byte) {
        Pending.append(byte);
        Tail.append(byte);
        ++SinceEntry;
        if (Tail.size() > 2 * TailKeep) {
            Tail.remove(0, Tail.size() - TailKeep);
            SinceEntry = std::min(SinceEntry, Tail.size());
        }
        if (Pending.size() >= RunPiece)
            FlushRun();
    }

    void Token() {
        const char byte = static_cast<char>(HexValue(B[P]) * 16 + HexValue(B[P + 1]));
        P += 3;
        const bool lineEnd = byte == LF && LastWasCR;
        LastWasCR = byte == CR;
        Decoded(byte);
        // After a line's CR LF the dump has the line in characters.
        if (lineEnd && P + 3 <= N && B[P] == CR && B[P + 1] == LF && B[P + 2] == ' ') {
            P += 2;
            qsizetype end = 0;
            QByteArray chars;
            if (!ReadCharLine(P, end, chars) || !LineMatches(chars)) {
                ++Out.Unreadable;
                SkipLine();
                return;
            }
            P = end;
            LineStart = end;
            LastWasCR = false;
        }
    }

    // " c  c  c  \r\n" from `at` (which holds the space): false when it is
    // not one. A character may itself be a CR or an LF; the line ends at
    // the first CR LF where a character would stand.
    bool ReadCharLine(qsizetype at, qsizetype& end, QByteArray& chars) const {
        if (at >= N || B[at] != ' ')
            return false;
        qsizetype q = at + 1;
        for (;;) {
            if (q + 2 <= N && B[q] == CR && B[q + 1] == LF) {
                end = q + 2;
                return true;
            }
            if (q + 3 > N || B[q + 1] != ' ' || B[q + 2] != ' ')
                return false;
            chars.append(B[q]);
            q += 3;
        }
    }

    // The characters are the line just decoded, without its CR LF.
    bool LineMatches(const QByteArray& chars) const {
        const qsizetype before = Tail.size() - 2;
        return chars.size() <= before &&
               std::memcmp(Tail.constData() + before - chars.size(), chars.constData(),
                           static_cast<size_t>(chars.size())) == 0;
    }

    // A character line whose hex codes were lost holds nothing to take
    // back; it is passed over without being counted twice.
    bool CharLineAt(qsizetype at) {
        if (at != LineStart)
            return false;
        qsizetype end = 0;
        QByteArray chars;
        if (!ReadCharLine(at, end, chars) || !BoundaryAt(end))
            return false;
        P = end;
        LineStart = end;
        return true;
    }

    // The entry repeats the block's text after its STX CR LF, which may
    // hold CR LF itself: it ends at the CR LF after which the log goes on
    // and before which stands the end of what was decoded.
    void Entry() {
        FlushRun();
        const qsizetype text = P + EntryHeadLength;
        qsizetype fallback = -1;
        for (qsizetype e = IndexOfLineEnd(text); e >= 0; e = IndexOfLineEnd(e + 1)) {
            if (e - text > TailKeep)
                break;
            if (!BoundaryAt(e + 2))
                continue;
            const qsizetype length = e - text;
            if (length <= Tail.size() && BeginsABlock(Tail.size() - length) &&
                std::memcmp(Tail.constData() + Tail.size() - length, B + text,
                            static_cast<size_t>(length)) == 0) {
                EndEntry(e + 2);
                return;
            }
            if (fallback < 0)
                fallback = e + 2;
        }
        // The dump before it was lost: the entry still ends where the log
        // goes on.
        if (fallback >= 0) {
            EndEntry(fallback);
            return;
        }
        Garbled();
    }

    // Whether a block's text can begin at `at` in Tail: where the bytes
    // since the last entry begin, or after the end of a frame before it
    // (ETX CR LF, the next frame's STX, an empty frame's ETX), or after
    // either of those and the STX CR LF an entry leaves out.
    bool BeginsABlock(qsizetype at) const {
        const qsizetype first = Tail.size() - SinceEntry;
        if (at < first)
            return false;
        if (at >= first + 3 && Tail.mid(at - 3, 3) == QByteArray(FrameStartLine))
            at -= 3;
        if (at == first)
            return true;
        const char before = Tail[at - 1];
        return before == LF || before == TReceiveBuffer::STX || before == TReceiveBuffer::ETX;
    }

    void EndEntry(qsizetype next) {
        SinceEntry = 0;
        P = next;
        LineStart = next;
        LastWasCR = false;
    }

    qsizetype IndexOfLineEnd(qsizetype from) const {
        for (qsizetype i = from; i + 1 < N; ++i) {
            const void* cr = std::memchr(B + i, CR, static_cast<size_t>(N - 1 - i));
            if (!cr)
                return -1;
            i = static_cast<const char*>(cr) - B;
            if (B[i + 1] == LF)
                return i;
        }
        return -1;
    }

    void SkipLine() {
        const void* lf = std::memchr(B + P, LF, static_cast<size_t>(N - P));
        P = lf ? static_cast<const char*>(lf) - B + 1 : N;
        LineStart = P;
    }

    // Bytes were lost here: what the framing holds cannot be joined to
    // what follows.
    void Garbled() {
        ++Out.Unreadable;
        SkipLine();
        FlushRun();
        Discontinuity();
    }

    void Discontinuity() {
        if (!OnlyFrameBytes(Framing.Bytes()))
            ++Out.Unreadable;
        Framing.Clear();
        Tail.clear();
        SinceEntry = 0;
        LastWasCR = false;
    }

    void FlushRun() {
        if (Pending.isEmpty())
            return;
        for (const QByteArray& block : Framing.Append(Pending)) {
            std::optional<TMeterRecord> record = ParseMeterRecord(block);
            if (!record) {
                if (!OnlyFrameBytes(block))
                    ++Out.Unreadable;
                continue;
            }
            Out.Records.push_back(TImportRecord{record->DateStr, record->TimeStr,
                                                record->MeterTypeLine, record->SNLine,
                                                record->CholesterolLine, record->ControlLine});
        }
        Pending.clear();
    }

    const char* B;
    qsizetype N;
    qsizetype P = 0;
    qsizetype LineStart = 0;
    bool LastWasCR = false;
    TReceiveBuffer Framing;
    QByteArray Pending;
    QByteArray Tail;
    // Decoded bytes since the last entry (or loss), at the end of Tail.
    qsizetype SinceEntry = 0;
    TLogReading Out;
};

struct TMapping {
    void* Data = MAP_FAILED;
    size_t Size = 0;
    ~TMapping() {
        if (Data != MAP_FAILED)
            ::munmap(Data, Size);
    }
};

} // namespace

TLogReading ReadTransferLog(const char* text, qsizetype size) {
    return TLogParser(text, size).Run();
}

TLogReading ReadTransferLogFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a FIFO put in the log's place is refused
    // rather than waited on.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw Exception(
            TranslateText(QStringLiteral("Cannot read %1: %2")).arg(path, SystemReason(errno)));
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Exception(TranslateText(QStringLiteral("%1 is not a regular file")).arg(path));
    }
    if (info.st_size == 0) {
        ::close(fd);
        return {};
    }
    TMapping map;
    map.Size = static_cast<size_t>(info.st_size);
    map.Data = ::mmap(nullptr, map.Size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int error = errno;
    ::close(fd);
    if (map.Data == MAP_FAILED)
        throw Exception(
            TranslateText(QStringLiteral("Cannot read %1: %2")).arg(path, SystemReason(error)));
    ::madvise(map.Data, map.Size, MADV_SEQUENTIAL);
    return ReadTransferLog(static_cast<const char*>(map.Data), static_cast<qsizetype>(map.Size));
}
