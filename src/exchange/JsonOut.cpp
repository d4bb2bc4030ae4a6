#include "JsonOut.h"

#include <charconv>
#include <cmath>

namespace {

constexpr qsizetype BlockBytes = 256 * 1024;

} // namespace

TJsonOut::TJsonOut(TSink sink) : Sink(std::move(sink)) {
    Buffer.reserve(BlockBytes + 1024);
}

void TJsonOut::Reserve(qsizetype n) {
    if (Buffer.size() + n > BlockBytes)
        Flush();
}

bool TJsonOut::Flush() {
    if (Ok && !Buffer.isEmpty())
        Ok = Sink(Buffer.constData(), Buffer.size());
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

TJsonOut& TJsonOut::String(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    Reserve(utf8.size() * 6 + 2);
    Buffer.append('"');
    static const char hex[] = "0123456789abcdef";
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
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
        default:
            if (c < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                Buffer.append(escape, 6);
            } else {
                Buffer.append(byte);
            }
        }
    }
    Buffer.append('"');
    return *this;
}

TJsonOut& TJsonOut::Key(const char* name) {
    Reserve(static_cast<qsizetype>(std::char_traits<char>::length(name)) + 3);
    Buffer.append('"');
    Buffer.append(name);
    Buffer.append("\":", 2);
    return *this;
}

TJsonOut& TJsonOut::Member(const char* name, QStringView text) {
    Key(name);
    String(text);
    Buffer.append(',');
    return *this;
}

TJsonOut& TJsonOut::Number(double value) {
    Reserve(64);
    Buffer.append(ShortestDecimal(value));
    return *this;
}

QByteArray ShortestDecimal(double value) {
    if (!std::isfinite(value))
        return QByteArrayLiteral("0");
    char digits[64];
    // Fixed notation where it stays short, so no reader meets "2e+02".
    const double magnitude = std::fabs(value);
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value,
                      magnitude < 1e15 && magnitude >= 1e-6 ? std::chars_format::fixed
                                                            : std::chars_format::general);
    if (error != std::errc())
        return QByteArrayLiteral("0");
    return QByteArray(digits, end - digits);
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
    return clean.trimmed();
}
