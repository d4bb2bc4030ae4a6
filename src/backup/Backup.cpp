#include "Backup.h"

#include "DatabaseCopy.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "Exception.h"
#include "OwnerFile.h"
#include "SecretWipe.h"
#include "SqlConnection.h"
#include "StatementPoll.h"
#include "Translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unencrypted SQLite file begins with these 15 characters and a NUL, 16 bytes in all.
constexpr char PlainHeader[] = "SQLite format 3";
constexpr int PlainHeaderLength = sizeof(PlainHeader); // with its final NUL
const QString DayFormat = QStringLiteral("yyyy-MM-dd");
// Fields run from year to second at a fixed width, so the names sort by time as plain text.
const QString StampFormat = QStringLiteral("yyyy-MM-dd hh-mm-ss");
const QString DatabaseBaseName = QStringLiteral("TELVIOData1");

// How many of the engine's steps pass between two looks at the progress
// while a backup's pages are checked (a step is a page there, and one
// instruction of the program that then reads the rows), and while an older
// backup is brought up to this version: a look every few dozen
// milliseconds at most.
constexpr int CheckPollSteps = 1024;
constexpr int UpgradePollSteps = 100000;

// The progress of one part of the work, told to `whole` as the stretch of
// `span` units from `from` of its `total`.
TProgress Part(const TProgress& whole, qint64 from, qint64 span, qint64 total) {
    if (!whole)
        return {};
    return [&whole, from, span, total](qint64 done, qint64 partTotal) {
        const qint64 scaled =
            partTotal > 0 ? static_cast<qint64>(static_cast<double>(span) * done / partTotal) : 0;
        return whole(from + std::clamp<qint64>(scaled, 0, span), total);
    };
}

// A poll's question: the progress where it stands.
std::function<bool()> StillAt(const TProgress& progress, qint64 done, qint64 total) {
    if (!progress)
        return {};
    return [&progress, done, total] { return progress(done, total); };
}

QString DatabasePathIn(const QString& dataFolder) {
    return dataFolder + u'/' + QLatin1String(DatabaseFileName);
}

// Whether a column exists, without reading a row.
bool HasColumn(TSqlConnection& connection, const QString& table, const QString& column) {
    // Preparing resolves the names, so a missing column throws here. A missing table or another
    // prepare error reads as false too.
    try {
        connection.Prepare(QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(column, table));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Written into the copy from the copy's own rows, so the figures describe
// exactly what the backup holds.
void WriteBackupInfo(TSqlConnection& copy) {
    // A history table without fRemoved is counted whole; with it, only the rows holding 0 count.
    const QString live = HasColumn(copy, ResultLogHisTable, QStringLiteral("fRemoved"))
                             ? QStringLiteral(" WHERE fRemoved = 0")
                             : QString();
    copy.Execute(
        QStringLiteral("CREATE TABLE %1 (fMadeAt TEXT, fProgramVersion TEXT, fResults INTEGER, "
                       "fFirstDay TEXT, fLastDay TEXT)")
            .arg(BackupInfoTable));
    // The aggregates have no GROUP BY, so exactly one row is inserted even for an empty history,
    // with a count of 0 and NULL for both days. substr keeps the day alone: 2024-03-05 07:10
    // becomes 2024-03-05.
    TSqlStatement insert = copy.Prepare(
        QStringLiteral("INSERT INTO %1 SELECT ?1, ?2, COUNT(*), substr(MIN(fDate), 1, 10), "
                       "substr(MAX(fDate), 1, 10) FROM %2%3")
            .arg(BackupInfoTable, ResultLogHisTable, live));
    // Qt::ISODate writes no offset for a plain local time. Fixing the offset first puts it into
    // the text, for example +02:00, so the moment stays the same when read in another time zone.
    insert.BindText(0, QDateTime::currentDateTime()
                           .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                           .toString(Qt::ISODate));
    insert.BindText(1, QStringLiteral(TELVO_VERSION));
    insert.Step();
}

[[noreturn]] void RaiseNoBackup(const QString& path) {
    throw Exception(TranslateText(QStringLiteral("%1 is not a TELVO backup.")).arg(path));
}

[[noreturn]] void RaiseDamaged(const QString& path) {
    throw Exception(
        TranslateText(QStringLiteral("The backup %1 is damaged and cannot be restored."))
            .arg(path));
}

// Refuses, without opening it as a database, what cannot be a backup: no
// regular file (a FIFO or /dev/zero would be read forever), an empty file,
// an unencrypted database. Returns its size.
qint64 CheckBackupFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0)
        throw Exception(
            TranslateText(QStringLiteral("Cannot read %1: %2")).arg(path, SystemReason(errno)));
    if (!S_ISREG(info.st_mode) || info.st_size == 0)
        RaiseNoBackup(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw Exception(
            TranslateText(QStringLiteral("Cannot read %1: %2")).arg(path, SystemReason(errno)));
    char head[PlainHeaderLength] = {};
    const ssize_t n = ::read(fd, head, sizeof(head));
    ::close(fd);
    if (n == PlainHeaderLength && std::memcmp(head, PlainHeader, PlainHeaderLength) == 0)
        throw Exception(
            TranslateText(QStringLiteral("%1 is an unencrypted database, not a TELVO backup."))
                .arg(path));
    return info.st_size;
}

// `progress` counts the bytes of the backup's pages read, of `size`. The
// check reads every page first, then the tables' rows (their pages once
// more) while the count stands at its end.
TBackupSummary ReadSummary(TSqlConnection& backup, const QString& path, qint64 size,
                           const TProgress& progress) {
    // Every page in use is read and its authentication checked: a
    // truncated or altered backup ends here. The full check would also
    // match every index entry with its row, which costs many times more on
    // a long history and finds nothing the authentication lets through.
    try {
        const qint64 pageSize = backup.PageSize();
        const qint64 readBefore = backup.PagesRead();
        qint64 done = 0;
        std::function<bool()> goOn;
        if (progress)
            goOn = [&] {
                const qint64 read = (backup.PagesRead() - readBefore) * pageSize;
                done = std::max(done, std::min(size, read));
                return progress(done, size);
            };
        TStatementPoll poll(backup, std::move(goOn), CheckPollSteps);
        poll.Run([&] {
            TSqlStatement check = backup.Prepare(QStringLiteral("PRAGMA quick_check"));
            if (!check.Step() || check.ColumnText(0) != QLatin1String("ok"))
                RaiseDamaged(path);
        });
    } catch (const Exception&) {
        RaiseDamaged(path);
    }
    TBackupSummary summary;
    summary.SchemaVersion = SchemaVersion(backup);
    try {
        TSqlStatement info =
            backup.Prepare(QStringLiteral("SELECT fMadeAt, fResults, fFirstDay, fLastDay FROM %1")
                               .arg(BackupInfoTable));
        if (!info.Step())
            RaiseNoBackup(path);
        summary.MadeAt = QDateTime::fromString(info.ColumnText(0), Qt::ISODate);
        summary.Results = info.ColumnInteger(1);
        summary.FirstDay = QDate::fromString(info.ColumnText(2), DayFormat);
        summary.LastDay = QDate::fromString(info.ColumnText(3), DayFormat);
    } catch (const Exception&) {
        RaiseNoBackup(path);
    }
    if (summary.SchemaVersion > CurrentSchemaVersion)
        throw Exception(TranslateText(QStringLiteral("The backup %1 was made by a newer version "
                                                     "of TELVO; install that version to "
                                                     "restore it."))
                            .arg(path));
    return summary;
}

// The file has passed CheckBackupFile.
void OpenBackup(TSqlConnection& backup, const QString& path, const QString& passphrase) {
    QByteArray key = passphrase.toUtf8();
    const TWipeOnExit wipeKey(key);
    try {
        backup.OpenBeside(path, key);
    } catch (const Exception&) {
        throw Exception(
            TranslateText(
                QStringLiteral(
                    "The passphrase is wrong, or %1 is not a TELVO backup or is damaged."))
                .arg(path));
    }
}

} // namespace

QString ProposedBackupFileName(const QDate& day) {
    return QStringLiteral("TELVO Backup %1").arg(day.toString(DayFormat)) + BackupExtension;
}

QString PassphraseProblem(const QString& passphrase) {
    if (passphrase.size() < MinPassphraseLength)
        return TranslateText(QStringLiteral("The passphrase must have at least %1 characters."))
            .arg(MinPassphraseLength);
    return {};
}

QString PassphraseProblem(const QString& passphrase, const QString& repeated) {
    // The mismatch comes first: "abc" and "abd" are reported as different, not as too short.
    if (passphrase != repeated)
        return TranslateText(QStringLiteral("The two passphrases differ."));
    return PassphraseProblem(passphrase);
}

QString SummaryText(const TBackupSummary& summary) {
    // The dates the rest of the program shows, not the locale's short ones:
    // "20.02.23" beside "2023-02-20" reads as two different days.
    const QString made = summary.MadeAt.isValid()
                             ? summary.MadeAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                             : QStringLiteral("-");
    if (summary.Results == 0 || !summary.FirstDay.isValid() || !summary.LastDay.isValid())
        return TranslateText(QStringLiteral("%1 results in the history, made on %2"))
            .arg(summary.Results)
            .arg(made);
    return TranslateText(QStringLiteral("%1 results in the history from %2 to %3, made on %4"))
        .arg(summary.Results)
        .arg(summary.FirstDay.toString(DayFormat), summary.LastDay.toString(DayFormat), made);
}

void WriteBackup(const QString& databasePath, const QString& databaseKey, const QString& backupPath,
                 const QString& passphrase, const TProgress& progress) {
    const QString problem = PassphraseProblem(passphrase);
    if (!problem.isEmpty())
        throw Exception(problem);
    TSqlConnection source;
    {
        QByteArray key = databaseKey.toUtf8();
        const TWipeOnExit wipeKey(key);
        source.OpenBeside(databasePath, key);
    }
    const qint64 total = ExportDatabase(source, backupPath, passphrase, WriteBackupInfo,
                                        PassphraseCipherFormat, progress);
    // The backup is in place: an answer false now comes too late and is
    // not heeded.
    if (progress)
        progress(total, total);
}

TBackupSummary ReadBackupSummary(const QString& backupPath, const QString& passphrase,
                                 const TProgress& progress) {
    const qint64 size = CheckBackupFile(backupPath);
    Advance(progress, 0, size);
    TSqlConnection backup;
    OpenBackup(backup, backupPath, passphrase);
    const TBackupSummary summary = ReadSummary(backup, backupPath, size, progress);
    // Nothing was changed, so even the last answer is heeded.
    Advance(progress, size, size);
    return summary;
}

QString SafetyCopyPath(const QString& dataFolder, const QDateTime& now) {
    return FreeDatabaseName(dataFolder, DatabaseBaseName + QStringLiteral(" before restore ") +
                                            now.toString(StampFormat));
}

TRestoreOutcome RestoreBackup(const QString& backupPath, const QString& passphrase,
                              const QString& dataFolder, const TProgress& progress) {
    const QString databasePath = DatabasePathIn(dataFolder);
    if (SameFile(backupPath, databasePath))
        throw Exception(TranslateText(QStringLiteral("%1 is the database itself, not a backup."))
                            .arg(backupPath));
    TRestoreOutcome outcome;
    QString key = DatabasePassword(dataFolder);
    const TWipeOnExit wipeKey(key);
    const QString prepared = PartialFileName(databasePath);
    // The backup's bytes are passed over twice: checked, then copied.
    const qint64 size = CheckBackupFile(backupPath);
    const qint64 total = 2 * size;
    Advance(progress, 0, total);
    {
        TSqlConnection backup;
        OpenBackup(backup, backupPath, passphrase);
        outcome.Summary = ReadSummary(backup, backupPath, size, Part(progress, 0, size, total));
        ExportDatabase(
            backup, prepared, key,
            [](TSqlConnection& c) {
                c.Execute(QStringLiteral("DROP TABLE %1").arg(BackupInfoTable));
            },
            CurrentCipherFormat, Part(progress, size, size, total));
    }
    try {
        // An older backup is brought up to this version as the program
        // does when it opens an old database.
        TSqlConnection restored;
        {
            QByteArray bytes = key.toUtf8();
            const TWipeOnExit wipeBytes(bytes);
            restored.Open(prepared, bytes);
        }
        try {
            TStatementPoll poll(restored, StillAt(progress, total, total), UpgradePollSteps);
            poll.Run([&] { UpgradeSchema(restored); });
        } catch (const Exception&) {
            // The engine's words would name an index or a column; what the
            // user can act on is that this backup does not restore here.
            throw Exception(TranslateText(QStringLiteral("The backup %1 holds data of an earlier "
                                                         "version of TELVO that cannot be "
                                                         "brought up to this version."))
                                .arg(backupPath));
        }
        restored.Close();
        Advance(progress, total, total);

        if (QFileInfo::exists(databasePath)) {
            outcome.SafetyCopy = SafetyCopyPath(dataFolder, QDateTime::currentDateTime());
            // The file being replaced is the safety copy: renaming the
            // restored one over its name leaves it under the second.
            KeepUnderSecondName(databasePath, outcome.SafetyCopy, StillAt(progress, total, total));
            // A journal left by a crash belongs to the old file: it goes
            // with the safety copy, never onto the restored one.
            const QString journal = databasePath + QStringLiteral("-journal");
            if (QFileInfo::exists(journal))
                CopyFileSynced(journal, outcome.SafetyCopy + QStringLiteral("-journal"),
                               StillAt(progress, total, total));
        }
        // The last moment at which the restore can still be taken back.
        Advance(progress, total, total);
        RenameSynced(prepared, databasePath);
    } catch (...) {
        // Once the restored file has the database's name (a rename whose
        // folder could not be synced) the safety copy is all that is left
        // of the database that was there.
        const bool replaced = !QFileInfo::exists(prepared) && !outcome.SafetyCopy.isEmpty();
        RemovePartialDatabase(prepared);
        if (!outcome.SafetyCopy.isEmpty() && !replaced)
            RemovePartialDatabase(outcome.SafetyCopy);
        throw;
    }
    QFile::remove(databasePath + QStringLiteral("-journal"));
    // The restored database is in place: an answer false now comes too
    // late and is not heeded.
    if (progress)
        progress(total, total);
    return outcome;
}

QString MakeAutomaticCopy(const QString& dataFolder, const QDateTime& now,
                          const TProgress& progress) {
    const QString folder = dataFolder + u'/' + QLatin1String(AutomaticCopyFolder);
    const bool madeFolder = !QFileInfo(folder).isDir();
    if (madeFolder && !CreateOwnerFolder(folder))
        throw Exception(TranslateText(QStringLiteral("Cannot create the folder %1: %2"))
                            .arg(folder, SystemReason(errno)));
    QString key = DatabasePassword(dataFolder);
    const TWipeOnExit wipeKey(key);
    const QString target =
        FreeDatabaseName(folder, DatabaseBaseName + u' ' + now.toString(StampFormat));
    qint64 total = 0;
    try {
        TSqlConnection source;
        {
            QByteArray bytes = key.toUtf8();
            const TWipeOnExit wipeBytes(bytes);
            source.OpenBeside(DatabasePathIn(dataFolder), bytes);
        }
        total = ExportDatabase(source, target, key, {}, CurrentCipherFormat, progress);
    } catch (...) {
        // A first copy that did not come about leaves no folder behind.
        if (madeFolder)
            QDir().rmdir(folder);
        throw;
    }
    // The names sort by the moment they were made.
    QStringList copies = QDir(folder).entryList({DatabaseBaseName + QStringLiteral(" *.dat")},
                                                QDir::Files, QDir::Name);
    while (copies.size() > KeptAutomaticCopies)
        QFile::remove(folder + u'/' + copies.takeFirst());
    // The copy is in place: an answer false now comes too late and is not
    // heeded.
    if (progress)
        progress(total, total);
    return target;
}
