#include "FuzzInputFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

QString WriteFuzzInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("input"));
    QFile file(path);
    // A run that cannot hand its input to the reader tests nothing; stop
    // loudly rather than fuzz a stale file.
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size))
        std::abort();
    return path;
}
