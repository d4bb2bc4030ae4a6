#include "HistoryTriggerPause.h"

#include "DatabaseSchema.h"

THistoryTriggerPause::THistoryTriggerPause(TSqlConnection& connection, const QString& trigger)
    : Connection(connection), Trigger(trigger) {
    TSqlStatement saved = Connection.Prepare(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?"));
    saved.BindText(0, trigger);
    if (!saved.Step())
        return;
    TriggerSql = saved.ColumnText(0);
    saved.Finalize();
    Connection.Execute(QStringLiteral("DROP TRIGGER %1").arg(trigger));
}

THistoryTriggerPause::~THistoryTriggerPause() {
    if (TriggerSql.isEmpty())
        return;
    // Resume was not reached. A rollback that already happened (the engine
    // ends a transaction by itself after some failures) brought the
    // trigger back; otherwise it is put back here, inside the transaction
    // when one is still open, so that a rollback still to come takes the
    // drop and this back together. A failure here can only be swallowed:
    // the exception that got us here, if any, is already on its way.
    try {
        if (Connection.Connected() && TriggerMissing())
            Connection.Execute(TriggerSql);
    } catch (...) {
    }
}

bool THistoryTriggerPause::TriggerMissing() {
    TSqlStatement s = Connection.Prepare(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?"));
    s.BindText(0, Trigger);
    return !s.Step();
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
