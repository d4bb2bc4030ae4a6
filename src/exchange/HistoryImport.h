#pragma once

#include "CsvImport.h"
#include "Progress.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

class QFile;
class QIODevice;
class TSqlConnection;

// Bringing a CSV's results into the history: a preview that reads the file
// once and writes nothing, the store step that adds the good rows (to the
// history only, never to the list of the last download), and the undo of
// the last import. The file is read twice rather than held: a preview of a
// million rows keeps only what it lists.

struct TPreviewRow {
    qint64 Line = 0;
    TRowProblem Problem = TRowProblem::None;
    bool Known = false; // good, but the history holds it already
    QString Date;       // the date and time fields as the file gives them
    QString Cholesterol;
    QString Control;
    QString MeterType;
    QString SerialNumber;
    bool Repeats = false; // good, but an earlier row of the file is the same result
};

struct TImportPreview {
    TFileProblem FileProblem = TFileProblem::None;
    qint64 Rows = 0;  // rows that are not blank
    qint64 New = 0;   // good rows the history does not hold
    qint64 Known = 0; // good rows it holds already
    // Good rows the same result as an earlier row of the file: the import
    // adds such a result once. Rows = New + Known + Repeated + WithProblems.
    qint64 Repeated = 0;
    std::array<qint64, RowProblemCount> Problems{};
    qint64 WithProblems() const;
    // The first rows of the file, then further rows with a problem, up to
    // a bound each; NotListed counts the rest.
    std::vector<TPreviewRow> Listed;
    qint64 NotListed = 0;
    QByteArray Digest; // of the bytes read: the store step reads the same file
};

// Opens the file to import. A folder, a FIFO or a device (/dev/zero) is
// refused before a byte of it is read and without waiting on it: such a
// file may never end, or never begin. Empty when `file` is open; the
// reason, translated, otherwise.
QString OpenImportFile(const QString& path, QFile& file);

inline constexpr qsizetype PreviewFirstRows = 1000;
inline constexpr qsizetype PreviewProblemRows = 1000;

// `progress`, here and in StoreImport, counts the bytes of `in` read of its
// size (0 for a device that has none); a stop raises TCancelled, the
// database as it was.
TImportPreview PreviewImport(TSqlConnection& connection, QIODevice& in,
                             const TProgress& progress = {});

struct TImportOutcome {
    enum class TStatus {
        Imported,
        FileChanged, // the file is not what the preview read; nothing stored
        FileProblem,
    } Status = TStatus::Imported;
    qint64 Added = 0;
    qint64 ImportId = 0;
};

// Adds the good rows of `in` to the history for `personId`, marked with
// `source` (the file's name) and with a new import, in one transaction.
// Rows the history holds (removed ones included) are not added again.
// `digest`, when not empty, must match what the preview read.
TImportOutcome StoreImport(TSqlConnection& connection, QIODevice& in, const QString& source,
                           qint64 personId, const QByteArray& digest,
                           const TProgress& progress = {});

struct TPastImport {
    qint64 Id = 0;
    QString Source;
    TDateTime Imported = 0;
    qint64 Added = 0;
};

// The last import when it can still be undone.
std::optional<TPastImport> LastImport(TSqlConnection& connection);

// Removes the rows the last import added, in one transaction, and returns
// how many. A row that a download has since brought into the list stays,
// as a downloaded row: the list never holds a result the history lacks.
// 0 when there is nothing to undo. `progress` counts the rows removed of
// those to remove; a stop raises TCancelled with nothing changed.
qint64 UndoLastImport(TSqlConnection& connection, const TProgress& progress = {});

// The user's words for a row's problem and a file's, and for a row that
// repeats another of its file.
QString RepeatedRowText();
QString RowProblemText(TRowProblem problem);
// "N rows repeat another row of the file."
QString RepeatedRowsText(qint64 rows);
QString FileProblemText(TFileProblem problem);
