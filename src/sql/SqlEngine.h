#pragma once

// The engine's own header, with its encryption API, for the connection's
// and the statement's code alone: nothing above this library sees it.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include "SqlError.h"

#include <QString>

// The engine's message for the last failure on `db`.
inline QString EngineMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Raises `message`, the engine's for the failure `rc`: as TDatabaseBusy
// when another connection holds the database.
[[noreturn]] inline void RaiseEngineMessage(const QString& message, int rc) {
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw TDatabaseBusy(message);
    throw Exception(message);
}

// The same with the message of the last failure on `db`.
[[noreturn]] inline void RaiseEngineError(sqlite3* db, int rc) {
    RaiseEngineMessage(EngineMessage(db), rc);
}
