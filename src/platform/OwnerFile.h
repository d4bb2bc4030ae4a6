#pragma once

#include <QByteArray>
#include <QString>

// Files that hold the user's results in clear text (the transfer log, the
// diagnostic file) and pictures named by the settings file: opened so that
// a link or a special file put in their place cannot be turned against the
// user.

// Opens `path` for appending, creating it readable and writable by its
// owner only (0600); an existing file of the owner's loses any access by
// others. A symbolic link at the path is not followed, and anything but a
// regular file (a folder, a FIFO, a device) is refused without waiting on
// it. Returns the open descriptor, or -1 with `error` set to the reason.
int OpenOwnerAppendFile(const QString& path, QString& error);

// Reads a regular file whole (through a link, as settings files and
// pictures may be links). A FIFO, a device or a folder is refused without
// blocking on it, and so is a file larger than `maxBytes` (when not
// negative) before any of it is read. False with `error` set to the reason
// otherwise.
bool ReadRegularFile(const QString& path, QByteArray& bytes, QString& error, qint64 maxBytes = -1);

// Opens a regular file for reading (through a link) and returns its
// descriptor. A FIFO, a device or a folder is refused without waiting on it
// or reading a byte of it: such a file may never end. -1 otherwise, with
// `error` set to the reason and `special` to whether the path names
// something other than a regular file.
int OpenRegularFileForReading(const QString& path, QString& error, bool& special);

// Creates one folder level readable by its owner only (0700). True when it
// was created; false with errno set otherwise (EEXIST when it was there).
bool CreateOwnerFolder(const QString& path);
// Creates every missing level of `path` that way. True when `path` is a
// folder afterwards; false with errno set otherwise.
bool CreateOwnerFolders(const QString& path);
