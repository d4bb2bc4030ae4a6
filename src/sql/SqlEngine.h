#pragma once

// The engine's own header, with its encryption API, for the connection's
// and the statement's code alone: nothing above this library sees it.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QString>

// The engine's message for the last failure on `db`.
inline QString EngineMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}
