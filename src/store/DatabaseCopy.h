#pragma once

#include "SqlConnection.h"

#include <QString>
#include <functional>

// Copies the database open on `source` into a new encrypted file at
// `target` in `format`, keyed with `targetKey` by the engine's
// own key derivation. Everything is read in one transaction, so the copy
// is consistent even while another connection writes. `inside` then changes the copy, open on the
// connection it is given, in a transaction of its own. The file appears
// at `target` whole (written, synced, renamed over what was there, owner
// only) or not at all; raises the reason, translated, leaving `target` as
// it was. A symbolic link, a folder or a special file at `target` is
// refused.
//
// `progress` counts bytes as TSqlConnection::ExportInto does and is told
// the total again while `inside` runs, once it is done and once the copy
// is synced; it can stop the work at each of those moments, the last one
// before the rename: `target` is then as it was, no partial file is left
// and TCancelled is raised. Returns the total.
qint64 ExportDatabase(TSqlConnection& source, const QString& target, const QString& targetKey,
                      const std::function<void(TSqlConnection&)>& inside = {},
                      TCipherFormat format = CurrentCipherFormat, const TProgress& progress = {});

// Raises when `path` names something a copy must not replace: a symbolic
// link, a folder or anything but a regular file; or when its folder is
// missing.
void CheckCopyTarget(const QString& path);

// True when both paths name one file (the same device and inode).
bool SameFile(const QString& a, const QString& b);

// Copies the file byte for byte into a new file `to` (owner only, synced);
// never replaces one. Raises the reason; nothing is left at `to` then.
// `goOn` is asked before each mebibyte whether to go on; false leaves
// nothing at `to` and raises TCancelled.
void CopyFileSynced(const QString& from, const QString& to, const std::function<bool()>& goOn = {});

// Gives the file at `from` the second name `to`, at once and whatever its
// size, where the file system has links; copies it (as CopyFileSynced)
// where it has not. Never replaces a file. The new name is durable once
// the folder is synced (RenameSynced in the same folder does). `goOn` is
// the copy's.
void KeepUnderSecondName(const QString& from, const QString& to,
                         const std::function<bool()>& goOn = {});

// Writes the file's data to the disk. Raises the reason.
void SyncFile(const QString& path);

// Renames `from` over `to` and syncs the folder, so the new name survives a
// crash. Raises the reason.
void RenameSynced(const QString& from, const QString& to);

// A name in the folder of `path` that no file has, for a file being built.
QString PartialFileName(const QString& path);

// "<folder>/<stem>.dat", or "<stem> (2).dat" and so on when that is taken.
QString FreeDatabaseName(const QString& folder, const QString& stem);

// Removes a file the engine left partly written, with its journal.
void RemovePartialDatabase(const QString& path);

// "%1: %2" with the system's reason for errno `error`.
QString SystemReason(int error);
