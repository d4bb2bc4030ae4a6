#pragma once

#include "HistoryDays.h"
#include "HistoryTriggerPause.h"
#include "Progress.h"

#include <optional>
#include <vector>

class TSqlConnection;

// One change of a column of many history rows (their person, meal relation
// or removed mark), inside the caller's transaction, as the commands on
// chosen results make it. The rows go in runs; between and during them the
// progress hears how many results the change has gone through, about a
// sixteenth of them at a time and at least every 256. The day trigger is
// paused; the days the change touches are then kept one of two ways, which
// leave the same days behind:
// - a change of a few results marks their days stale, as the trigger would
//   have, for the next THistoryDays::Refresh to read from their rows;
// - a change of much of the history (a sixteenth of its rows or more)
//   mends the current days in place (PatchHistoryDays), where reading every
//   day's rows again would take longer than the change itself; when it
//   changes half the rows or more, the index over the column is dropped
//   and made again once, rather than moved entry by entry.
// Nothing is written that the caller's rollback does not take back, the
// trigger and the index included.
class THistoryRowChange {
public:
    // `total`: how many results the change goes through. Tells the progress
    // that none is done yet; raises TCancelled when it asks to stop.
    THistoryRowChange(TSqlConnection& connection, THistoryDayField field, qint64 total,
                      const TProgress& progress);
    ~THistoryRowChange();
    THistoryRowChange(const THistoryRowChange&) = delete;
    THistoryRowChange& operator=(const THistoryRowChange&) = delete;

    // Whether the days are mended in place rather than marked.
    bool Bulk() const { return IsBulk; }
    // How many results (or row numbers, for a pass over the table) a run
    // should hold.
    qint64 RunLength() const { return Run; }
    // How many results the progress hears of at a time, at most.
    qint64 ProgressStep() const { return Step; }
    // Before the rows that `where` selects change: marks their days stale
    // unless the days are mended in place.
    void Changing(const QString& where);
    // A row now holds `value` in the column.
    void Changed(qint64 key, std::optional<qint64> value);
    // `results` more results gone through; may raise TCancelled.
    void Went(qint64 results = 1);
    // The days mended, the index and the trigger back, and the progress
    // told that every result is done, its last word: the caller commits
    // after it. Raises TCancelled when asked to stop.
    void Finish();

private:
    void RestoreCache();
    TSqlConnection& Conn;
    THistoryDayField Field;
    qint64 Total;
    const TProgress& Progress;
    THistoryTriggerPause Pause;
    bool IsBulk = false;
    qint64 Run = 0;
    qint64 Step = 1;
    qint64 Done = 0;
    qint64 Told = 0;
    QString IndexSql;
    std::optional<qint64> FormerCache;
    std::vector<THistoryRowValue> Values;
};
