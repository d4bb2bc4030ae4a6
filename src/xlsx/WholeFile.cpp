/*
 * Replaces a file in one step by way of a temporary neighbour. The bytes go through a write loop,
 * then the old permissions are applied, the data is synced and the descriptor closed, and a rename
 * puts the result in place. Failures from the writing on share one clean-up path that returns the
 * system's error text.
 */
#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int NameAttempts = 100;

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of zero bytes sets no errno and would make the loop spin, so it is turned into
        // an I/O error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

QString WriteWholeFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    const QByteArray native = QFile::encodeName(path);
    struct stat old = {};
    const bool replacing = ::stat(native.constData(), &old) == 0;

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < NameAttempts && fd < 0; ++attempt) {
        temporary = QFile::encodeName(
            target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.' +
            QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".tmp"));
        // A new file gets what the user's mask allows, as any saved file.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    replacing ? S_IRUSR | S_IWUSR : 0666);
        // O_EXCL makes a taken name fail with EEXIST, which alone is worth another random name.
        if (fd < 0 && errno != EEXIST)
            return ErrnoText(errno);
    }
    if (fd < 0)
        return ErrnoText(EEXIST);

    // The error comes in by value because close and unlink may overwrite errno.
    const auto fail = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        return ErrnoText(error);
    };
    if (!WriteAll(fd, bytes))
        return fail(errno);
    // A replaced file keeps its permissions.
    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0)
        return fail(errno);
    // Space the file system only promised is claimed here at the latest.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        return fail(errno);
    const int closed = ::close(fd);
    // Marks the descriptor as gone before the result is checked, so that the clean-up does not
    // close it twice.
    fd = -1;
    if (closed != 0)
        return fail(errno);
    if (::rename(temporary.constData(), native.constData()) != 0)
        return fail(errno);
    return {};
}
