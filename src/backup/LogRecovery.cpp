/*
 * Turns the records read from a transfer log into history rows and tallies the outcome.
 * RecoverRecords hands them through a TReadingSource to ImportRecords, which fills a result set on
 * the list's table. The batch write then passes the new row keys to AddToHistory and
 * DeleteListRows.
 */
#include "LogRecovery.h"

#include "DatabaseSchema.h"
#include "HistoryStore.h"
#include "RecordImport.h"
#include "ResultSet.h"
#include "SqlConnection.h"
#include "Translation.h"

#include <QStringList>

namespace {

class TReadingSource final : public TRecordSource {
public:
    // Only a reference is kept, so the vector must outlive the source. Pop moves the records out,
    // which allows a single pass.
    explicit TReadingSource(std::vector<TImportRecord>& records) : Records(records) {}
    bool Pop(TImportRecord& record) override {
        if (Next >= Records.size())
            return false;
        record = std::move(Records[Next++]);
        return true;
    }

private:
    std::vector<TImportRecord>& Records;
    size_t Next = 0;
};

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

TRecoveryTally RecoverRecords(TSqlConnection& connection, TLogReading reading) {
    TRecoveryTally tally;
    tally.Unreadable = reading.Unreadable;
    const int records = static_cast<int>(reading.Records.size());
    if (records == 0)
        return tally;

    // The rows pass through the list's table inside the one transaction
    // that writes them to the history, and leave it again there.
    TResultSet rows(QStringLiteral("qryRecover"));
    rows.SetConnection(&connection);
    // The condition is never true, so the set starts empty and the list's existing rows stay out
    // of the batch.
    rows.SetSQL({QStringLiteral("Select * from %1 Where 0 = 1").arg(ResultLogTable)});
    QList<TFieldDef> fields;
    for (const TColumnDef& column : ResultLogColumns())
        fields.append(
            TFieldDef{column.Name, column.Type, column.Name == QLatin1String("fID"), false});
    rows.SetFieldDefs(fields);

    TReadingSource source(reading.Records);
    int posted = 0;
    THistoryTally history;
    ImportRecords(source, rows, posted, {}, [&] {
        TResultSet::TBatchSteps steps;
        // The order matters: AddToHistory gets the keys of list rows, which must still be there
        // when it runs.
        steps.After = [&](const std::vector<qint64>& keys) {
            history = AddToHistory(connection, keys);
            DeleteListRows(connection, keys);
        };
        rows.UpdateBatch(steps);
    });
    tally.Recovered = history.New;
    tally.Known = history.Known;
    // With 10 records read and 8 posted, 2 are added to the blocks the log reader could not read.
    tally.Unreadable += records - posted;
    return tally;
}

TRecoveryTally RecoverFromLog(TSqlConnection& connection, const QString& logPath) {
    return RecoverRecords(connection, ReadTransferLogFile(logPath));
}
