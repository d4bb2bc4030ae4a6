#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A settings (INI) file with the semantics of Windows profile files:
// sections and keys match without regard to case, values are taken
// verbatim (a backslash is an ordinary character), integers may be written
// in hexadecimal with 0x, 0X or $, and a write keeps every other line of
// the file byte for byte. Each call reads the file afresh, as the profile
// functions do, so a hand edit is seen at the next read.
class TProfileFile {
public:
    static constexpr int MaxValueLength = 2047;

    explicit TProfileFile(QString path) : Path(std::move(path)) {}

    const QString& path() const { return Path; }

    // The value, or `def` when the file, section or key is missing. A key
    // that is present with an empty value yields an empty text.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;

    // The value as an integer; `def` when missing, empty or not a number.
    int ReadInteger(const QString& section, const QString& key, int def) const;

    // Creates the file or the section when missing. Returns false when the
    // file cannot be written (read-only, no such folder, ...) or is there
    // but cannot be read.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);

    // The integer rules on their own, so other readers can share them.
    static bool ParseInteger(const QString& text, int& value);

private:
    // The file's bytes; false when it is there but cannot be read.
    bool ReadFileBytes(QByteArray& bytes, bool& exists) const;
    QStringList ReadLines() const;
    QString Path;
};
