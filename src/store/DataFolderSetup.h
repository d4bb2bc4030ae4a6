#pragma once

#include <QString>

// A new installation's data: the Data folder (private to its owner when it
// is made here) and in it an empty encrypted database with the result
// store's tables and one System_Info row. An existing database is never
// replaced.

enum class TKeyChoice {
    Keep,     // the key file already there, or the default password
    New,      // a key file with a fresh random password
    FromText, // a key file with the given password
};

enum class TSetupOutcome { Created, DatabaseExists };

// Raises an Exception naming what failed; a key file written by this call
// is removed again then, and when the database turns out to exist.
TSetupOutcome CreateDataFolder(const QString& dataFolder, TKeyChoice keyChoice,
                               QString key = QString());

// The first start of an installed copy: a Data folder and a database with a
// key of its own below the data root, unless a database is already there.
// True when it made them.
bool PrepareUserDataFolder(const QString& dataRoot);
