// The transfer log's hex dump: reading the hex digits back (and skipping
// the text line after each CR LF) must give the bytes that were dumped.

#include "UnitLog.h"

#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    std::abort();
}

QByteArray Undump(const QByteArray& dump) {
    QByteArray bytes;
    qsizetype lineStart = 0;
    qsizetype at = 0;
    while (at < dump.size()) {
        Check(at + 3 <= dump.size() && dump[at + 2] == ' ');
        bytes.append(static_cast<char>(HexValue(dump[at]) * 16 + HexValue(dump[at + 1])));
        at += 3;
        const qsizetype n = bytes.size();
        if (n >= 2 && bytes[n - 1] == '\n' && bytes[n - 2] == '\r') {
            // "\r\n ", then each byte of the text line and two blanks, "\r\n".
            Check(dump.mid(at, 3) == "\r\n ");
            at += 3;
            const qsizetype lineLength = n - 2 - lineStart;
            Check(dump.mid(at + lineLength * 3, 2) == "\r\n");
            for (qsizetype i = 0; i < lineLength; ++i)
                Check(dump[at + i * 3] == bytes[lineStart + i]);
            at += lineLength * 3 + 2;
            lineStart = n;
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Check(Undump(HexDump(text)) == text);
    return 0;
}
