/*
 * Builds JSON text in a buffer and passes it to a sink in blocks of about 256 KiB. The writing
 * methods call Reserve, which flushes when the next piece would overfill the block. The caller
 * must end with Flush, as no destructor sends the remainder. One sink failure is remembered, and
 * later output is dropped.
 */
#include "JsonOut.h"

#include <charconv>
#include <cmath>

namespace {

constexpr qsizetype BlockBytes = 256 * 1024;

} // namespace

TJsonOut::TJsonOut(TSink sink) : Sink(std::move(sink)) {
    Buffer.reserve(BlockBytes + 1024);
}

// The block size is no hard limit: with 100 bytes waiting, a text of 300,000 flushes the 100 and
// is then buffered whole.
void TJsonOut::Reserve(qsizetype n) {
    if (Buffer.size() + n > BlockBytes)
        Flush();
}

bool TJsonOut::Flush() {
    if (Ok && !Buffer.isEmpty())
        Ok = Sink(Buffer.constData(), Buffer.size());
    // Cleared after a failure too, so unsent output does not pile up.
    Buffer.clear();
    return Ok;
}

TJsonOut& TJsonOut::Raw(const char* text) {
    const qsizetype n = static_cast<qsizetype>(std::char_traits<char>::length(text));
    Reserve(n);
    Buffer.append(text, n);
    return *this;
}

TJsonOut& TJsonOut::String(const char* latin1) {
    return String(QString::fromLatin1(latin1));
}

TJsonOut& TJsonOut::Raw(QByteArrayView bytes) {
    Reserve(bytes.size());
    Buffer.append(bytes);
    return *this;
}

TJsonOut& TJsonOut::String(QStringView text) {
    return Utf8String(text.toUtf8());
}

TJsonOut& TJsonOut::Utf8String(QByteArrayView utf8) {
    // Worst case: each byte becomes a six-byte escape, plus two quotes.
    Reserve(utf8.size() * 6 + 2);
    Buffer.append('"');
    static const char hex[] = "0123456789abcdef";
    // Runs of bytes that need no escape go in whole.
    const char* run = utf8.data();
    const char* const end = utf8.data() + utf8.size();
    for (const char* at = run; at != end; ++at) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters.
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        Buffer.append(run, at - run);
        run = at + 1;
        switch (c) {
        case '"':
            Buffer.append("\\\"", 2);
            break;
        case '\\':
            Buffer.append("\\\\", 2);
            break;
        case '\n':
            Buffer.append("\\n", 2);
            break;
        case '\r':
            Buffer.append("\\r", 2);
            break;
        case '\t':
            Buffer.append("\\t", 2);
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            Buffer.append(escape, 6);
        }
        }
    }
    Buffer.append(run, end - run);
    Buffer.append('"');
    return *this;
}

// The name is written unescaped, so it must hold nothing JSON would escape.
TJsonOut& TJsonOut::Key(const char* name) {
    Reserve(static_cast<qsizetype>(std::char_traits<char>::length(name)) + 3);
    Buffer.append('"');
    Buffer.append(name);
    Buffer.append("\":", 2);
    return *this;
}

// Because of the trailing comma, another member has to follow.
TJsonOut& TJsonOut::Member(const char* name, QStringView text) {
    Key(name);
    String(text);
    Buffer.append(',');
    return *this;
}

TJsonOut& TJsonOut::Utf8Member(const char* name, QByteArrayView utf8) {
    Key(name);
    Utf8String(utf8);
    Buffer.append(',');
    return *this;
}

namespace {

// ShortestDecimal's characters into `digits` (64 bytes); their count.
qsizetype ShortestDecimalChars(double value, char* digits) {
    if (!std::isfinite(value)) {
        digits[0] = '0';
        return 1;
    }
    // Fixed notation where it stays short, so no reader meets "2e+02".
    const double magnitude = std::fabs(value);
    // Zero misses the fixed range but still gives "0"; from 1e15 up an exponent can appear.
    const auto [end, error] =
        std::to_chars(digits, digits + 64, value,
                      magnitude < 1e15 && magnitude >= 1e-6 ? std::chars_format::fixed
                                                            : std::chars_format::general);
    if (error != std::errc()) {
        digits[0] = '0';
        return 1;
    }
    return end - digits;
}

} // namespace

TJsonOut& TJsonOut::Number(double value) {
    Reserve(64);
    char digits[64];
    Buffer.append(digits, ShortestDecimalChars(value, digits));
    return *this;
}

QByteArray ShortestDecimal(double value) {
    char digits[64];
    return QByteArray(digits, ShortestDecimalChars(value, digits));
}

QString FhirString(QStringView text) {
    QString clean = text.trimmed().toString();
    for (QChar& c : clean) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\t' || u == u'\r' || u == u'\n')
            continue;
        if (c.isSpace() || u == 0xFEFF || u == 0x180E)
            c = u' ';
    }
    // Trimmed again because U+FEFF and U+180E survive the first trim and have become spaces since:
    // U+FEFF before "Ann" ends as "Ann".
    return clean.trimmed();
}
