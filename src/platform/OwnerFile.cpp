#include "OwnerFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t OwnerOnlyFile = S_IRUSR | S_IWUSR;
constexpr mode_t OwnerOnlyFolder = S_IRWXU;
constexpr mode_t OthersAccess = S_IRWXG | S_IRWXO;

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Without O_NONBLOCK, opening a FIFO waits for its other end forever; the
// flag is dropped again once the file is known to be a regular one.
int OpenRegular(const QString& path, int flags, mode_t mode, QString& error,
                bool* special = nullptr) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        error = Reason(errno);
        if (special)
            *special = errno == EISDIR;
        return -1;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? Reason(EISDIR) : QStringLiteral("Not a regular file");
        if (special)
            *special = true;
        ::close(fd);
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

} // namespace

int OpenOwnerAppendFile(const QString& path, QString& error) {
    const int fd =
        OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, OwnerOnlyFile, error);
    if (fd < 0)
        return -1;
    // A file an earlier version made readable by everyone is closed to
    // others now; a file of another owner is left as it is.
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & OthersAccess))
        ::fchmod(fd, info.st_mode & ~OthersAccess & 07777);
    return fd;
}

bool ReadRegularFile(const QString& path, QByteArray& bytes, QString& error, qint64 maxBytes) {
    const int fd = OpenRegular(path, O_RDONLY, 0, error);
    if (fd < 0)
        return false;
    struct stat info = {};
    if (maxBytes >= 0 && ::fstat(fd, &info) == 0 && info.st_size > maxBytes) {
        error = Reason(EFBIG);
        ::close(fd);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return false;
    }
    // A file that grows while it is read stops at the limit all the same.
    bytes = maxBytes >= 0 ? file.read(maxBytes + 1) : file.readAll();
    if (maxBytes >= 0 && bytes.size() > maxBytes) {
        bytes.clear();
        error = Reason(EFBIG);
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

int OpenRegularFileForReading(const QString& path, QString& error, bool& special) {
    special = false;
    return OpenRegular(path, O_RDONLY, 0, error, &special);
}

bool CreateOwnerFolder(const QString& path) {
    return ::mkdir(QFile::encodeName(path).constData(), OwnerOnlyFolder) == 0;
}

bool CreateOwnerFolders(const QString& path) {
    QStringList missing;
    for (QString folder = QDir::cleanPath(path);
         !QFileInfo::exists(folder) && folder != QFileInfo(folder).path();
         folder = QFileInfo(folder).path())
        missing.prepend(folder);
    for (const QString& folder : missing)
        if (!CreateOwnerFolder(folder) && errno != EEXIST)
            return false;
    if (QFileInfo(path).isDir())
        return true;
    errno = ENOTDIR;
    return false;
}
