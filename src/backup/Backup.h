#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// A backup is the whole database (list, history, patient rows, system
// settings) in one file, encrypted with a key the engine derives from a
// passphrase, so it opens on any computer with the passphrase alone. It
// holds one table more than the database, Backup_Info, which says when it
// was made and what it holds.

inline constexpr int MinPassphraseLength = 8;
inline const QString BackupExtension = QStringLiteral(".telvobackup");
inline const QString BackupInfoTable = QStringLiteral("Backup_Info");

// "TELVO Backup YYYY-MM-DD.telvobackup"
QString ProposedBackupFileName(const QDate& day);

// Empty when the passphrase will do; else why not, translated.
QString PassphraseProblem(const QString& passphrase, const QString& repeated);
QString PassphraseProblem(const QString& passphrase);

struct TBackupSummary {
    qint64 Results = 0; // in the history, removed ones not counted
    QDate FirstDay;     // test days; null without results
    QDate LastDay;
    QDateTime MadeAt;
    int SchemaVersion = 0;
};

// "N results in the history from DATE to DATE, made on DATE", translated.
QString SummaryText(const TBackupSummary& summary);

// Writes the database at `databasePath` (opened with `databaseKey` beside
// any program that has it open) to `backupPath`, whole or not at all: the
// file that was at `backupPath` stays as it was on any failure. Raises the
// reason, translated.
void WriteBackup(const QString& databasePath, const QString& databaseKey, const QString& backupPath,
                 const QString& passphrase);

// Opens the backup and checks it whole: refuses (raises, translated) a file
// that is no backup, a wrong passphrase, a damaged backup and one made by a
// newer version of the program. Changes nothing.
TBackupSummary ReadBackupSummary(const QString& backupPath, const QString& passphrase);

struct TRestoreOutcome {
    TBackupSummary Summary;
    QString SafetyCopy; // empty when there was no database to keep
};

// Replaces the database of `dataFolder` with the backup's content, keyed
// with the folder's own key and brought up to this version's schema. The
// database that was there is first kept as a safety copy in the same
// folder, named with the date and time. Refuses what ReadBackupSummary
// refuses; on any failure the database is left as it was. The caller makes
// sure that nothing writes the database meanwhile.
TRestoreOutcome RestoreBackup(const QString& backupPath, const QString& passphrase,
                              const QString& dataFolder);

// "<dataFolder>/TELVIOData1 before restore YYYY-MM-DD hh-mm-ss.dat"
QString SafetyCopyPath(const QString& dataFolder, const QDateTime& now);

// The copies kept after downloads: <dataFolder>/Backup, the newest five.
inline constexpr int KeptAutomaticCopies = 5;
inline constexpr char AutomaticCopyFolder[] = "Backup";

// Copies the database of `dataFolder` (same key) into its Backup folder
// and removes the oldest copies past KeptAutomaticCopies. Returns the new
// copy's path; raises the reason, translated.
QString MakeAutomaticCopy(const QString& dataFolder, const QDateTime& now);
