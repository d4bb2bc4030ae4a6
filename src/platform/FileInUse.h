#pragma once

#include <QString>

// Whether a file may not be replaced now. False when nothing exists at
// `path`. True when it cannot be opened for reading and writing (read-only,
// no permission, a folder or other non-file), when a lock is held on it
// (flock, or a POSIX record lock of another process), or when another
// process holds it open for writing. The probe opens the file and closes it
// again at once; it changes nothing.
bool IsFileInUse(const QString& path);
