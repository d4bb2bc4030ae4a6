/*
 * Saves a trigger's own SQL from sqlite_master, drops the trigger, and later runs that SQL to
 * create it again.
 */
#include "HistoryTriggerPause.h"

#include "DatabaseSchema.h"

THistoryTriggerPause::THistoryTriggerPause(TSqlConnection& connection, const QString& trigger)
    : Connection(connection) {
    TSqlStatement saved = Connection.Prepare(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?"));
    saved.BindText(0, trigger);
    // No such trigger: the text stays empty, and MarkStale and Resume then do nothing.
    if (!saved.Step())
        return;
    TriggerSql = saved.ColumnText(0);
    saved.Finalize();
    Connection.Execute(QStringLiteral("DROP TRIGGER %1").arg(trigger));
}

void THistoryTriggerPause::MarkStale(const QString& where,
                                     const std::function<void(TSqlStatement&)>& bind) {
    if (TriggerSql.isEmpty())
        return;
    // DISTINCT names a day once however many rows share it, and OR IGNORE passes over days noted
    // already.
    TSqlStatement mark = Connection.Prepare(
        QStringLiteral("INSERT OR IGNORE INTO %1 (fDay) SELECT DISTINCT %2 FROM Result_Log_His "
                       "WHERE %3")
            .arg(HistoryStaleDayTable, HistoryDayOf(QStringLiteral("fDate")), where));
    if (bind)
        bind(mark);
    mark.Step();
}

void THistoryTriggerPause::Resume() {
    if (!TriggerSql.isEmpty())
        Connection.Execute(TriggerSql);
    TriggerSql.clear();
}
