// The settings-file reader on any file: every entry the application reads,
// as text and as integer. Then one entry is written and read back: the
// written value must be found and every other entry must read as before.

#include "FuzzInputFile.h"
#include "ProfileFile.h"

#include <QList>
#include <cstdlib>
#include <utility>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

using TEntryName = std::pair<QString, QString>;

const QList<TEntryName>& Entries() {
    static const QList<TEntryName> entries = {
        {QStringLiteral("Appearance"), QStringLiteral("Title")},
        {QStringLiteral("Appearance"), QStringLiteral("Icon")},
        {QStringLiteral("Appearance"), QStringLiteral("Company")},
        {QStringLiteral("Language"), QStringLiteral("LanguageID")},
        {QStringLiteral("Comm"), QStringLiteral("Port")},
        {QStringLiteral("Comm"), QStringLiteral("BaudRate")},
        {QStringLiteral("Comm"), QStringLiteral("Parity")},
        {QStringLiteral("comm"), QStringLiteral("PORT")},
        {QString(), QString()},
    };
    return entries;
}

QStringList ReadAll(const TProfileFile& ini) {
    QStringList values;
    const QString missing = QStringLiteral("<missing>");
    // ReadInteger is ParseInteger on ReadString; calling the two here
    // spares a second read of the file per entry.
    for (const auto& [section, key] : Entries()) {
        const QString value = ini.ReadString(section, key, missing);
        int number = -7;
        values << value
               << (TProfileFile::ParseInteger(value, number) ? QString::number(number) : QString());
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TProfileFile ini(WriteFuzzInput(data, size));
    QStringList before = ReadAll(ini);

    const QString section = QStringLiteral("Comm");
    const QString key = QStringLiteral("Port");
    constexpr int Written = 4711;
    Check(ini.WriteInteger(section, key, Written));
    Check(ini.ReadInteger(section, key, -1) == Written);

    // The written entry and its other spelling read the new value; the
    // rest must be untouched.
    QStringList after = ReadAll(ini);
    for (const qsizetype changed : {qsizetype{4}, qsizetype{7}}) {
        before[changed * 2] = before[changed * 2 + 1] = QString();
        after[changed * 2] = after[changed * 2 + 1] = QString();
    }
    Check(before == after);
    return 0;
}
