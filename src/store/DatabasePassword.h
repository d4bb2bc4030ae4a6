#pragma once

#include <QString>

// The database password is a setting of the result store. An installation
// that wants its own puts it in a key file beside the database, readable by
// its owner only; without one the password is the shipped default. The
// password is never shown, logged or put into an error message.

inline constexpr char DatabaseFileName[] = "TELVIOData1.dat";
inline constexpr char KeyFileName[] = "TELVIOData1.key";

// <dataFolder>/TELVIOData1.key
QString KeyFilePath(const QString& dataFolder);

// The password for the database in `dataFolder`: the key file's first line
// when there is a key file, otherwise the default. Raises when the key file
// can be read by others, belongs to someone else, cannot be read or holds
// no usable password.
// The caller wipes it (WipeSecret) once it is used.
QString DatabasePassword(const QString& dataFolder);
// The same password as the bytes the engine takes as its key, with no other
// copy left behind; the caller wipes them once they are used.
QByteArray DatabaseKey(const QString& dataFolder);

// Writes a new key file (mode 0600); never replaces an existing one.
void WriteKeyFile(const QString& dataFolder, const QString& password);

// A fresh random password for a new installation.
QString GenerateDatabasePassword();
