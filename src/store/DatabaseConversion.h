#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class TSqlConnection;

// A database written by the former engine is converted to the current
// engine's format the first time the program opens it for writing, in a
// way that survives the program being killed or the disk filling at any
// moment: the converted file is built beside the database under a name of
// its own, checked, synced, and only then renamed over the database; the
// former file stays, under a second name with the date and time, as the
// safety copy. Until the rename the database is the former file, whole,
// and the next start converts it again.

// The moments of a conversion, in their order, for tests that end it there.
enum class TConversionStep {
    Exported,   // the converted file is written beside the database
    Checked,    // ... read back whole and found to hold every row
    SafetyKept, // the former file has its second name
    Renamed,    // the converted file has the database's name
};

struct TConversionOutcome {
    bool Converted = false;
    QString SafetyCopy; // the former file's new name, when converted
    QString Problem;    // why it was not, translated; empty when it was or need not be
};

// "<folder>/.TELVIOData1.dat.converting": where the converted file is built.
QString ConversionFilePath(const QString& databasePath);

// Converts the database open on `connection` (the program's own, holding
// the lock file) when it is in a former format and its folder can be
// written; reopens the connection on the converted file then. A database
// that is current, read-only or in a read-only folder is left as it is.
// On failure the connection stays on the former file, which is unchanged,
// and the outcome says why. `reached` is told each step as it is done.
TConversionOutcome ConvertFormerFormat(TSqlConnection& connection, const QByteArray& key,
                                       const std::function<void(TConversionStep)>& reached = {});

// The status bar's note on a conversion that was done, translated: short
// enough for its panel; the whole, with the safety copy's name, for its tip.
QString ConversionNote(const TConversionOutcome& outcome);
QString ConversionDetail(const TConversionOutcome& outcome);
