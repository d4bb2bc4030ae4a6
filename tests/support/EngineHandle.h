#pragma once

#include "SqlConnection.h"

#include <QByteArray>
#include <QString>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

// Keys a handle of the engine's own on a database this program made, the
// way the program's connection does, for a test that reads the file or
// holds its lock beside the program.
inline int KeyEngineHandle(sqlite3* db, const QByteArray& key) {
    int rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(
            db,
            ("PRAGMA cipher_page_size = " + QByteArray::number(CurrentCipherFormat.PageSize) +
             "; PRAGMA kdf_iter = " + QByteArray::number(CurrentCipherFormat.KdfIterations))
                .constData(),
            nullptr, nullptr, nullptr);
    return rc;
}

// The engine's own words for a file that its key does not open: they are
// what the program shows, and they differ between the engine's versions.
inline QString NotADatabaseMessage() {
    return QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB));
}
