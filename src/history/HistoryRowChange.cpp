#include "HistoryRowChange.h"

#include "DatabaseSchema.h"
#include "SqlConnection.h"

#include <algorithm>

namespace {

// A sixteenth of the history or more is a change of much of it: mending
// the days then reads a few bytes of every result, marking them reads
// every row of the days touched, then as many as the change or more.
constexpr qint64 BulkShare = 16;
// Half of it or more: the index over the column is made again.
constexpr qint64 IndexShare = 2;
// A change goes in about sixteen runs, and tells its progress about sixteen
// times, or more often for a long one.
constexpr qint64 Parts = 16;
constexpr qint64 ShortestRun = 256;
constexpr qint64 LongestRun = 65536;
constexpr qint64 LongestStep = 256;
// The page cache a change of much of the history works with, in KiB: more
// of the pages it rewrites stay in memory until the commit writes them,
// instead of going to the file, each after the journal is synced, as they
// fill the usual cache (a change of a million results takes a sixth less
// time). Given back when the change ends.
constexpr qint64 BulkCacheKiB = 131072;

QString IndexOver(THistoryDayField field) {
    switch (field) {
    case THistoryDayField::Person:
        return HistoryPersonIndex;
    case THistoryDayField::Removed:
        return HistoryKeptDayIndex;
    case THistoryDayField::Fasting:
        break;
    }
    return {};
}

} // namespace

THistoryRowChange::THistoryRowChange(TSqlConnection& connection, THistoryDayField field,
                                     qint64 total, const TProgress& progress)
    : Conn(connection), Field(field), Total(std::max<qint64>(total, 0)), Progress(progress),
      Pause(connection, HistoryDayUpdateTrigger) {
    Advance(Progress, 0, Total);
    qint64 rows = 0;
    {
        // The highest row number tells the history's size closely enough,
        // without a pass over it.
        TSqlStatement last =
            Conn.Prepare(QStringLiteral("SELECT IFNULL(MAX(rowid), 0) FROM Result_Log_His"));
        if (last.Step())
            rows = last.ColumnInteger(0);
    }
    IsBulk = Total > 0 && Total * BulkShare >= rows;
    Run = std::clamp(Total / Parts, ShortestRun, LongestRun);
    Step = std::clamp<qint64>(Total / Parts, 1, LongestStep);
    if (!IsBulk)
        return;
    {
        // A cache given in pages rather than KiB (positive) is the caller's
        // own choice, left as it is.
        TSqlStatement cache = Conn.Prepare(QStringLiteral("PRAGMA main.cache_size"));
        if (cache.Step() && cache.ColumnInteger(0) < 0 && -cache.ColumnInteger(0) < BulkCacheKiB)
            FormerCache = cache.ColumnInteger(0);
    }
    if (FormerCache)
        Conn.Execute(QStringLiteral("PRAGMA main.cache_size = -%1").arg(BulkCacheKiB));
    const QString index = IndexOver(Field);
    if (index.isEmpty() || Total * IndexShare < rows)
        return;
    TSqlStatement saved = Conn.Prepare(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"));
    saved.BindText(0, index);
    if (!saved.Step())
        return;
    IndexSql = saved.ColumnText(0);
    saved.Finalize();
    Conn.Execute(QStringLiteral("DROP INDEX %1").arg(index));
}

THistoryRowChange::~THistoryRowChange() {
    // The index and the trigger come back with the caller's rollback; the
    // cache is no part of the transaction.
    try {
        RestoreCache();
    } catch (...) {
    }
}

void THistoryRowChange::RestoreCache() {
    if (!FormerCache || !Conn.Connected())
        return;
    const qint64 former = *FormerCache;
    FormerCache.reset();
    Conn.Execute(QStringLiteral("PRAGMA main.cache_size = %1").arg(former));
}

void THistoryRowChange::Changing(const QString& where) {
    if (!IsBulk)
        Pause.MarkStale(where);
}

void THistoryRowChange::Changed(qint64 key, std::optional<qint64> value) {
    if (IsBulk)
        Values.push_back({key, value});
}

void THistoryRowChange::Went(qint64 results) {
    Done = std::min(Total, Done + results);
    if (Done - Told >= Step && Done < Total) {
        Told = Done;
        Advance(Progress, Done, Total);
    }
}

void THistoryRowChange::Finish() {
    if (IsBulk)
        PatchHistoryDays(Conn, Field, std::move(Values));
    Values.clear();
    if (!IndexSql.isEmpty()) {
        Conn.Execute(IndexSql);
        IndexSql.clear();
    }
    Pause.Resume();
    RestoreCache();
    Advance(Progress, Total, Total);
}
