#pragma once

#include <QString>
#include <functional>

class QIODevice;

// How a save of a report or an export ended. Only the UI turns a status into
// a box.
enum class TSaveStatus {
    Saved,
    NoResults,         // nothing to write; refused before any file is touched
    FileInUse,         // the file exists and cannot be replaced now
    FolderNotWritable, // the folder does not let us create a file
    IsFolder,          // the name is a folder's
    Failed,            // anything else; Detail says what the system said
};

struct TSaveResult {
    TSaveStatus Status = TSaveStatus::Saved;
    QString
        Detail; // the folder for FolderNotWritable and IsFolder, the system's message for Failed
    bool Ok() const { return Status == TSaveStatus::Saved; }
};

// `fileName` with `extension` (".pdf", ".csv") appended unless its name
// already ends with it, in any case.
QString WithExtension(const QString& fileName, const QString& extension);

// What stands in the way of writing `fileName` now, asked before anything
// is touched and before the user is asked to replace a file: a folder that
// takes no new file, a folder of that name, a file in use. Saved when
// nothing does.
TSaveResult SaveObstacle(const QString& fileName);

// Writes `fileName` whole or not at all (refused first for what
// SaveObstacle finds): `write` fills a temporary file in
// the same folder, which replaces the file only once every byte is written,
// flushed to disk (QSaveFile's commit does) and closed without error. On any failure the old file
// (if any) is left as it was and the temporary file is removed. `write` returns false when it could
// not write everything; what it raises (TCancelled) comes out here, the
// temporary file removed and the old file as it was.
TSaveResult SaveWhole(const QString& fileName, const std::function<bool(QIODevice&)>& write);
