/*
 * Builds an export under a temporary name in the target's own folder, syncs it, then renames it
 * over the target, so that name leads to the old file or the finished one. ExportDatabase drives
 * the sequence: checks on the target, the engine's export, an optional change inside the copy,
 * then mode, sync and rename. The smaller functions are the POSIX steps it needs, together with a
 * byte copy and a hard link for giving a file a second name. Failed steps raise the system's
 * reason for errno; a stop asked for by the caller raises TCancelled instead.
 */
#include "DatabaseCopy.h"

#include "Exception.h"
#include "SecretWipe.h"
#include "SqlConnection.h"
#include "StatementPoll.h"
#include "Translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also the distance between two questions to `goOn`: with full reads a 10 MiB file asks 11 times,
// the last before the read that finds the end.
constexpr qsizetype CopyChunk = 1 << 20;
// What runs inside a copy changes a few rows or reads one table once: a
// look every few milliseconds is enough.
constexpr int InsidePollSteps = 100000;

// Keep one holder per descriptor: a copy of this struct would close the same number twice.
struct TFd {
    int Fd;
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

[[noreturn]] void RaiseWrite(const QString& path, const QString& reason) {
    throw Exception(TranslateText(QStringLiteral("Cannot write %1: %2")).arg(path, reason));
}

void SyncFolder(const QString& folder) {
    TFd dir{::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // errno is read while the argument is built, before the destructor's close can change it.
    if (dir.Fd < 0 || ::fsync(dir.Fd) != 0)
        RaiseWrite(folder, SystemReason(errno));
}

} // namespace

// fsync flushes the file, not just what this descriptor wrote, so a new read-only one serves for
// data the engine wrote through its own.
void SyncFile(const QString& path) {
    TFd file{::open(Native(path).constData(), O_RDONLY | O_CLOEXEC)};
    if (file.Fd < 0 || ::fsync(file.Fd) != 0)
        RaiseWrite(path, SystemReason(errno));
}

QString FreeDatabaseName(const QString& folder, const QString& stem) {
    QString path = folder + u'/' + stem + QStringLiteral(".dat");
    // exists() follows links and is false for a dangling one, hence the second test. With "A.dat"
    // and "A (2).dat" taken the result is "A (3).dat"; nothing reserves it.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = folder + u'/' + stem + QStringLiteral(" (%1).dat").arg(n);
    return path;
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// stat follows links, so a link and the file it leads to are the same here. A path that cannot be
// examined, such as a target not yet made, gives false.
bool SameFile(const QString& a, const QString& b) {
    struct stat first = {};
    struct stat second = {};
    return ::stat(Native(a).constData(), &first) == 0 &&
           ::stat(Native(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void CheckCopyTarget(const QString& path) {
    struct stat info = {};
    // lstat sees the link itself where stat would see what it leads to. When it fails, as for a
    // new name, only the folder is left to check.
    if (::lstat(Native(path).constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode))
            throw Exception(
                TranslateText(QStringLiteral("%1 is a symbolic link; choose another name"))
                    .arg(path));
        if (S_ISDIR(info.st_mode))
            throw Exception(
                TranslateText(QStringLiteral("%1 is a folder; choose a file name")).arg(path));
        if (!S_ISREG(info.st_mode))
            throw Exception(TranslateText(QStringLiteral("%1 is not a regular file")).arg(path));
    }
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        throw Exception(
            TranslateText(QStringLiteral("The folder %1 does not exist")).arg(folder.filePath()));
}

// The name stays in the target's folder because rename cannot cross file systems. For "/d/a.dat",
// process 812 and random number 31 it is "/d/.a.dat.partial-812-0000001f".
QString PartialFileName(const QString& path) {
    const QFileInfo info(path);
    for (;;) {
        const QString candidate =
            info.absolutePath() +
            QStringLiteral("/.%1.partial-%2-%3")
                .arg(info.fileName())
                .arg(QCoreApplication::applicationPid())
                .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

void RemovePartialDatabase(const QString& path) {
    ::unlink(Native(path).constData());
    ::unlink(Native(path + QStringLiteral("-journal")).constData());
}

void RenameSynced(const QString& from, const QString& to) {
    if (::rename(Native(from).constData(), Native(to).constData()) != 0)
        RaiseWrite(to, SystemReason(errno));
    SyncFolder(QFileInfo(to).absolutePath());
}

void CopyFileSynced(const QString& from, const QString& to, const std::function<bool()>& goOn) {
    TFd in{::open(Native(from).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (in.Fd < 0)
        throw Exception(
            TranslateText(QStringLiteral("Cannot read %1: %2")).arg(from, SystemReason(errno)));
    // O_EXCL refuses any existing name, so the unlinks further down can only remove a file this
    // call made.
    TFd out{
        ::open(Native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (out.Fd < 0)
        RaiseWrite(to, SystemReason(errno));
    QByteArray buffer(CopyChunk, Qt::Uninitialized);
    // Takes the error as an argument because unlink may overwrite errno.
    const auto fail = [&](int error) {
        ::unlink(Native(to).constData());
        RaiseWrite(to, SystemReason(error));
    };
    for (;;) {
        if (goOn && !goOn()) {
            ::unlink(Native(to).constData());
            throw TCancelled();
        }
        const ssize_t n = ::read(in.Fd, buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno);
        if (n == 0)
            break;
        // write may take less than it was given: if 1000000 of 1048576 bytes are accepted, the
        // next round offers the remaining 48576.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w =
                ::write(out.Fd, buffer.constData() + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes sets no errno; it is reported as a full disk, which also keeps
            // the loop from spinning.
            if (w <= 0)
                fail(w < 0 ? errno : ENOSPC);
            written += w;
        }
    }
    // Some write errors show only when the data reaches the disk, so the copy counts as done only
    // after this.
    if (::fsync(out.Fd) != 0)
        fail(errno);
}

void KeepUnderSecondName(const QString& from, const QString& to,
                         const std::function<bool()>& goOn) {
    // Both names then share one inode: a later rename over `from` leaves the old content under
    // `to`, while a change made in place shows under both.
    if (::link(Native(from).constData(), Native(to).constData()) == 0)
        return;
    // Only a taken name ends it here; any other failure to link falls through to the copy, which
    // raises its own reason if it fails too.
    if (errno == EEXIST)
        RaiseWrite(to, SystemReason(errno));
    CopyFileSynced(from, to, goOn);
}

qint64 ExportDatabase(TSqlConnection& source, const QString& target, const QString& targetKey,
                      const std::function<void(TSqlConnection&)>& inside, TCipherFormat format,
                      const TProgress& progress) {
    CheckCopyTarget(target);
    if (SameFile(target, source.DatabasePath()))
        throw Exception(
            TranslateText(QStringLiteral("%1 is the database itself; choose another file"))
                .arg(target));
    // Declared outside the try so that both handlers can remove it.
    const QString partial = PartialFileName(target);
    qint64 total = 0;
    try {
        // The copy is written in `format` whatever the source's, with a
        // salt of its own at the head of the file, so no plain header is
        // written.
        {
            QByteArray key = targetKey.toUtf8();
            const TWipeOnExit wipeKey(key);
            total = source.ExportInto(partial, key, format, progress);
            if (inside) {
                TSqlConnection copy;
                copy.OpenBeside(partial, key);
                std::function<bool()> goOn;
                if (progress)
                    goOn = [&] { return progress(total, total); };
                TStatementPoll poll(copy, std::move(goOn), InsidePollSteps);
                poll.Run([&] {
                    // Needs no rollback of its own: if `inside` raises, the handlers below delete
                    // the whole partial file.
                    copy.BeginTransaction();
                    inside(copy);
                    copy.Commit();
                });
                Advance(progress, total, total);
            }
        }
        // Set before the rename, so the file never stands under the target's name with a wider
        // mode.
        if (::chmod(Native(partial).constData(), S_IRUSR | S_IWUSR) != 0)
            RaiseWrite(partial, SystemReason(errno));
        // Must come before the rename, or a crash could leave the new name on data that never
        // reached the disk.
        SyncFile(partial);
        Advance(progress, total, total);
        RenameSynced(partial, target);
    } catch (const TCancelled&) {
        RemovePartialDatabase(partial);
        throw;
    } catch (const std::exception& e) {
        RemovePartialDatabase(partial);
        const QString reason = ExceptionMessage(e);
        // A message that names the target goes on unchanged; one about the partial file is
        // reworded to name the target. "/d/.a.dat.partial-..." does not contain "/d/a.dat", so the
        // two are told apart.
        if (reason.contains(target))
            throw;
        RaiseWrite(target, reason);
    }
    return total;
}
