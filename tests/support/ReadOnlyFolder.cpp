/*
 * Makes a folder read-only by a mount for the superuser, whom permission bits do not stop, and by
 * chmod for other users. Flags record which step took effect, so the destructor undoes just that.
 */
#include "ReadOnlyFolder.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TReadOnlyFolder::TReadOnlyFolder(const QString& folder) : Path(QFile::encodeName(folder)) {
    if (::geteuid() != 0) {
        if (::chmod(Path.constData(), 0555) != 0)
            Why = SystemError("chmod");
        Chmodded = Why.isEmpty();
        return;
    }
    if (::mount(Path.constData(), Path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        Why = SystemError("bind mount");
        return;
    }
    Mounted = true;
    // A bind mount ignores the read-only flag when first made, so it takes this second call.
    if (::mount(nullptr, Path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        Why = SystemError("read-only remount");
}

TReadOnlyFolder::~TReadOnlyFolder() {
    if (Mounted)
        ::umount2(Path.constData(), MNT_DETACH);
    if (Chmodded)
        ::chmod(Path.constData(), 0755);
}
