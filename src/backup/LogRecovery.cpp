#include "LogRecovery.h"

#include "DatabaseSchema.h"
#include "HistoryStore.h"
#include "RecordImport.h"
#include "ResultSet.h"
#include "SqlConnection.h"
#include "StatementPoll.h"
#include "Translation.h"

#include <QStringList>
#include <algorithm>

namespace {

// Hands the records to the import one by one, telling the progress how
// many it has had.
class TReadingSource final : public TRecordSource {
public:
    TReadingSource(std::vector<TImportRecord>& records, const TProgress& progress, qint64 total)
        : Records(records), Progress(progress), Total(total) {}
    bool Pop(TImportRecord& record) override {
        if (Next >= Records.size())
            return false;
        Advance(Progress, static_cast<qint64>(Next), Total);
        record = std::move(Records[Next++]);
        return true;
    }

private:
    std::vector<TImportRecord>& Records;
    const TProgress& Progress;
    qint64 Total;
    size_t Next = 0;
};

// How many of the engine's steps the write runs between two looks at the
// progress: a record's row takes some dozens.
constexpr int WritePollSteps = 10000;
// The write changes up to three rows a record: into the list, into the
// history when it is new there, out of the list again.
constexpr qint64 ChangesPerRecord = 3;

// Row numbers go into one statement at most this many at a time.
constexpr size_t KeysPerStatement = 20000;

// 45000 keys take three statements, of 20000, 20000 and 5000; no keys, none.
void DeleteListRows(TSqlConnection& connection, const std::vector<qint64>& keys) {
    for (size_t from = 0; from < keys.size(); from += KeysPerStatement) {
        QStringList list;
        for (size_t i = from; i < std::min(keys.size(), from + KeysPerStatement); ++i)
            list << QString::number(keys[i]);
        connection.Execute(QStringLiteral("DELETE FROM %1 WHERE fID IN (%2)")
                               .arg(ResultLogTable, list.join(u',')));
    }
}

} // namespace

QString RecoveryText(const TRecoveryTally& tally) {
    return TranslateText(
               QStringLiteral(
                   "%1 results recovered, %2 already in the history, %3 blocks unreadable"))
        .arg(tally.Recovered)
        .arg(tally.Known)
        .arg(tally.Unreadable);
}

TRecoveryTally RecoverRecords(TSqlConnection& connection, TLogReading reading,
                              const TProgress& progress) {
    TRecoveryTally tally;
    tally.Unreadable = reading.Unreadable;
    const int records = static_cast<int>(reading.Records.size());
    // Each record is counted twice: once read into a row, once written.
    const qint64 total = 2 * static_cast<qint64>(records);
    if (records == 0) {
        Advance(progress, 0, 0);
        return tally;
    }

    // The rows pass through the list's table inside the one transaction
    // that writes them to the history, and leave it again there.
    TResultSet rows(QStringLiteral("qryRecover"));
    rows.SetConnection(&connection);
    rows.SetSQL({QStringLiteral("Select * from %1 Where 0 = 1").arg(ResultLogTable)});
    QList<TFieldDef> fields;
    for (const TColumnDef& column : ResultLogColumns())
        fields.append(
            TFieldDef{column.Name, column.Type, column.Name == QLatin1String("fID"), false});
    rows.SetFieldDefs(fields);

    TReadingSource source(reading.Records, progress, total);
    int posted = 0;
    THistoryTally history;
    ImportRecords(source, rows, posted, {}, [&] {
        TResultSet::TBatchSteps steps;
        steps.After = [&](const std::vector<qint64>& keys) {
            history = AddToHistory(connection, keys);
            DeleteListRows(connection, keys);
        };
        // A cancel interrupts the statement running; the batch's
        // transaction is then rolled back whole.
        const qint64 changesBefore = connection.TotalChanges();
        qint64 done = records;
        std::function<bool()> goOn;
        if (progress)
            goOn = [&] {
                const qint64 written =
                    (connection.TotalChanges() - changesBefore) / ChangesPerRecord;
                done = std::max(done, records + std::min<qint64>(records, written));
                return progress(done, total);
            };
        TStatementPoll poll(connection, std::move(goOn), WritePollSteps);
        // A write that ended was committed, asked to stop or not: it is
        // past taking back.
        try {
            rows.UpdateBatch(steps);
        } catch (...) {
            if (!poll.Stopped())
                throw;
            poll.End();
            poll.RaiseStop();
        }
    });
    tally.Recovered = history.New;
    tally.Known = history.Known;
    tally.Unreadable += records - posted;
    // The results are written: an answer false now comes too late and is
    // not heeded.
    if (progress)
        progress(total, total);
    return tally;
}

TRecoveryTally RecoverFromLog(TSqlConnection& connection, const QString& logPath,
                              const TProgress& progress) {
    // The number of records is known once the log is read.
    Advance(progress, 0, 0);
    return RecoverRecords(connection, ReadTransferLogFile(logPath), progress);
}
