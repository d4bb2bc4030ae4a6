#include "FileLock.h"

#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Each try loses only to another start that deleted the file in between;
// that cannot go on for long.
constexpr int MaxLockAttempts = 100;

// A role is a word or two; a lock file holding more is no one's role.
constexpr qsizetype MaxRoleBytes = 64;
// The holder writes its role just after it takes the lock: a reader that
// finds the file held and still empty looks again for this long.
constexpr int RoleWaitSteps = 20;
constexpr std::chrono::milliseconds RoleWaitStep{5};

QByteArray& Role() {
    static QByteArray role;
    return role;
}

void WriteRole(int fd) {
    if (::ftruncate(fd, 0) != 0 || Role().isEmpty())
        return;
    // Best effort: a role that cannot be written only makes the holder
    // unknown to others, and the lock holds all the same.
    [[maybe_unused]] const ssize_t written =
        ::pwrite(fd, Role().constData(), static_cast<size_t>(Role().size()), 0);
}

QByteArray ReadRole(int fd) {
    char text[MaxRoleBytes] = {};
    const ssize_t n = ::pread(fd, text, sizeof(text), 0);
    return n > 0 ? QByteArray(text, static_cast<qsizetype>(n)) : QByteArray();
}

std::function<void()>& RaceHook() {
    static std::function<void()> hook;
    return hook;
}

void BetweenOpenAndLock() {
    if (RaceHook())
        RaceHook()();
}

// Whether the path still names the file open as `fd`: another start may
// have deleted it (or put a new one in its place) since it was opened.
bool PathNamesOpenFile(int fd, const QByteArray& native) {
    struct stat open = {};
    struct stat named = {};
    return ::fstat(fd, &open) == 0 && ::stat(native.constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

void SetLockFileRaceHook(std::function<void()> hook) {
    RaceHook() = std::move(hook);
}

bool TExclusiveFileLock::Acquire(const QString& path) {
    Release();
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < MaxLockAttempts; ++attempt) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        BetweenOpenAndLock();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        // A lock on a file the path no longer names guards nothing another
        // start can see: take the one the path names now.
        if (PathNamesOpenFile(fd, native)) {
            Fd = fd;
            Path = path;
            WriteRole(fd);
            return true;
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    return false;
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

QByteArray SetLockHolderRole(const QByteArray& role) {
    QByteArray old = Role();
    Role() = role.left(MaxRoleBytes);
    return old;
}

std::optional<QByteArray> LockHolderRole(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info = {};
    std::optional<QByteArray> role;
    // A shared lock is refused while any process holds the exclusive one.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);
        } else {
            role = ReadRole(fd);
            for (int step = 0; role->isEmpty() && step < RoleWaitSteps; ++step) {
                std::this_thread::sleep_for(RoleWaitStep);
                role = ReadRole(fd);
            }
        }
    }
    ::close(fd);
    return role;
}

void DeleteLockFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    BetweenOpenAndLock();
    // Only the file this lock is on may go: one another start has put in
    // its place meanwhile is that start's, held or about to be.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (PathNamesOpenFile(fd, native))
            ::unlink(native.constData());
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}
