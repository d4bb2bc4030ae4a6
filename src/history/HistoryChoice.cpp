#include "HistoryChoice.h"

#include "HistorySql.h"
#include "SqlConnection.h"

using namespace HistorySql;

namespace {

// The keys the choice names, and the result: tables of the connection's
// own (temp), which no other connection sees.
const QString NamedTable = QStringLiteral("temp.History_Named");
const QString ChosenTable = QStringLiteral("temp.History_Chosen");

void Empty(TSqlConnection& conn) {
    conn.Execute(QStringLiteral("DELETE FROM %1").arg(NamedTable));
    conn.Execute(QStringLiteral("DELETE FROM %1").arg(ChosenTable));
}

} // namespace

THistoryChosen::THistoryChosen(TSqlConnection& connection, const THistoryChoice& choice,
                               std::optional<bool> removed)
    : Conn(connection) {
    for (const QString& table : {NamedTable, ChosenTable})
        Conn.Execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (fKey INTEGER PRIMARY KEY)").arg(table));
    const auto write = [&] {
        Empty(Conn);
        {
            TSqlStatement name = Conn.Prepare(
                QStringLiteral("INSERT OR IGNORE INTO %1 (fKey) VALUES (?)").arg(NamedTable));
            for (const qint64 key : choice.Keys) {
                name.BindInteger(0, key);
                name.Step();
                name.Reset();
            }
        }
        THistoryFilter filter = choice.All ? choice.Filter : THistoryFilter{{}, true};
        const TFilterSql where(filter);
        if (where.Empty)
            return;
        QString sql =
            QStringLiteral("INSERT INTO %1 (fKey) SELECT rowid FROM Result_Log_His "
                           "WHERE %2 AND rowid %3 (SELECT fKey FROM %4)")
                .arg(ChosenTable, where.Where,
                     choice.All ? QStringLiteral("NOT IN") : QStringLiteral("IN"), NamedTable);
        if (removed)
            sql += QStringLiteral(" AND fRemoved = %1").arg(*removed ? 1 : 0);
        TSqlStatement chosen = Conn.Prepare(sql);
        where.Bind(chosen);
        chosen.Step();
        Size = Conn.Changes();
    };
    // One transaction, so that a million keys are not a million commits; a
    // caller's own holds them as well.
    if (Conn.InTransaction())
        write();
    else
        InTransaction(Conn, write);
}

THistoryChosen::~THistoryChosen() {
    try {
        Empty(Conn);
    } catch (const std::exception&) {
        // Emptied by the next choice before it is filled.
    }
}

QString THistoryChosen::Where() {
    return QStringLiteral("rowid IN (SELECT fKey FROM %1)").arg(ChosenTable);
}
