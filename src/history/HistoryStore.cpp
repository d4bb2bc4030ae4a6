/*
 * Copies downloaded results from Result_Log into Result_Log_His and answers the queries made on
 * that history. A filtered query turns its filter into a TFilterSql, gives an empty answer when
 * that can list nothing, and binds the filter's values in the places its own parameters leave
 * free. The list runs by day and then row number, newest first, and the same pair serves as the
 * key from which a later window goes on. Removal changes a mark on the rows in one transaction,
 * with THistoryRowChange keeping the days in step.
 */
#include "HistoryStore.h"

#include "DatabaseSchema.h"
#include "DateTimeValue.h"
#include "HistoryChoice.h"
#include "HistoryRowChange.h"
#include "HistorySql.h"
#include "HistoryUnits.h"
#include "PersonStore.h"
#include "SqlConnection.h"

#include <QStringList>
#include <algorithm>

using namespace HistorySql;

namespace {

constexpr qint64 UserProviderID = PersonProviderID;

// The list's columns as the history takes them: a new result goes to the
// person who owns its meter, else to nobody.
QString SourceColumns() {
    // The person column is replaced within the list, so the columns keep the order in which the
    // INSERT names them. Spaces around the serial number are trimmed before it is looked up, and a
    // meter without an owner gives null, which IFNULL turns into NotAssignedPatientID.
    return HistoryCopiedColumns(QStringLiteral("r"))
        .replace(QStringLiteral("r.fPatientID"),
                 QStringLiteral("IFNULL((SELECT m.fPatientID FROM %1 m WHERE m.fSN = "
                                "TRIM(r.fSN)), %2)")
                     .arg(PatientMeterTable)
                     .arg(NotAssignedPatientID));
}

} // namespace

THistoryTally AddToHistory(TSqlConnection& connection, const std::vector<qint64>& keys) {
    THistoryTally tally;
    if (keys.empty())
        return tally;
    // The highest row number before anything is added. New rows are numbered above it, which is
    // how the count at the end tells them from older ones.
    qint64 lastKept = 0;
    {
        TSqlStatement last =
            connection.Prepare(QStringLiteral("SELECT IFNULL(MAX(rowid), 0) FROM Result_Log_His"));
        if (last.Step())
            lastKept = last.ColumnInteger(0);
    }
    // The history numbers its rows itself: the row number and fID of a new
    // row are one value, past every row number the table holds, in the
    // order the list's rows were written.
    for (size_t from = 0; from < keys.size(); from += KeysPerStatement) {
        // The end of a run is cut to the number of keys: 45000 keys go as 0 to 20000, 20000 to
        // 40000 and 40000 to 45000.
        const size_t to = std::min(keys.size(), from + KeysPerStatement);
        // The smallest key of the run makes the numbering start right after the table's highest
        // row. With that row at 100 and keys 7, 9 and 12, least - 1 is 6 and the new rows are 101,
        // 103 and 106. The keys may come in any order, and the next run reads the highest row
        // again.
        const qint64 least = *std::min_element(keys.begin() + static_cast<std::ptrdiff_t>(from),
                                               keys.begin() + static_cast<std::ptrdiff_t>(to));
        // OR IGNORE passes over a row that would break a uniqueness rule instead of failing the
        // statement, so the changes counted after it are the rows really added.
        connection.Execute(
            QStringLiteral("INSERT OR IGNORE INTO Result_Log_His (rowid, fID, %1, fRemoved) "
                           "SELECT b.base + r.fID - %4, b.base + r.fID - %4, %2, 0 "
                           "FROM Result_Log r, (SELECT IFNULL(MAX(rowid), 0) AS base FROM "
                           "Result_Log_His) b WHERE r.fID IN (%3) ORDER BY r.fID")
                .arg(HistoryCopiedColumns(), SourceColumns(), KeyList(keys, from, to))
                .arg(least - 1));
        tally.New += connection.Changes();
    }
    // What was not inserted counts as known: 5 keys with 3 rows added give 2. A key given twice
    // therefore adds to this number.
    tally.Known = static_cast<int>(keys.size()) - tally.New;
    TSqlStatement unassigned = connection.Prepare(
        QStringLiteral("SELECT count(*) FROM Result_Log_His WHERE rowid > %1 AND fPatientID = %2")
            .arg(lastKept)
            .arg(NotAssignedPatientID));
    if (unassigned.Step())
        tally.NotAssigned = static_cast<int>(unassigned.ColumnInteger(0));
    return tally;
}

// Opens no transaction of its own, so the history rows and the notes on the persons stand or fall
// with the caller's.
THistoryTally WriteHistoryBatch(TSqlConnection& connection, const std::vector<qint64>& keys) {
    const THistoryTally tally = AddToHistory(connection, keys);
    if (keys.empty())
        return tally;
    const QString now = DateTimeToIsoText(Now());
    // The last key of the whole batch names the meter type, so the runs below write the same one,
    // whichever keys they hold.
    const QString meter =
        QStringLiteral("(SELECT fMeterType FROM Result_Log WHERE fID = %1)").arg(keys.back());
    // The transfer is noted on the persons whose meters sent results.
    for (size_t from = 0; from < keys.size(); from += KeysPerStatement) {
        const size_t to = std::min(keys.size(), from + KeysPerStatement);
        // A result whose meter has no owner finds no partner in the join and so notes nothing on a
        // person.
        TSqlStatement update = connection.Prepare(
            QStringLiteral("UPDATE Patient_info SET fLast_transfer_date = ?, fLast_transfer_meter "
                           "= %1 WHERE fProviderID = %2 AND fID IN (SELECT m.fPatientID FROM "
                           "Result_Log r JOIN %3 m ON m.fSN = TRIM(r.fSN) WHERE r.fID IN (%4))")
                .arg(meter)
                .arg(UserProviderID)
                .arg(PatientMeterTable, KeyList(keys, from, to)));
        update.BindText(0, now);
        update.Step();
    }
    return tally;
}

// The hook holds the tally by reference and adds each batch to it, so the tally must outlive the
// hook and start from the counts it should add to.
TBatchWrittenHook HistoryBatchStep(THistoryTally& tally) {
    return [&tally](TSqlConnection& connection, const std::vector<qint64>& keys) {
        const THistoryTally batch = WriteHistoryBatch(connection, keys);
        tally.New += batch.New;
        tally.Known += batch.Known;
        tally.NotAssigned += batch.NotAssigned;
    };
}

namespace {

// ReadRecord takes these by position: the eight reading columns start at 7, fRemoved is 15 and the
// person's columns follow from 16. A column added or moved here means changing those numbers too.
const QString RecordColumns =
    QStringLiteral(
        "rowid, fID, fDateTime, fDate, fTime_String, fMeterType, fSN, fTELVO_s, fTELVO_v, "
        "fTELVO_Unit, fTELVO_Flag, fControl_s, fControl_v, fControl_Unit, fControl_Flag, "
        "fRemoved, ") +
    PersonColumns;
// Read by position in ForEachReading, with the eight reading columns from 2 on. The person's
// columns are left out, so that pass needs no names.
const QString ReadingColumns =
    QStringLiteral("rowid, fDate, fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, "
                   "fControl_v, fControl_Unit, fControl_Flag");
THistoryRecord ReadRecord(const TSqlStatement& s, const QHash<qint64, QString>& names) {
    THistoryRecord r;
    r.Key = s.ColumnInteger(0);
    r.Id = s.ColumnInteger(1);
    r.Downloaded = DateTimeOf(s, 2);
    // The date is kept as text beside its parsed value: a date that cannot be read becomes 0
    // there, while the text still tells what was stored.
    r.StoredDate = s.ColumnText(3);
    r.TestDateTime = DateTimeOf(s, 3);
    r.TimeText = s.ColumnText(4);
    r.MeterType = s.ColumnText(5);
    r.SerialNumber = s.ColumnText(6);
    ReadReadings(s, 7, r);
    r.Removed = s.ColumnInteger(15) != 0;
    ReadPersonColumns(s, 16, names, r);
    return r;
}

// The row number settles the order within one date, so that windows, marks and positions agree on
// it. The text starts with a space because it is put straight after the conditions.
QString ListOrder(bool oldestFirst) {
    return oldestFirst ? QStringLiteral(" ORDER BY %1, rowid").arg(DayKey)
                       : QStringLiteral(" ORDER BY %1 DESC, rowid DESC").arg(DayKey);
}

// Calls `row` for the list's rows from the row at `from` on (that row
// included), or from the first; `row` returns false to stop. The rows from
// a place on come from two ranges of the date index, the same date's lower
// numbers and then the older dates, each a seek and a walk: one condition
// over both would read every row's date.
void WalkList(TSqlConnection& conn, const QString& columns, const TFilterSql& where,
              const std::optional<THistoryListKey>& from,
              const std::function<bool(const TSqlStatement&)>& row) {
    if (where.Empty)
        return;
    // If one date has rows 9, 7 and 4 and the place is row 7, this part gives 7 and 4, and the
    // statement after it goes on with the older dates.
    if (from) {
        // One date's rows by number alone: the index then serves the order.
        TSqlStatement same = conn.Prepare(
            QStringLiteral("SELECT %1 FROM Result_Log_His WHERE %2 = ? AND rowid <= ? AND %3 "
                           "ORDER BY rowid DESC")
                .arg(columns, DayKey, where.Where));
        same.BindText(0, from->Day);
        same.BindInteger(1, from->Key);
        where.Bind(same, 2);
        // A visitor that stops here ends the whole walk; the older dates must not be started after
        // it.
        while (same.Step())
            if (!row(same))
                return;
    }
    // Without a starting place this condition is empty and the statement gives the whole list.
    // With one, its day takes the first parameter, and the filter's values move one place on.
    const QString older = from ? DayKey + QStringLiteral(" < ? AND ") : QString();
    TSqlStatement rest = conn.Prepare(QStringLiteral("SELECT %1 FROM Result_Log_His WHERE %2%3%4")
                                          .arg(columns, older, where.Where, ListOrder(false)));
    int next = 0;
    if (from)
        rest.BindText(next++, from->Day);
    where.Bind(rest, next);
    while (rest.Step())
        if (!row(rest))
            return;
}

} // namespace

// Holds the whole period in memory, newest first; ForEach gives the same rows one at a time.
std::vector<THistoryRecord> THistoryStore::Records(const THistoryPeriod& period,
                                                   bool withRemoved) const {
    std::vector<THistoryRecord> records;
    ForEach({period, withRemoved}, false, [&](const THistoryRecord& r) {
        records.push_back(r);
        return true;
    });
    return records;
}

qint64 THistoryStore::Count(const THistoryFilter& filter) const {
    const TFilterSql where(filter);
    if (where.Empty)
        return 0;
    TSqlStatement s =
        Conn.Prepare(QStringLiteral("SELECT count(*) FROM Result_Log_His WHERE ") + where.Where);
    where.Bind(s);
    return s.Step() ? s.ColumnInteger(0) : 0;
}

std::vector<qint64> THistoryStore::PersonsIn(const THistoryFilter& filter) const {
    std::vector<qint64> persons;
    const TFilterSql where(filter);
    if (where.Empty)
        return persons;
    TSqlStatement s = Conn.Prepare(
        QStringLiteral("SELECT DISTINCT fPatientID FROM Result_Log_His WHERE %1 ORDER BY 1")
            .arg(where.Where));
    where.Bind(s);
    while (s.Step())
        persons.push_back(s.ColumnType(0) == TSqlStatement::TColumnType::Null ? NotAssignedPatientID
                                                                              : s.ColumnInteger(0));
    return persons;
}

// OFFSET steps over the rows ahead of the window one by one, so the cost grows with the offset.
// WindowFrom starts from a known row instead and avoids that.
std::vector<THistoryRecord> THistoryStore::Window(const THistoryFilter& filter, qint64 offset,
                                                  int limit) const {
    std::vector<THistoryRecord> records;
    const TFilterSql where(filter);
    if (where.Empty || limit <= 0)
        return records;
    TSqlStatement s = Conn.Prepare(QStringLiteral("SELECT %1 FROM Result_Log_His WHERE %2%3 "
                                                  "LIMIT ? OFFSET ?")
                                       .arg(RecordColumns, where.Where, ListOrder(false)));
    // Bind returns the first free place, which is where the parameters of LIMIT and OFFSET stand
    // after the filter's values.
    const int next = where.Bind(s);
    s.BindInteger(next, limit);
    s.BindInteger(next + 1, std::max<qint64>(0, offset));
    records.reserve(static_cast<size_t>(limit));
    // The names are read once before the rows, so that a row costs a lookup and not a query.
    const QHash<qint64, QString> names = PersonNames(Conn);
    while (s.Step())
        records.push_back(ReadRecord(s, names));
    return records;
}

std::vector<THistoryRecord> THistoryStore::WindowFrom(const THistoryFilter& filter,
                                                      const std::optional<THistoryListKey>& from,
                                                      int limit) const {
    std::vector<THistoryRecord> records;
    // The visitor below stores a row before it compares with the limit, so a limit of 0 would
    // still give one row without this return.
    if (limit <= 0)
        return records;
    records.reserve(static_cast<size_t>(limit));
    const QHash<qint64, QString> names = PersonNames(Conn);
    WalkList(Conn, RecordColumns, TFilterSql(filter), from, [&](const TSqlStatement& s) {
        records.push_back(ReadRecord(s, names));
        return static_cast<int>(records.size()) < limit;
    });
    return records;
}

std::vector<std::pair<qint64, bool>>
THistoryStore::KeysFrom(const THistoryFilter& filter, const std::optional<THistoryListKey>& from,
                        qint64 skip, qint64 count) const {
    std::vector<std::pair<qint64, bool>> keys;
    if (count <= 0)
        return keys;
    // The count may be far above what the list holds, so no more than 1048576 entries are reserved
    // ahead; the vector grows past that if it must.
    keys.reserve(static_cast<size_t>(std::min<qint64>(count, 1 << 20)));
    // Without removed results listed, every row is kept: the index alone.
    const QString columns =
        filter.WithRemoved ? QStringLiteral("rowid, fRemoved") : QStringLiteral("rowid, 0");
    qint64 walked = 0;
    WalkList(Conn, columns, TFilterSql(filter), from, [&](const TSqlStatement& s) {
        // With skip 2, the rows walked as 0 and 1 are passed over and the third gives the first
        // key. Skipped rows do not count towards `count`.
        if (walked++ >= skip)
            keys.emplace_back(s.ColumnInteger(0), s.ColumnInteger(1) != 0);
        return static_cast<qint64>(keys.size()) < count;
    });
    return keys;
}

// AddToHistory numbers new rows above this one, so a filter with it as UpToKey does not list
// results added later.
qint64 THistoryStore::LastKey() const {
    TSqlStatement s =
        Conn.Prepare(QStringLiteral("SELECT IFNULL(MAX(rowid), 0) FROM Result_Log_His"));
    return s.Step() ? s.ColumnInteger(0) : 0;
}

std::vector<THistoryListKey> THistoryStore::ListMarks(const THistoryFilter& filter,
                                                      const std::optional<THistoryListKey>& from,
                                                      int step, int count) const {
    std::vector<THistoryListKey> marks;
    if (step <= 0 || count <= 0)
        return marks;
    // The walk reads row numbers only, which the index holds; the dates of
    // the few rows marked are read after.
    qint64 walked = 0;
    WalkList(Conn, QStringLiteral("rowid"), TFilterSql(filter), from, [&](const TSqlStatement& s) {
        // The first row walked is no mark, since the caller already starts there. With step 100
        // and count 3 the marks are the rows 100, 200 and 300 places after it, and the walk ends
        // at the third.
        if (walked > 0 && walked % step == 0)
            marks.push_back({QString(), s.ColumnInteger(0)});
        ++walked;
        return static_cast<int>(marks.size()) < count;
    });
    TSqlStatement day =
        Conn.Prepare(QStringLiteral("SELECT %1 FROM Result_Log_His WHERE rowid = ?").arg(DayKey));
    for (THistoryListKey& mark : marks) {
        day.BindInteger(0, mark.Key);
        if (day.Step())
            mark.Day = day.ColumnText(0);
        // SQLite takes no new value on a statement that has been stepped until it is reset, and
        // the next mark binds its key again.
        day.Reset();
    }
    return marks;
}

// False means that the visitor stopped the pass; a filter that can list nothing is a completed
// pass and gives true.
bool THistoryStore::ForEach(const THistoryFilter& filter, bool oldestFirst,
                            const THistoryVisitor& visitor) const {
    const TFilterSql where(filter);
    if (where.Empty)
        return true;
    TSqlStatement s = Conn.Prepare(QStringLiteral("SELECT %1 FROM Result_Log_His WHERE %2%3")
                                       .arg(RecordColumns, where.Where, ListOrder(oldestFirst)));
    where.Bind(s);
    const QHash<qint64, QString> names = PersonNames(Conn);
    while (s.Step())
        if (!visitor(ReadRecord(s, names)))
            return false;
    return true;
}

bool THistoryStore::ForEachReading(const THistoryFilter& filter,
                                   const THistoryVisitor& visitor) const {
    const TFilterSql where(filter);
    if (where.Empty)
        return true;
    TSqlStatement s = Conn.Prepare(QStringLiteral("SELECT %1 FROM Result_Log_His WHERE %2%3")
                                       .arg(ReadingColumns, where.Where, ListOrder(true)));
    where.Bind(s);
    // One record serves the whole pass and is overwritten at the next row, so a visitor must copy
    // what it wants to keep. Fields outside ReadingColumns, such as Id, Person and Note, stay at
    // their defaults.
    THistoryRecord r;
    while (s.Step()) {
        r.Key = s.ColumnInteger(0);
        r.TestDateTime = DateTimeOf(s, 1);
        ReadReadings(s, 2, r);
        if (!visitor(r))
            return false;
    }
    return true;
}

namespace {

// What the CSV writes, in THistoryStoredRow's order.
const QString StoredColumns = QStringLiteral(
    "fDate, fDateTime, fTime_String, fMeterType, fSN, fTELVO_v, fTELVO_Unit, fTELVO_Flag, "
    "fControl_v, fControl_Unit, fControl_Flag, fPatientID, fComments, fFasting, fTELVO_s, "
    "fControl_s");

// The first and last row number of the period's rows when, in the list's
// order (oldest first), their numbers only grow, as they do when results
// were downloaded in the order they were taken; none otherwise. Every row
// of the period counts, removed or anyone's, so the filter's rows are in
// order too. A walk of the date index alone, which holds the numbers.
std::optional<std::pair<qint64, qint64>> RowNumbersInListOrder(TSqlConnection& conn,
                                                               const THistoryPeriod& period) {
    const TFilterSql where(THistoryFilter{period, true});
    if (where.Empty)
        return std::nullopt;
    // INDEXED BY makes SQLite refuse the statement when it cannot use this index, rather than
    // quietly choose another way through the table.
    TSqlStatement s =
        conn.Prepare(QStringLiteral("SELECT rowid FROM Result_Log_His INDEXED BY %1 WHERE %2%3")
                         .arg(HistoryDayIndex, where.Where, ListOrder(true)));
    where.Bind(s);
    if (!s.Step())
        return std::nullopt;
    const qint64 first = s.ColumnInteger(0);
    qint64 last = first;
    while (s.Step()) {
        const qint64 next = s.ColumnInteger(0);
        // Rows 4, 5 and 9 give the span 4 to 9. Rows 4, 9 and 5 end the walk at 5 with none, and
        // the caller then reads in date order.
        if (next <= last)
            return std::nullopt;
        last = next;
    }
    return std::pair{first, last};
}

} // namespace

bool THistoryStore::ForEachStored(const THistoryFilter& filter,
                                  const THistoryStoredVisitor& visitor) const {
    const TFilterSql where(filter);
    if (where.Empty)
        return true;
    // In row-number order the table is read page after page; in the date
    // index's order each row is a search of the table from its root, which
    // costs a third of the whole pass over a long period.
    const std::optional<std::pair<qint64, qint64>> span =
        RowNumbersInListOrder(Conn, filter.Period);
    // With a span, row order and date order are the same, so both statements give the rows in one
    // order. The filter's conditions stay in the first one because rows of other dates, persons or
    // marks may lie between the two numbers.
    TSqlStatement s =
        span ? Conn.Prepare(QStringLiteral("SELECT %1 FROM Result_Log_His NOT INDEXED WHERE "
                                           "rowid BETWEEN ? AND ? AND %2 ORDER BY rowid")
                                .arg(StoredColumns, where.Where))
             : Conn.Prepare(QStringLiteral("SELECT %1 FROM Result_Log_His WHERE %2%3")
                                .arg(StoredColumns, where.Where, ListOrder(true)));
    // The span's two bounds come before the filter's values, which start at 2 with a span and at 0
    // without one.
    int next = 0;
    if (span) {
        s.BindInteger(next++, span->first);
        s.BindInteger(next++, span->second);
    }
    where.Bind(s, next);
    // Names are turned into UTF-8 once, ahead of the rows. The views given out below point into
    // this table, so it must stay unchanged until the pass ends.
    QHash<qint64, QByteArray> names;
    const QHash<qint64, QString> texts = PersonNames(Conn);
    for (auto name = texts.begin(); name != texts.end(); ++name)
        names.insert(name.key(), name.value().toUtf8());
    const QByteArray noName;
    // Filled anew for each row, and its texts come from the statement's current row: a visitor has
    // to copy what it needs after it returns.
    THistoryStoredRow r;
    while (s.Step()) {
        r.TestDateTime = DateTimeOfText(s.ColumnUtf8(0));
        r.Downloaded = DateTimeOfText(s.ColumnUtf8(1));
        r.TimeText = s.ColumnUtf8(2);
        r.MeterType = s.ColumnUtf8(3);
        r.SerialNumber = s.ColumnUtf8(4);
        r.Cholesterol = OptionalFloat(s, 5);
        r.CholesterolUnit = s.ColumnUtf8(6);
        r.CholesterolFlag = s.ColumnUtf8(7);
        r.Control = OptionalFloat(s, 8);
        r.ControlUnit = s.ColumnUtf8(9);
        r.ControlFlag = s.ColumnUtf8(10);
        // No person stored and the number for nobody lead to the same lookup; a number without a
        // name gives an empty text.
        const bool assigned = s.ColumnType(11) != TSqlStatement::TColumnType::Null;
        const auto name = names.constFind(assigned ? s.ColumnInteger(11) : NotAssignedPatientID);
        r.Person = name == names.constEnd() ? QByteArrayView(noName) : QByteArrayView(*name);
        r.Note = s.ColumnUtf8(12);
        r.Meal = s.ColumnType(13) == TSqlStatement::TColumnType::Null ? TMealRelation::Unknown
                 : s.ColumnInteger(13) != 0                           ? TMealRelation::Fasting
                                                                      : TMealRelation::NotFasting;
        r.CholesterolLine = s.ColumnUtf8(14);
        r.ControlLine = s.ColumnUtf8(15);
        if (!visitor(r))
            return false;
    }
    return true;
}

// The place is the number of rows listed before this one, counted from 0. With 20 rows of newer
// days and rows 9, 7 and 4 on its own day, row 7 is at 20 + 1 = 21. A row the filter does not list
// has no position.
std::optional<qint64> THistoryStore::Position(const THistoryFilter& filter, qint64 key) const {
    const TFilterSql where(filter);
    if (where.Empty)
        return std::nullopt;
    TSqlStatement row =
        Conn.Prepare(QStringLiteral("SELECT %1 FROM Result_Log_His WHERE rowid = ? AND %2")
                         .arg(DayKey, where.Where));
    row.BindInteger(0, key);
    where.Bind(row, 1);
    if (!row.Step())
        return std::nullopt;
    const QString day = row.ColumnText(0);
    // Newer days, then the same day's later numbers: two ranges of the index.
    TSqlStatement before = Conn.Prepare(
        QStringLiteral("SELECT (SELECT count(*) FROM Result_Log_His WHERE %1 > ? AND %2) + "
                       "(SELECT count(*) FROM Result_Log_His WHERE %1 = ? AND rowid > ? AND %2)")
            .arg(DayKey, where.Where));
    // The filter stands in both counts, so its values are bound twice: day, filter, day, row
    // number, filter.
    before.BindText(0, day);
    int next = where.Bind(before, 1);
    before.BindText(next++, day);
    before.BindInteger(next++, key);
    where.Bind(before, next);
    return before.Step() ? std::optional<qint64>(before.ColumnInteger(0)) : std::nullopt;
}

// No filter applies here, so a row marked removed is found as well.
std::optional<THistoryRecord> THistoryStore::Record(qint64 key) const {
    TSqlStatement s = Conn.Prepare(
        QStringLiteral("SELECT %1 FROM Result_Log_His WHERE rowid = ?").arg(RecordColumns));
    s.BindInteger(0, key);
    if (!s.Step())
        return std::nullopt;
    return ReadRecord(s, PersonNames(Conn));
}

std::optional<std::pair<TDateTime, TDateTime>>
THistoryStore::TestSpan(const THistoryFilter& filter) const {
    const TFilterSql where(filter);
    if (where.Empty)
        return std::nullopt;
    std::optional<TDateTime> ends[2];
    // The first turn takes the oldest row and the second the newest, by turning the order round.
    for (int end = 0; end < 2; ++end) {
        // Walks the index from one end to the first row dated as the
        // database writes dates; damaged dates sort among them as text.
        TSqlStatement s =
            Conn.Prepare(QStringLiteral("SELECT fDate FROM Result_Log_His WHERE %1 AND fDate GLOB "
                                        "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'%2 LIMIT 1")
                             .arg(where.Where, ListOrder(end == 0)));
        where.Bind(s);
        if (!s.Step())
            return std::nullopt;
        TDateTime value = 0;
        if (TryIsoTextToDateTime(s.ColumnText(0), value))
            ends[end] = value;
    }
    // Both ends or none: a date that fits the pattern but is no real date, such as one with month
    // 13, leaves its end empty.
    if (!ends[0] || !ends[1])
        return std::nullopt;
    return std::pair{*ends[0], *ends[1]};
}

int THistoryStore::SetRemoved(const std::vector<qint64>& keys, bool removed,
                              const TProgress& progress) {
    return SetRemoved(THistoryChosen(Conn, THistoryChoice::Of(keys)), removed, progress);
}

int THistoryStore::SetRemoved(const THistoryChosen& chosen, bool removed,
                              const TProgress& progress) {
    if (chosen.Count() == 0)
        return 0;
    const qint64 value = removed ? 1 : 0;
    // A cancel raised from the progress, like any error, leaves through here and rolls back the
    // runs already written.
    return InTransaction(Conn, [&] {
        // Made inside the transaction, so that the paused trigger and an index it may drop come
        // back with a rollback.
        THistoryRowChange change(Conn, THistoryDayField::Removed, chosen.Count(), progress);
        int changed = 0;
        chosen.ForEachRun(change.RunLength(), change.Bulk(), [&](const QString& run, bool sweep) {
            // Rows that already hold the value are left out, so the returned number counts real
            // changes, and marking twice gives 0 the second time.
            const QString where =
                QStringLiteral("(%1) AND fRemoved <> %2").arg(run, QString::number(value));
            // Must come before the UPDATE: afterwards the rows hold the new value and this
            // condition no longer selects them.
            change.Changing(where);
            // For a sweep, NOT INDEXED keeps SQLite from going through an index, so the rows are
            // reached by their numbers in the table.
            TSqlStatement s =
                Conn.Prepare(QStringLiteral("UPDATE %1 SET fRemoved = %2 WHERE %3 RETURNING rowid")
                                 .arg(sweep ? QStringLiteral("Result_Log_His NOT INDEXED")
                                            : QStringLiteral("Result_Log_His"))
                                 .arg(value)
                                 .arg(where));
            // RETURNING gives one row number for each row updated, which feeds the mended days,
            // the count and the progress.
            while (s.Step()) {
                change.Changed(s.ColumnInteger(0), value);
                ++changed;
                change.Went();
            }
        });
        // Has to run before the work returns, since the commit follows at once and must include
        // the mended days, the index and the trigger.
        change.Finish();
        return changed;
    });
}

// The first of the stored persons stands for the patient; with none stored the result has no Id.
TPatient THistoryStore::ReadPatient() const {
    const std::vector<TPatient> persons = TPersonStore(Conn).Persons();
    return persons.empty() ? TPatient() : persons.front();
}

// Writes over the first person whatever Id the caller gives. That person's stored meters are kept
// and the caller's list is ignored; when nobody is stored yet, the Id stays empty and the caller's
// meters go in.
void THistoryStore::WritePatient(const TPatient& patient) {
    TPatient first = ReadPatient();
    TPatient written = patient;
    written.Id = first.Id;
    if (first.Id)
        written.Meters = first.Meters;
    TPersonStore(Conn).Save(written);
}

// A number other than 0 or 1 gives an empty text, which PatientUnitType turns into none, not back
// into the number.
QString PatientUnitText(qint64 unitType) {
    switch (unitType) {
    case 0:
        return UnitMmolPerL;
    case 1:
        return UnitMgPerDl;
    default:
        return {};
    }
}

// The text must match exactly; an empty or differently written unit gives none rather than a
// default.
std::optional<qint64> PatientUnitType(const QString& unit) {
    if (unit == UnitMmolPerL)
        return 0;
    if (unit == UnitMgPerDl)
        return 1;
    return std::nullopt;
}
