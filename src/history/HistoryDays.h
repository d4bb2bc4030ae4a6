#pragma once

#include "HistoryReading.h"
#include "HistoryStore.h"
#include "Progress.h"

#include <QByteArray>
#include <functional>
#include <map>
#include <utility>

// The figures and the chart of a long period need every result's reading,
// but not its texts: each test day's readings are kept in one compact row
// of History_Day (a few bytes a result), so a pass over a million results
// reads a few thousand rows and parses no text. Triggers note every day a
// change to the history touches; Refresh brings those days up to date
// before anything reads them.
using THistoryFactsVisitor = std::function<bool(const THistoryFacts&)>;

// The days as last read, for a reader that reads them again and again (the
// History page changing its period): kept while the database is the same
// open file and no day has been written since.
class THistoryDayCache {
public:
    void Clear();
    // Which reading of the days the cache holds: a new number each time it
    // reads them, so what was made from one reading can tell it is stale.
    quint64 Reading() const { return Readings; }
    // Takes the days another connection to the same file read (a job that
    // changed them, on its worker) for the passes of `connection`, so that
    // its thread need not read them again. Checked like any reading: days
    // written since are read anew. False when `read` held no reading, and
    // the cache is then as it was.
    bool Adopt(THistoryDayCache&& read, const TSqlConnection& connection);

private:
    friend class THistoryDays;
    quint64 Readings = 0;
    quint64 Serial = 0;
    std::pair<qint64, qint64> Stamp{-1, -1}; // the days' highest row number and count
    std::map<QString, QByteArray> Days;      // fDay: fReadings
};

class THistoryDays {
public:
    explicit THistoryDays(TSqlConnection& connection, THistoryDayCache* cache = nullptr)
        : Conn(connection), Cache(cache) {}

    // Writes the stale days anew in one transaction, telling its progress in
    // results read. False when that cannot be done now (a read-only or
    // locked database, a transaction of the caller's under way): the days
    // are then not to be read. Stopped by its progress, it writes nothing
    // and raises TCancelled.
    bool Refresh(const TProgress& progress = {});
    // The days brought up to date and into the cache: the cache's reading,
    // or none when they cannot be brought up to date now (a pass then
    // reads the rows themselves) or there is no cache.
    std::optional<quint64> Current();
    // The facts of the filter's rows, a day at a time (any order within
    // the period); false when the visitor stopped. The days must be
    // current.
    bool ForEach(const THistoryFilter& filter, const THistoryFactsVisitor& visitor) const;
    // How many rows the filter lists: the days' counts summed, or for a
    // person or fasting only, the days' rows counted.
    qint64 Count(const THistoryFilter& filter) const;

private:
    // The cache filled with every day, unless it holds them as they are.
    const std::map<QString, QByteArray>& CachedDays() const;

    TSqlConnection& Conn;
    THistoryDayCache* Cache;
};

// The facts of the filter's rows from the days when they can be brought up
// to date, else from the rows themselves. Raises the engine's message.
bool ForEachFacts(TSqlConnection& connection, const THistoryFilter& filter,
                  const THistoryFactsVisitor& visitor, THistoryDayCache* cache = nullptr);

// How many rows the filter lists: from the days when they can be brought up
// to date and tell it, else from the rows.
qint64 CountHistory(TSqlConnection& connection, const THistoryFilter& filter,
                    THistoryDayCache* cache = nullptr);

// One day's rows as History_Day keeps them, and back. What a row must carry
// besides its facts to be filtered like the rows themselves.
struct THistoryDayRow {
    THistoryFacts Facts;
    bool Removed = false;
    bool Fasting = false;         // fFasting = 1
    std::optional<qint64> Person; // fPatientID; none when NULL
    // fDate when it is no date as the program writes it (those rows share
    // the day ''): how the date index compares it, its type first (0 sorts
    // before every text, 1 text, 2 after every text), then its UTF-8.
    std::optional<QByteArray> OddDate;
    int OddDateType = 0;
};
QByteArray EncodeHistoryDay(const std::vector<THistoryDayRow>& rows);
// Replaces `rows` with the day's; false when the bytes are not a day as
// this build writes them.
bool DecodeHistoryDay(QByteArrayView bytes, std::vector<THistoryDayRow>& rows);

// A column of the history that a day keeps for each row and that a change
// of many rows sets: fPatientID, fFasting or fRemoved.
enum class THistoryDayField { Person, Fasting, Removed };
// A row's new value of that column (none: NULL).
struct THistoryRowValue {
    qint64 Key = 0;
    std::optional<qint64> Value;
};
// Brings the days in line with rows whose `field` was set to these values,
// inside the caller's transaction, without reading the rows: each current
// day that holds one of them is mended and written anew. Days marked stale
// are left to the next Refresh, and so is a day this build cannot read.
// For a change of much of the history, where the rows of every day would
// be read again otherwise.
void PatchHistoryDays(TSqlConnection& connection, THistoryDayField field,
                      std::vector<THistoryRowValue> rows);
