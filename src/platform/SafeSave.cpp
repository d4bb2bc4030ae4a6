#include "SafeSave.h"

#include "FileInUse.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

bool NoPermission(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

TSaveResult Failure(const QString& detail) {
    return {TSaveStatus::Failed, detail};
}

} // namespace

// With ".csv", "a.CSV" stays as it is, while "a.txt" becomes "a.txt.csv": another extension is
// kept, not replaced.
QString WithExtension(const QString& fileName, const QString& extension) {
    if (fileName.endsWith(extension, Qt::CaseInsensitive))
        return fileName;
    return fileName + extension;
}

TSaveResult SaveObstacle(const QString& fileName) {
    const QFileInfo target(fileName);
    if (target.isDir())
        return {TSaveStatus::IsFolder, target.absoluteFilePath()};
    const QString folder = target.absolutePath();
    // Asked before the file itself: in a read-only folder every existing
    // file would also look "in use", which is not what the user must fix.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        if (NoPermission(error))
            return {TSaveStatus::FolderNotWritable, folder};
        return Failure(QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(": ") +
                       folder);
    }
    if (IsFileInUse(fileName))
        return {TSaveStatus::FileInUse, {}};
    return {};
}

TSaveResult SaveWhole(const QString& fileName, const std::function<bool(QIODevice&)>& write) {
    const TSaveResult obstacle = SaveObstacle(fileName);
    if (!obstacle.Ok())
        return obstacle;
    const QString folder = QFileInfo(fileName).absolutePath();

    QSaveFile file(fileName);
    // Never fall back to writing the file in place.
    file.setDirectWriteFallback(false);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        if (NoPermission(errno))
            return {TSaveStatus::FolderNotWritable, folder};
        return Failure(file.errorString());
    }
    bool written = false;
    try {
        written = write(file);
    } catch (...) {
        // A writer that stopped (TCancelled) or failed leaves no temporary
        // file behind, whatever the file object's end would do with it.
        file.cancelWriting();
        file.commit();
        throw;
    }
    if (!written) {
        const QString why = file.errorString();
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return Failure(why);
    }
    if (!file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        file.commit();
        return Failure(why);
    }
    if (!file.commit())
        return Failure(file.errorString());
    return {};
}
