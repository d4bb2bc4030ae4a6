#pragma once

#include "Progress.h"

#include <QDate>
#include <QDateTime>
#include <QString>

// A backup is the whole database (list, history, patient rows, system
// settings) in one file, encrypted with a key the engine derives from a
// passphrase, so it opens on any computer with the passphrase alone. It
// holds one table more than the database, Backup_Info, which says when it
// was made and what it holds.
//
// The work below grows with the history and reports, through `progress`,
// bytes of the files it passes over. When the progress asks it to stop it
// raises TCancelled and leaves everything as it was, until the moment the
// new file takes its name; the progress is told the total once more after
// that, and an answer false then is not heeded.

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
// reason, translated. Progress: the database's pages copied; a cancel
// leaves no new file and the one at `backupPath` as it was.
void WriteBackup(const QString& databasePath, const QString& databaseKey, const QString& backupPath,
                 const QString& passphrase, const TProgress& progress = {});

// Opens the backup and checks it whole: refuses (raises, translated) a file
// that is no backup, a wrong passphrase, a damaged backup and one made by a
// newer version of the program. Changes nothing. Progress: the backup's
// pages checked; every answer is heeded.
TBackupSummary ReadBackupSummary(const QString& backupPath, const QString& passphrase,
                                 const TProgress& progress = {});

struct TRestoreOutcome {
    TBackupSummary Summary;
    QString SafetyCopy; // empty when there was no database to keep
};

// Replaces the database of `dataFolder` with the backup's content, keyed
// with the folder's own key and brought up to this version's schema. The
// database that was there is first kept as a safety copy in the same
// folder, named with the date and time. Refuses what ReadBackupSummary
// refuses; on any failure the database is left as it was. The caller makes
// sure that nothing writes the database meanwhile. Progress: the backup's
// pages checked, then copied (twice its size in all); a cancel leaves the
// database byte for byte as it was and no safety copy.
TRestoreOutcome RestoreBackup(const QString& backupPath, const QString& passphrase,
                              const QString& dataFolder, const TProgress& progress = {});

// "<dataFolder>/TELVIOData1 before restore YYYY-MM-DD hh-mm-ss.dat"
QString SafetyCopyPath(const QString& dataFolder, const QDateTime& now);

// The copies kept after downloads: <dataFolder>/Backup, the newest five.
inline constexpr int KeptAutomaticCopies = 5;
inline constexpr char AutomaticCopyFolder[] = "Backup";

// Copies the database of `dataFolder` (same key) into its Backup folder
// and removes the oldest copies past KeptAutomaticCopies. Returns the new
// copy's path; raises the reason, translated. Progress: the database's
// pages copied; a cancel leaves no copy and every older one.
QString MakeAutomaticCopy(const QString& dataFolder, const QDateTime& now,
                          const TProgress& progress = {});
