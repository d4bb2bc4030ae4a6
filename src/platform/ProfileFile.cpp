#include "ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

QStringList TProfileFile::ReadLines(bool* exists) const {
    QFile file(Path);
    if (exists)
        *exists = file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Settings files are written by hand in any editor: take UTF-8 when it
    // is valid and Latin-1 otherwise, so no byte makes a line unreadable.
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter))
        text = QString::fromLatin1(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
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
    bool exists = false;
    QStringList lines = ReadLines(&exists);
    if (exists) {
        // A read-only file is refused even for a user (such as root) whom
        // the system would let write it, as the profile functions refuse it.
        const QFileInfo info(Path);
        if (!(info.permissions() & QFileDevice::WriteOwner))
            return false;
    }

    const QString entry = key + u'=' + value;
    qsizetype sectionAt = -1;
    qsizetype lastEntry = -1; // last non-blank line of the section
    bool written = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i])) {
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
        if (!lines[i].trimmed().isEmpty())
            lastEntry = i;
        if (auto k = KeyName(lines[i]); k && Same(*k, key)) {
            lines[i] = entry;
            written = true;
            break;
        }
    }
    if (!written) {
        if (sectionAt >= 0) {
            lines.insert(lastEntry + 1, entry);
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QString());
            lines.append(u'[' + section + u']');
            lines.append(entry);
        }
    }

    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray out = (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
    if (file.write(out) != out.size())
        return false;
    return file.commit();
}

bool TProfileFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}
