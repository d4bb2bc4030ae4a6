#include "FileLock.h"

#include <QFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool TExclusiveFileLock::Acquire(const QString& path) {
    Release();
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    Fd = fd;
    Path = path;
    return true;
}

void TExclusiveFileLock::Release() {
    if (Fd < 0)
        return;
    // Unlink while still holding the lock, so no other process can see a
    // lock file that is about to vanish as held.
    ::unlink(QFile::encodeName(Path).constData());
    ::flock(Fd, LOCK_UN);
    ::close(Fd);
    Fd = -1;
    Path.clear();
}

void DeleteLockFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlink(native.constData());
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}
