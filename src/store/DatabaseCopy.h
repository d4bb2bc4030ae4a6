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
void ExportDatabase(TSqlConnection& source, const QString& target, const QString& targetKey,
                    const std::function<void(TSqlConnection&)>& inside = {},
                    TCipherFormat format = CurrentCipherFormat);

// Raises when `path` names something a copy must not replace: a symbolic
// link, a folder or anything but a regular file; or when its folder is
// missing.
void CheckCopyTarget(const QString& path);

// True when both paths name one file (the same device and inode).
bool SameFile(const QString& a, const QString& b);

// Copies the file byte for byte into a new file `to` (owner only, synced);
// never replaces one. Raises the reason; nothing is left at `to` then.
void CopyFileSynced(const QString& from, const QString& to);

// Gives the file at `from` the second name `to`, at once and whatever its
// size, where the file system has links; copies it (as CopyFileSynced)
// where it has not. Never replaces a file. The new name is durable once
// the folder is synced (RenameSynced in the same folder does).
void KeepUnderSecondName(const QString& from, const QString& to);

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
