#include "ProfileFile.h"

#include "OwnerFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <optional>

namespace {

// "[name]" -> "name"; anything else -> nullopt.
std::optional<QString> SectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

// "key=value" -> key; lines without "=" are not entries.
std::optional<QString> KeyName(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0)
        return std::nullopt;
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty() || key.startsWith(u';'))
        return std::nullopt;
    return key;
}

QString ValueOf(const QString& line) {
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
    // The profile functions strip one pair of enclosing quotes.
    if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                              (value.startsWith(u'\'') && value.endsWith(u'\''))))
        value = value.mid(1, value.size() - 2);
    return value.left(TProfileFile::MaxValueLength);
}

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

namespace {

// One line of the file: its bytes as they are on disk (line end included),
// so a line nobody changes is written back exactly, and its text.
struct TRawLine {
    QByteArray Bytes;
    QString Text;
};

// Settings files are written by hand in any editor: each line is taken as
// UTF-8 when it is valid and as Latin-1 otherwise, so no byte makes a line
// unreadable and one odd line does not change how the others read.
QString LineText(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

// Lines end at CR LF, LF or a lone CR.
QList<TRawLine> SplitLines(const QByteArray& bytes) {
    QList<TRawLine> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArrayView text(bytes.constData() + start, end - start);
        if (end < bytes.size())
            end += bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        lines.append({bytes.mid(start, end - start), LineText(text)});
        start = end;
    }
    return lines;
}

bool EndsLine(const QByteArray& bytes) {
    return bytes.endsWith('\n') || bytes.endsWith('\r');
}

// The line end new lines get: the file's own, CR LF for a new file.
QByteArray LineEndOf(const QList<TRawLine>& lines) {
    for (const TRawLine& line : lines) {
        if (line.Bytes.endsWith("\r\n"))
            return "\r\n";
        if (line.Bytes.endsWith('\n'))
            return "\n";
        if (line.Bytes.endsWith('\r'))
            return "\r";
    }
    return "\r\n";
}

} // namespace

bool TProfileFile::ReadFileBytes(QByteArray& bytes, bool& exists) const {
    const QFileInfo info(Path);
    exists = info.exists() || info.isSymLink();
    if (!exists) {
        bytes.clear();
        return true;
    }
    QString reason;
    return ReadRegularFile(Path, bytes, reason);
}

QStringList TProfileFile::ReadLines() const {
    QByteArray bytes;
    bool exists = false;
    if (!ReadFileBytes(bytes, exists))
        return {};
    QStringList lines;
    for (const TRawLine& line : SplitLines(bytes))
        lines.append(line.Text);
    return lines;
}

QString TProfileFile::ReadString(const QString& section, const QString& key,
                                 const QString& def) const {
    bool inSection = false;
    for (const QString& line : ReadLines()) {
        if (auto name = SectionName(line)) {
            inSection = Same(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (auto k = KeyName(line); k && Same(*k, key))
            return ValueOf(line);
    }
    return def.left(MaxValueLength);
}

bool TProfileFile::ParseInteger(const QString& text, int& value) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith(u'$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok)
        return false;
    // Hexadecimal texts name a 32-bit pattern ($FFFFFFFF is -1); decimal
    // texts outside the 32-bit range are not numbers.
    if (v > 0xFFFFFFFFLL || v < INT32_MIN)
        return false;
    if (v > INT32_MAX) {
        if (!t.startsWith(u'$') && !t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            return false;
        v -= 0x100000000LL;
    }
    value = static_cast<int>(v);
    return true;
}

int TProfileFile::ReadInteger(const QString& section, const QString& key, int def) const {
    int value = def;
    if (!ParseInteger(ReadString(section, key, QString()), value))
        return def;
    return value;
}

bool TProfileFile::WriteString(const QString& section, const QString& key, const QString& value) {
    QByteArray bytes;
    bool exists = false;
    // A file that is there but cannot be read would be replaced by the one
    // key: it is refused instead.
    if (!ReadFileBytes(bytes, exists))
        return false;
    if (exists) {
        // A read-only file is refused even for a user (such as root) whom
        // the system would let write it, as the profile functions refuse it.
        const QFileInfo info(Path);
        if (!(info.permissions() & QFileDevice::WriteOwner))
            return false;
    }

    QList<TRawLine> lines = SplitLines(bytes);
    const QByteArray lineEnd = LineEndOf(lines);
    // A file whose last line has no line end keeps it so: lines added
    // after it get ends between them, the file's end stays as it was.
    const bool openEnd = !lines.isEmpty() && !EndsLine(lines.last().Bytes);
    auto newLine = [&](const QString& text) { return TRawLine{text.toUtf8() + lineEnd, text}; };
    const QString entry = key + u'=' + value;
    qsizetype sectionAt = -1;
    qsizetype lastEntry = -1; // last non-blank line of the section
    bool written = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i].Text)) {
            if (sectionAt >= 0)
                break;
            if (Same(*name, section)) {
                sectionAt = i;
                lastEntry = i;
            }
            continue;
        }
        if (sectionAt < 0)
            continue;
        if (!lines[i].Text.trimmed().isEmpty())
            lastEntry = i;
        if (auto k = KeyName(lines[i].Text); k && Same(*k, key)) {
            // The changed line keeps its own line end.
            const QByteArray& old = lines[i].Bytes;
            qsizetype kept = old.size();
            while (kept > 0 && (old[kept - 1] == '\n' || old[kept - 1] == '\r'))
                --kept;
            lines[i] = {entry.toUtf8() + old.mid(kept), entry};
            written = true;
            break;
        }
    }
    if (!written) {
        // A last line without its end gets one before anything follows it.
        if (!lines.isEmpty() && !EndsLine(lines.last().Bytes))
            lines.last().Bytes += lineEnd;
        if (sectionAt >= 0) {
            if (!EndsLine(lines[lastEntry].Bytes))
                lines[lastEntry].Bytes += lineEnd;
            lines.insert(lastEntry + 1, newLine(entry));
        } else {
            if (!lines.isEmpty() && !lines.last().Text.trimmed().isEmpty())
                lines.append(newLine(QString()));
            lines.append(newLine(u'[' + section + u']'));
            lines.append(newLine(entry));
        }
    }

    if (openEnd) {
        QByteArray& last = lines.last().Bytes;
        while (EndsLine(last))
            last.chop(1);
    }

    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray out;
    for (const TRawLine& line : lines)
        out += line.Bytes;
    if (file.write(out) != out.size())
        return false;
    return file.commit();
}

bool TProfileFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}
