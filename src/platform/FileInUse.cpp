#include "FileInUse.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Linux has no share modes: an open that "allows no sharing" always
// succeeds, so the Windows test (open for read/write with sharing denied)
// cannot be asked as such. What it protects against is replacing a file
// that another program is using; on Linux that shows as
//  - a lock: programs that edit a file take flock or fcntl locks on it
//    (office suites, sqlite, our own store); both are probed without
//    disturbing the holder: flock with a non-blocking exclusive try that
//    is released at once, fcntl with F_GETLK, which only asks;
//  - an open for writing by another process, found through /proc/<pid>/fd
//    (same device and inode) and /proc/<pid>/fdinfo (the access mode).
//    Readers do not count: viewers, indexers and backup tools read files
//    all the time and replacing the file does not hurt them. Processes of
//    other users whose /proc entries cannot be read are not seen; their
//    files are not ours to replace anyway, and open() below already
//    refuses files we may not write.
// A file without any write permission counts as in use, as a read-only
// file does on Windows (root could otherwise open it for writing).
// Closing the probe would drop fcntl locks that this process itself holds
// on the file; the callers never hold any on the files they ask about.

namespace {

struct TFd {
    int Value = -1;
    ~TFd() {
        if (Value >= 0)
            ::close(Value);
    }
};

struct TDir {
    DIR* Value = nullptr;
    ~TDir() {
        if (Value)
            ::closedir(Value);
    }
};

bool IsNumber(const char* text) {
    if (!*text)
        return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// The access mode of descriptor `fd` of process `pid`, from its fdinfo
// ("flags:\t0100002"); false when it cannot be read.
bool OpenedForWriting(const char* pid, const char* fd) {
    char path[600];
    std::snprintf(path, sizeof path, "/proc/%s/fdinfo/%s", pid, fd);
    FILE* info = std::fopen(path, "re");
    if (!info)
        return false;
    bool writing = false;
    char line[256];
    while (std::fgets(line, sizeof line, info)) {
        if (std::strncmp(line, "flags:", 6) == 0) {
            const unsigned long flags = std::strtoul(line + 6, nullptr, 8);
            writing = (flags & O_ACCMODE) != O_RDONLY;
            break;
        }
    }
    std::fclose(info);
    return writing;
}

bool OpenForWritingElsewhere(const struct stat& file) {
    TDir proc{::opendir("/proc")};
    if (!proc.Value)
        return false;
    char self[32];
    std::snprintf(self, sizeof self, "%d", static_cast<int>(::getpid()));
    while (const dirent* process = ::readdir(proc.Value)) {
        if (!IsNumber(process->d_name) || std::strcmp(process->d_name, self) == 0)
            continue;
        char fdPath[300];
        std::snprintf(fdPath, sizeof fdPath, "/proc/%s/fd", process->d_name);
        TDir fds{::opendir(fdPath)};
        if (!fds.Value)
            continue; // gone, or another user's
        while (const dirent* fd = ::readdir(fds.Value)) {
            if (!IsNumber(fd->d_name))
                continue;
            struct stat target = {};
            if (::fstatat(::dirfd(fds.Value), fd->d_name, &target, 0) != 0)
                continue;
            if (target.st_dev == file.st_dev && target.st_ino == file.st_ino &&
                OpenedForWriting(process->d_name, fd->d_name))
                return true;
        }
    }
    return false;
}

} // namespace

bool IsFileInUse(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    if (!S_ISREG(info.st_mode))
        return true;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    TFd fd{::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (fd.Value < 0)
        return true;
    if (::flock(fd.Value, LOCK_EX | LOCK_NB) != 0)
        return true;
    ::flock(fd.Value, LOCK_UN);
    struct flock query = {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0; // the whole file
    if (::fcntl(fd.Value, F_GETLK, &query) == 0 && query.l_type != F_UNLCK)
        return true;
    struct stat opened = {};
    if (::fstat(fd.Value, &opened) != 0)
        return true;
    return OpenForWritingElsewhere(opened);
}
