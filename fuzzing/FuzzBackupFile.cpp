// Opening a file as a backup: whatever the file holds, it is refused with a
// message or read, never a crash, a hang or a change to the file.

#include "Backup.h"
#include "Exception.h"
#include "FuzzInputFile.h"

#include <QFile>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = WriteFuzzInput(data, size);
    try {
        const TBackupSummary summary =
            ReadBackupSummary(path, QStringLiteral("fuzzing passphrase"));
        if (summary.Results < 0)
            std::abort();
    } catch (const Exception& e) {
        if (e.message().isEmpty())
            std::abort();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) ||
        file.readAll() !=
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))
        std::abort();
    return 0;
}
