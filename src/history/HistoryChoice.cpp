#include "HistoryChoice.h"

#include "HistorySql.h"
#include "SqlConnection.h"

#include <algorithm>
#include <limits>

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

QString Quoted(QString text) {
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The filter's condition with its values written in, so that it binds
// nothing. Its last row number is written so that no index serves it: the
// engine would walk the table itself from the first row to that one, where
// the date index of the kept results holds every row number a count needs
// at a tenth of the pages.
QString Inlined(const THistoryFilter& filter) {
    THistoryFilter rest = filter;
    rest.UpToKey.reset();
    const TFilterSql where(rest);
    QString sql;
    qsizetype value = 0;
    for (const QChar c : where.Where) {
        if (c == u'?' && value < where.Values.size())
            sql += Quoted(where.Values[value++]);
        else
            sql += c;
    }
    if (filter.UpToKey)
        sql += QStringLiteral(" AND +rowid <= %1").arg(*filter.UpToKey);
    return sql;
}

} // namespace

THistoryChosen::THistoryChosen(TSqlConnection& connection, const THistoryChoice& choice,
                               std::optional<bool> removed)
    : Conn(connection), Named(!choice.All), UpToKey(choice.Filter.UpToKey) {
    for (const QString& table : {NamedTable, ChosenTable})
        Conn.Execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (fKey INTEGER PRIMARY KEY)").arg(table));
    const QString kept =
        removed ? QStringLiteral(" AND fRemoved = %1").arg(*removed ? 1 : 0) : QString();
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
        if (choice.All) {
            if (TFilterSql(choice.Filter).Empty) {
                Condition = QStringLiteral("0");
                return;
            }
            Condition = QStringLiteral("%1 AND rowid NOT IN (SELECT fKey FROM %2)%3")
                            .arg(Inlined(choice.Filter), NamedTable, kept);
            TSqlStatement count = Conn.Prepare(
                QStringLiteral("SELECT count(*) FROM Result_Log_His WHERE ") + Condition);
            Size = count.Step() ? count.ColumnInteger(0) : 0;
            return;
        }
        Conn.Execute(QStringLiteral("INSERT INTO %1 (fKey) SELECT rowid FROM Result_Log_His "
                                    "WHERE rowid IN (SELECT fKey FROM %2)%3")
                         .arg(ChosenTable, NamedTable, kept));
        Size = Conn.Changes();
        Condition = QStringLiteral("rowid IN (SELECT fKey FROM %1)").arg(ChosenTable);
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

void THistoryChosen::ForEachRun(qint64 length, bool sweep, const TRun& run) const {
    if (Size == 0)
        return;
    length = std::max<qint64>(length, 1);
    if (Named) {
        // The run's last key, `length` keys on: one step of the table's own
        // order each time.
        TSqlStatement last = Conn.Prepare(
            QStringLiteral("SELECT fKey FROM %1 WHERE fKey >= ? ORDER BY fKey LIMIT 1 OFFSET ?")
                .arg(ChosenTable));
        TSqlStatement first =
            Conn.Prepare(QStringLiteral("SELECT fKey FROM %1 WHERE fKey > ? ORDER BY fKey LIMIT 1")
                             .arg(ChosenTable));
        first.BindInteger(0, std::numeric_limits<qint64>::min());
        bool more = first.Step();
        qint64 from = more ? first.ColumnInteger(0) : 0;
        first.Reset();
        while (more) {
            last.BindInteger(0, from);
            last.BindInteger(1, length - 1);
            const bool full = last.Step();
            const qint64 to = full ? last.ColumnInteger(0) : std::numeric_limits<qint64>::max();
            last.Reset();
            run(QStringLiteral("rowid IN (SELECT fKey FROM %1 WHERE fKey BETWEEN %2 AND %3)")
                    .arg(ChosenTable)
                    .arg(from)
                    .arg(to),
                false);
            if (!full)
                return;
            first.BindInteger(0, to);
            more = first.Step();
            from = more ? first.ColumnInteger(0) : 0;
            first.Reset();
        }
        return;
    }
    if (!sweep) {
        run(Condition, false);
        return;
    }
    TSqlStatement span =
        Conn.Prepare(QStringLiteral("SELECT MIN(rowid), MAX(rowid) FROM Result_Log_His"));
    if (!span.Step() || span.ColumnType(0) == TSqlStatement::TColumnType::Null)
        return;
    const qint64 lowest = span.ColumnInteger(0);
    const qint64 highest =
        UpToKey ? std::min(*UpToKey, span.ColumnInteger(1)) : span.ColumnInteger(1);
    span.Finalize();
    for (qint64 from = lowest; from <= highest; from += length)
        run(QStringLiteral("rowid BETWEEN %1 AND %2 AND (%3)")
                .arg(from)
                .arg(std::min(highest, from + length - 1))
                .arg(Condition),
            true);
}
