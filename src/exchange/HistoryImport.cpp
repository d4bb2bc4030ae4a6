#include "HistoryImport.h"

#include "DatabaseSchema.h"
#include "HistoryTriggerPause.h"
#include "OwnerFile.h"
#include "PersonStore.h"
#include "SqlConnection.h"
#include "Translation.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#include <unistd.h>
#include <unordered_set>

namespace {

// The columns that make a history row one result, as its unique index
// has them.
const QString SameResult = QStringLiteral(
    "IFNULL(fDate,'') = ?1 AND IFNULL(fMeterType,'') = ?2 AND IFNULL(fSN,'') = ?3 AND "
    "IFNULL(fTime_String,'') = ?4 AND IFNULL(fTELVO_s,'') = ?5 AND IFNULL(fControl_s,'') = ?6");

// Fills ?1 to ?6; bind positions count from 0, so position 0 is ?1. SameResult and the INSERT in
// StoreImport both number their parameters to suit this order, and a change here must be made in
// both.
void BindIdentity(TSqlStatement& s, const TImportRow& row) {
    s.BindText(0, DateTimeToIsoText(row.Test));
    s.BindText(1, row.MeterType);
    s.BindText(2, row.SerialNumber);
    s.BindText(3, row.TimeText);
    s.BindText(4, row.Cholesterol.Line);
    s.BindText(5, row.Control.Line);
}

// A reading's number; NULL where the download stores none.
void BindValue(TSqlStatement& s, int index, const std::optional<double>& value) {
    if (value)
        s.BindFloat(index, *value);
    else
        s.BindNull(index);
}

TPreviewRow Listed(const TImportRow& row, bool known, bool repeats) {
    return {row.Line,
            row.Problem,
            known,
            row.DateField,
            row.CholesterolField,
            row.ControlField,
            row.MeterType.left(200),
            row.SerialNumber.left(200),
            repeats};
}

// A row's result as the unique index of the history tells results apart
// (the columns SameResult compares), as two 64-bit hashes of differing
// seeds: a file of millions of rows is told apart in 16 bytes a result,
// and two results taken for one are too rare to count.
struct TResultKey {
    quint64 A = 0;
    quint64 B = 0;
    bool operator==(const TResultKey& other) const { return A == other.A && B == other.B; }
};
struct TResultKeyHash {
    std::size_t operator()(const TResultKey& key) const { return static_cast<std::size_t>(key.A); }
};

TResultKey KeyOf(const TImportRow& row) {
    // Each field with its length before it, so that no two rows' fields
    // run together into one text.
    QString text;
    for (const QString& field : {DateTimeToIsoText(row.Test), row.MeterType, row.SerialNumber,
                                 row.TimeText, row.Cholesterol.Line, row.Control.Line}) {
        text += QString::number(field.size());
        text += u':';
        text += field;
    }
    const auto bytes = static_cast<std::size_t>(text.size()) * sizeof(QChar);
    return {qHashBits(text.constData(), bytes, 0x9E3779B97F4A7C15ULL),
            qHashBits(text.constData(), bytes, 0xC2B2AE3D27D4EB4FULL)};
}

// A transaction that only reads, ended when it goes out of scope; none
// when the caller has one open already.
class TReadTransaction {
public:
    explicit TReadTransaction(TSqlConnection& connection)
        : Connection(connection), Own(!connection.InTransaction()) {
        // Own was settled before this call; asking InTransaction again in the destructor would
        // also be true for a caller's transaction and end it. Rollback is enough there, as the
        // scope writes nothing.
        if (Own)
            Connection.BeginTransaction();
    }
    ~TReadTransaction() {
        if (Own)
            Connection.Rollback();
    }
    TReadTransaction(const TReadTransaction&) = delete;
    TReadTransaction& operator=(const TReadTransaction&) = delete;

private:
    TSqlConnection& Connection;
    const bool Own;
};

// First column of the first row, or 0 when the query gives no row.
qint64 Number(TSqlConnection& connection, const QString& sql) {
    TSqlStatement s = connection.Prepare(sql);
    return s.Step() ? s.ColumnInteger(0) : 0;
}

// How far the reading of the file is: its bytes read of its size (0 for a
// device that has none), told each time the reader took a block.
class TBytesRead {
public:
    TBytesRead(QIODevice& in, const TProgress& progress)
        : In(in), Progress(progress), Total(in.isSequential() ? 0 : in.size()) {
        Told = In.pos();
        Advance(Progress, Told, Total);
    }
    void Row() {
        if (!Progress || In.pos() == Told)
            return;
        Told = In.pos();
        Advance(Progress, Told, std::max(Total, Told));
    }
    // The file read to its end: the last call, still before anything is
    // kept.
    void End() {
        Told = std::max(Told, In.pos());
        Advance(Progress, Told, std::max(Total, Told));
    }

private:
    QIODevice& In;
    const TProgress& Progress;
    const qint64 Total;
    qint64 Told = 0;
};

// Rows an undo removes between two calls of the progress.
constexpr int RowsPerUndoStep = 256;

} // namespace

QString OpenImportFile(const QString& path, QFile& file) {
    QString error;
    bool special = false;
    const int fd = OpenRegularFileForReading(path, error, special);
    if (fd < 0) {
        if (!special)
            return error;
        return QFileInfo(path).isDir() ? TranslateText(QStringLiteral("it is a folder"))
                                       : TranslateText(QStringLiteral("it is not a regular file"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
}

// Slot 0 is passed over: PreviewImport counts good rows in New and Known, not in this array.
qint64 TImportPreview::WithProblems() const {
    qint64 sum = 0;
    for (std::size_t i = 1; i < Problems.size(); ++i)
        sum += Problems[i];
    return sum;
}

TImportPreview PreviewImport(TSqlConnection& connection, QIODevice& in, const TProgress& progress) {
    TImportPreview preview;
    TBytesRead bytes(in, progress);
    TCsvImportReader reader(in);
    preview.FileProblem = reader.ReadHeader();
    if (preview.FileProblem != TFileProblem::None) {
        preview.Digest = reader.Digest();
        bytes.End();
        return preview;
    }
    // One read transaction for every look-up: the database is locked and
    // its cache checked once, not once a row.
    TReadTransaction reading(connection);
    TSqlStatement known = connection.Prepare(
        QStringLiteral("SELECT 1 FROM Result_Log_His WHERE %1 LIMIT 1").arg(SameResult));
    TImportRow row;
    qsizetype listedProblems = 0;
    // The results met so far: the import adds a result once however often
    // the file repeats it, and the counts say so.
    std::unordered_set<TResultKey, TResultKeyHash> seen;
    while (reader.Next(row, false)) {
        bytes.Row();
        ++preview.Rows;
        bool isKnown = false;
        bool repeats = false;
        if (row.Problem == TRowProblem::None) {
            repeats = !seen.insert(KeyOf(row)).second;
            if (repeats) {
                ++preview.Repeated;
            } else {
                known.Reset();
                BindIdentity(known, row);
                isKnown = known.Step();
                ++(isKnown ? preview.Known : preview.New);
            }
        } else {
            ++preview.Problems[static_cast<std::size_t>(row.Problem)];
        }
        if (preview.Rows <= PreviewFirstRows) {
            reader.Show(row);
            preview.Listed.push_back(Listed(row, isKnown, repeats));
        } else if (row.Problem != TRowProblem::None && listedProblems < PreviewProblemRows) {
            ++listedProblems;
            reader.Show(row);
            preview.Listed.push_back(Listed(row, isKnown, repeats));
        } else {
            ++preview.NotListed;
        }
    }
    if (reader.ReadFailed())
        preview.FileProblem = TFileProblem::Unreadable;
    preview.Digest = reader.Digest();
    bytes.End();
    return preview;
}

TImportOutcome StoreImport(TSqlConnection& connection, QIODevice& in, const QString& source,
                           qint64 personId, const QByteArray& digest, const TProgress& progress) {
    TImportOutcome outcome;
    TBytesRead bytes(in, progress);
    TCsvImportReader reader(in);
    if (reader.ReadHeader() != TFileProblem::None) {
        outcome.Status = TImportOutcome::TStatus::FileProblem;
        return outcome;
    }
    connection.BeginTransaction();
    try {
        const qint64 base =
            Number(connection, QStringLiteral("SELECT IFNULL(MAX(rowid), 0) FROM Result_Log_His"));
        outcome.ImportId = Number(
            connection,
            QStringLiteral("SELECT IFNULL(MAX(fID), 0) + 1 FROM %1").arg(HistoryImportTable));
        const QString now = DateTimeToIsoText(Now());
        // Every row's day noted at the end in one statement, not by the
        // insert trigger once a row.
        THistoryTriggerPause dayTrigger(connection, HistoryDayInsertTrigger);
        // The history numbers its rows itself, rowid and fID one value.
        TSqlStatement insert = connection.Prepare(QStringLiteral(
            "INSERT OR IGNORE INTO Result_Log_His (rowid, fID, fPatientID, fDate, fTime, "
            "fMeterType, fSN, fTime_String, fTELVO_s, fControl_s, fDateTime, fTELVO_v, "
            "fTELVO_Unit, fTELVO_Flag, fControl_v, fControl_Unit, fControl_Flag, fRemoved, "
            "fSource, fImportID, fFasting, fComments) VALUES (?7, ?7, ?8, ?1, ?9, ?2, ?3, ?4, ?5, "
            "?6, ?10, ?11, ?12, ?13, ?14, ?15, ?16, 0, ?17, ?18, ?19, ?20)"));
        TImportRow row;
        while (reader.Next(row, false)) {
            bytes.Row();
            if (row.Problem != TRowProblem::None)
                continue;
            insert.Reset();
            BindIdentity(insert, row);
            insert.BindInteger(6, base + outcome.Added + 1);
            insert.BindInteger(7, personId);
            insert.BindText(8, DateTimeToIsoText(row.TestTime));
            insert.BindText(9, row.Downloaded ? DateTimeToIsoText(*row.Downloaded) : now);
            BindValue(insert, 10, row.Cholesterol.Value);
            insert.BindText(11, row.Cholesterol.Unit);
            insert.BindText(12, row.Cholesterol.Flag);
            BindValue(insert, 13, row.Control.Value);
            insert.BindText(14, row.Control.Unit);
            insert.BindText(15, row.Control.Flag);
            insert.BindText(16, source);
            insert.BindInteger(17, outcome.ImportId);
            if (row.Meal == TMealRelation::Unknown)
                insert.BindNull(18);
            else
                insert.BindInteger(18, row.Meal == TMealRelation::Fasting ? 1 : 0);
            if (row.Note.trimmed().isEmpty())
                insert.BindNull(19);
            else
                insert.BindText(19, row.Note);
            insert.Step();
            outcome.Added += connection.Changes();
        }
        insert.Finalize();
        dayTrigger.MarkStale(QStringLiteral("fImportID = ?"),
                             [&](TSqlStatement& s) { s.BindInteger(0, outcome.ImportId); });
        dayTrigger.Resume();
        if (reader.ReadFailed()) {
            outcome.Status = TImportOutcome::TStatus::FileProblem;
        } else if (!digest.isEmpty() && reader.Digest() != digest) {
            outcome.Status = TImportOutcome::TStatus::FileChanged;
        }
        if (outcome.Status != TImportOutcome::TStatus::Imported) {
            connection.Rollback();
            outcome.Added = 0;
            outcome.ImportId = 0;
            return outcome;
        }
        // The last moment a stop can take it all back.
        bytes.End();
        // An import that added nothing has nothing to undo: the last one
        // that did stays the one to take back.
        if (outcome.Added == 0) {
            connection.Commit();
            return outcome;
        }
        TSqlStatement log = connection.Prepare(
            QStringLiteral("INSERT INTO %1 (fID, fSource, fImported, fAdded) VALUES (?, ?, ?, ?)")
                .arg(HistoryImportTable));
        log.BindInteger(0, outcome.ImportId);
        log.BindText(1, source);
        log.BindText(2, now);
        log.BindInteger(3, outcome.Added);
        log.Step();
        connection.Commit();
    } catch (...) {
        connection.Rollback();
        throw;
    }
    return outcome;
}

// Looks at the highest number alone, so undo goes one step deep: with imports 1 and 2, undoing 2
// does not offer 1 next. StoreImport does not set fUndone, so the column's default must read as 0.
std::optional<TPastImport> LastImport(TSqlConnection& connection) {
    TSqlStatement s = connection.Prepare(
        QStringLiteral("SELECT fID, fSource, fImported, fAdded, fUndone FROM %1 ORDER BY fID "
                       "DESC LIMIT 1")
            .arg(HistoryImportTable));
    if (!s.Step() || s.ColumnInteger(4) != 0)
        return std::nullopt;
    TPastImport record;
    record.Id = s.ColumnInteger(0);
    record.Source = s.ColumnText(1);
    TryIsoTextToDateTime(s.ColumnText(2), record.Imported);
    record.Added = s.ColumnInteger(3);
    return record;
}

qint64 UndoLastImport(TSqlConnection& connection, const TProgress& progress) {
    qint64 removed = 0;
    connection.BeginTransaction();
    try {
        const std::optional<TPastImport> last = LastImport(connection);
        if (!last) {
            connection.Rollback();
            return 0;
        }
        const QString id = QString::number(last->Id);
        // Results a download has listed since stay in the history, now as
        // downloaded ones; the unique index finds them.
        connection.Execute(
            QStringLiteral(
                "UPDATE Result_Log_His SET fImportID = NULL, fSource = NULL WHERE fImportID = %1 "
                "AND rowid IN (SELECT h.rowid FROM Result_Log r JOIN Result_Log_His h ON "
                "IFNULL(h.fDate,'') = IFNULL(r.fDate,'') AND IFNULL(h.fMeterType,'') = "
                "IFNULL(r.fMeterType,'') AND IFNULL(h.fSN,'') = IFNULL(r.fSN,'') AND "
                "IFNULL(h.fTime_String,'') = IFNULL(r.fTime_String,'') AND IFNULL(h.fTELVO_s,'') "
                "= IFNULL(r.fTELVO_s,'') AND IFNULL(h.fControl_s,'') = IFNULL(r.fControl_s,''))")
                .arg(id));
        const qint64 total = Number(
            connection,
            QStringLiteral("SELECT count(*) FROM Result_Log_His WHERE fImportID = %1").arg(id));
        Advance(progress, 0, total);
        // A step at a time, so that the progress is told and can stop it;
        // the transaction takes every step back then.
        TSqlStatement step = connection.Prepare(
            QStringLiteral("DELETE FROM Result_Log_His WHERE rowid IN (SELECT rowid FROM "
                           "Result_Log_His WHERE fImportID = %1 LIMIT %2)")
                .arg(id)
                .arg(RowsPerUndoStep));
        for (;;) {
            step.Reset();
            step.Step();
            const int changes = connection.Changes();
            if (changes == 0)
                break;
            removed += changes;
            Advance(progress, removed, std::max(total, removed));
        }
        step.Finalize();
        connection.Execute(
            QStringLiteral("UPDATE %1 SET fUndone = 1 WHERE fID = %2").arg(HistoryImportTable, id));
        // The last moment a stop can take it all back.
        Advance(progress, removed, removed);
        connection.Commit();
    } catch (...) {
        connection.Rollback();
        throw;
    }
    return removed;
}

QString RowProblemText(TRowProblem problem) {
    switch (problem) {
    case TRowProblem::None:
        return {};
    case TRowProblem::NoDate:
        return TranslateText(QStringLiteral("No date"));
    case TRowProblem::BadDate:
        return TranslateText(QStringLiteral("Not a date"));
    case TRowProblem::AmbiguousDate:
        return TranslateText(QStringLiteral("Ambiguous date: day and month could be either way"));
    case TRowProblem::NoValue:
        return TranslateText(QStringLiteral("No value"));
    case TRowProblem::BadValue:
        return TranslateText(QStringLiteral("The value is not a number"));
    case TRowProblem::UnknownUnit:
        return TranslateText(QStringLiteral("Unknown unit"));
    case TRowProblem::UnknownFlag:
        return TranslateText(QStringLiteral("Unknown flag"));
    case TRowProblem::OutOfRange:
        return TranslateText(QStringLiteral("A value no meter shows"));
    case TRowProblem::TooLong:
        return TranslateText(QStringLiteral("The line is too long"));
    case TRowProblem::UnclosedQuote:
        return TranslateText(QStringLiteral("A quote is never closed"));
    case TRowProblem::NulByte:
        return TranslateText(QStringLiteral("The line holds NUL bytes"));
    case TRowProblem::BadTime:
        return TranslateText(QStringLiteral("Not a time of day"));
    case TRowProblem::FlagWithNumber:
        return TranslateText(QStringLiteral("A number beside HI or LO"));
    case TRowProblem::UnknownFasting:
        return TranslateText(QStringLiteral("Fasting is neither \"yes\", \"no\" nor empty"));
    case TRowProblem::LongNote:
        return TranslateText(QStringLiteral("A note longer than %1 characters")).arg(NoteLimit);
    case TRowProblem::FutureDate:
        return TranslateText(QStringLiteral("A date after today"));
    }
    return {};
}

QString RepeatedRowText() {
    return TranslateText(QStringLiteral("Repeats another row of the file"));
}

QString RepeatedRowsText(qint64 rows) {
    return TranslateText(QStringLiteral("%1 rows repeat another row of the file.")).arg(rows);
}

QString FileProblemText(TFileProblem problem) {
    switch (problem) {
    case TFileProblem::None:
        return {};
    case TFileProblem::Empty:
        return TranslateText(QStringLiteral("The file is empty."));
    case TFileProblem::NoDateColumn:
        return TranslateText(QStringLiteral("The file has no \"date\" column."));
    case TFileProblem::NoValueColumn:
        return TranslateText(
            QStringLiteral("The file has no \"cholesterol\" or \"control\" column."));
    case TFileProblem::Unreadable:
        return TranslateText(QStringLiteral("The file could not be read."));
    }
    return {};
}
