#pragma once

#include "HistoryRecord.h"
#include "Progress.h"
#include "RecordImport.h"

#include <QByteArrayView>
#include <QDate>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class THistoryChosen;
class TSqlConnection;

// Test days a history query covers, both ends included; an end that is not
// set does not limit. From after To covers nothing.
struct THistoryPeriod {
    std::optional<QDate> From;
    std::optional<QDate> To;
};

// What the History page lists. Every pass over the history's rows (the
// grid's windows, the figures, the chart, the exports) reads through one
// filter, so a new way to narrow the list is one field here and one
// condition in the store.
struct THistoryFilter {
    THistoryPeriod Period;
    bool WithRemoved = false; // removed results too
    // One person's results (NotAssignedPatientID: no person's); none: all.
    std::optional<qint64> Person = std::nullopt;
    bool FastingOnly = false; // results taken fasting only
    // Results numbered at most this: a list as it stood when it was
    // counted, which results written since do not join. None: every one.
    std::optional<qint64> UpToKey = std::nullopt;
};

// Hands rows over one at a time; the visitor returns false to stop.
using THistoryVisitor = std::function<bool(const THistoryRecord&)>;

// One result as the database stores it, with only what the CSV writes:
// its texts are the columns' UTF-8 bytes, unchecked (a writer that needs
// them as text decodes them as TSqlStatement::ColumnText does), valid only
// while the visitor runs. A pass over a million rows then makes no string.
struct THistoryStoredRow {
    TDateTime TestDateTime = 0; // fDate, read as THistoryRecord reads it
    TDateTime Downloaded = 0;   // fDateTime
    QByteArrayView TimeText;
    QByteArrayView MeterType;
    QByteArrayView SerialNumber;
    std::optional<double> Cholesterol;
    QByteArrayView CholesterolUnit;
    QByteArrayView CholesterolFlag;
    std::optional<double> Control;
    QByteArrayView ControlUnit;
    QByteArrayView ControlFlag;
    QByteArrayView Person; // its person's label (PersonLabel); empty when not assigned
    QByteArrayView Note;
    QByteArrayView CholesterolLine; // fTELVO_s, the meter's line
    QByteArrayView ControlLine;     // fControl_s
    TMealRelation Meal = TMealRelation::Unknown;

    // The texts above, in their order, for code that copies them all.
    static constexpr int TextCount = 11;
    using TTexts = std::array<QByteArrayView, TextCount>;
    TTexts Texts() const {
        return {TimeText,    MeterType, SerialNumber, CholesterolUnit, CholesterolFlag, ControlUnit,
                ControlFlag, Person,    Note,         CholesterolLine, ControlLine};
    }
    void SetTexts(const TTexts& texts) {
        TimeText = texts[0];
        MeterType = texts[1];
        SerialNumber = texts[2];
        CholesterolUnit = texts[3];
        CholesterolFlag = texts[4];
        ControlUnit = texts[5];
        ControlFlag = texts[6];
        Person = texts[7];
        Note = texts[8];
        CholesterolLine = texts[9];
        ControlLine = texts[10];
    }
};
using THistoryStoredVisitor = std::function<bool(const THistoryStoredRow&)>;
// A stream of stored rows: calls the visitor for each, oldest first; false
// when the visitor stopped it.
using THistoryStoredSource = std::function<bool(const THistoryStoredVisitor&)>;

// A row's place in the list's order: its test date as the date indexes
// hold it (no date: empty) and its row number.
struct THistoryListKey {
    QString Day;
    qint64 Key = 0;
};

// What the history made of the results a download received.
struct THistoryTally {
    int New = 0;         // added to the history
    int Known = 0;       // the history held them already (removed ones included)
    int NotAssigned = 0; // of the new ones, those no person owns the meter of
};

// Adds the Result_Log rows `keys` to Result_Log_His, inside the caller's
// transaction, except those the history already holds; the unique index
// decides, so a result removed from the history stays removed. New rows
// get the history's own numbers and keep the moment they were downloaded.
// A new row goes to the person who owns its meter's serial number, else
// to nobody (NotAssignedPatientID); the transfer is noted on the persons it
// went to. Raises the engine's message.
THistoryTally WriteHistoryBatch(TSqlConnection& connection, const std::vector<qint64>& keys);
// The rows alone, without noting a transfer: results taken back from
// elsewhere than a download.
THistoryTally AddToHistory(TSqlConnection& connection, const std::vector<qint64>& keys);

// The step to install as the data module's AfterBatchWritten: writes the
// history of every batch and adds its figures to `tally`, which must
// outlive the data module's use of the step.
TBatchWrittenHook HistoryBatchStep(THistoryTally& tally);

// The history's queries and the user's patient row, over an open
// connection of the current schema.
class THistoryStore {
public:
    explicit THistoryStore(TSqlConnection& connection) : Conn(connection) {}

    // Newest test first. Removed results only when `withRemoved`.
    std::vector<THistoryRecord> Records(const THistoryPeriod& period, bool withRemoved) const;

    // The filter's rows are ordered newest test first (then the history's
    // latest number first); the date index serves the order, so none of
    // these reads more rows than it returns, the count aside.
    qint64 Count(const THistoryFilter& filter) const;
    // Whose results the filter lists: persons' fIDs, NotAssignedPatientID
    // for results of no one.
    std::vector<qint64> PersonsIn(const THistoryFilter& filter) const;
    // At most `limit` rows from position `offset` on.
    std::vector<THistoryRecord> Window(const THistoryFilter& filter, qint64 offset,
                                       int limit) const;
    // At most `limit` rows in the list's order from the row at `from` on,
    // that row included; from the first row when none. A seek of the date
    // index, wherever `from` stands.
    std::vector<THistoryRecord> WindowFrom(const THistoryFilter& filter,
                                           const std::optional<THistoryListKey>& from,
                                           int limit) const;
    // The keys of at most `count` rows in the list's order, from the row
    // `skip` rows after the row at `from` (the first row when none) on,
    // with whether each is removed. Reads the date index and, only where
    // the filter lists removed results too, each row's flag.
    std::vector<std::pair<qint64, bool>> KeysFrom(const THistoryFilter& filter,
                                                  const std::optional<THistoryListKey>& from,
                                                  qint64 skip, qint64 count) const;
    // The highest row number the history holds; 0 when it is empty.
    qint64 LastKey() const;
    // The places of the rows `step`, 2 * `step`, ... rows after the row at
    // `from` (the first row when none), at most `count` of them: marks to
    // seek to later. Reads the date index alone, not the rows.
    std::vector<THistoryListKey> ListMarks(const THistoryFilter& filter,
                                           const std::optional<THistoryListKey>& from, int step,
                                           int count) const;
    // Every row, one at a time, oldest first when `oldestFirst`, else in
    // the list's order; false when the visitor stopped.
    bool ForEach(const THistoryFilter& filter, bool oldestFirst,
                 const THistoryVisitor& visitor) const;
    // The same rows oldest first with only what the figures and the chart
    // read: the key, the test moment and both readings; the other fields
    // stay empty. A pass over a long period reads a third of the columns.
    bool ForEachReading(const THistoryFilter& filter, const THistoryVisitor& visitor) const;
    // The filter's rows oldest first, as ForEach hands them, as stored.
    bool ForEachStored(const THistoryFilter& filter, const THistoryStoredVisitor& visitor) const;
    // Where the row of `key` stands in the filter's order; none when the
    // filter does not list it.
    std::optional<qint64> Position(const THistoryFilter& filter, qint64 key) const;
    std::optional<THistoryRecord> Record(qint64 key) const;
    // The first and last test moment among the filter's rows whose date
    // reads as one; none when no row's does. Two steps of the date index.
    std::optional<std::pair<TDateTime, TDateTime>> TestSpan(const THistoryFilter& filter) const;
    // Marks the results of these row numbers removed (or not); returns how
    // many changed. One transaction, with progress and cancel as the
    // commands of TPersonStore::Assign have them.
    int SetRemoved(const std::vector<qint64>& keys, bool removed, const TProgress& progress = {});
    // The same for the chosen results.
    int SetRemoved(const THistoryChosen& chosen, bool removed, const TProgress& progress = {});

    // The first person; an empty patient when there is none.
    TPatient ReadPatient() const;
    // Writes name, birth date, targets and their unit of the first person;
    // makes them when there is none. Refused as TPersonStore::Save refuses.
    void WritePatient(const TPatient& patient);

private:
    TSqlConnection& Conn;
};

// fUnitType of Patient_info and the unit text it stands for.
QString PatientUnitText(qint64 unitType);
std::optional<qint64> PatientUnitType(const QString& unit);
