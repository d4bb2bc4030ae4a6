#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// The lock file that marks an open database. While a process holds it, the
// file "cannot be deleted" by another process, as on the system this was
// first written for; a file nobody holds is removed.
class TExclusiveFileLock {
public:
    TExclusiveFileLock() = default;
    ~TExclusiveFileLock() { Release(); }
    TExclusiveFileLock(const TExclusiveFileLock&) = delete;
    TExclusiveFileLock& operator=(const TExclusiveFileLock&) = delete;

    // Creates the file if needed and takes an exclusive lock on it, on the
    // file the path still names once locked. Returns false (and holds
    // nothing) when another process holds it or the file cannot be created.
    bool Acquire(const QString& path);
    // Drops the lock and removes the file.
    void Release();
    bool Held() const { return Fd >= 0; }

private:
    int Fd = -1;
    QString Path;
};

// What this process is, written into every lock file it takes from now on
// so that another process refused the lock can say who holds it; empty (the
// default) writes nothing. Returns the role it replaces.
QByteArray SetLockHolderRole(const QByteArray& role);

// The role written into a lock file by the process that holds it (empty
// when that process wrote none); none when no process holds the file or
// there is no file. Never waits on a FIFO or device put in its place.
std::optional<QByteArray> LockHolderRole(const QString& path);

// Deletes the file unless another process holds its lock. Failures are
// silent; the caller looks at whether the file still exists.
void DeleteLockFile(const QString& path);

// Called between opening the lock file and locking it, where another start
// may step in; tests put that other start there. None by default.
void SetLockFileRaceHook(std::function<void()> hook);
