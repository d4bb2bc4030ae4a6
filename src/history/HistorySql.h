#pragma once

#include "DateTimeValue.h"
#include "HistoryRecord.h"
#include "HistoryStore.h"
#include "SqlConnection.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Small pieces the history's statements share.
namespace HistorySql {

// Row numbers go into one statement at most this many at a time.
inline constexpr size_t KeysPerStatement = 20000;

// keys[from, to) as "1,2,3": numbers only, so they may stand in the text.
QString KeyList(const std::vector<qint64>& keys, size_t from, size_t to);
// A day as the database keeps date-times; empty outside the calendar.
QString IsoDay(const QDate& day);
// The date-time a column holds; 0 when it holds none.
TDateTime DateTimeOf(const TSqlStatement& s, int column);
// The same from a column's UTF-8 bytes.
TDateTime DateTimeOfText(QByteArrayView text);
std::optional<double> OptionalFloat(const TSqlStatement& s, int column);
// The eight columns of both readings, from fTELVO_s on, starting at `first`.
void ReadReadings(const TSqlStatement& s, int first, THistoryRecord& r);
void BindOptional(TSqlStatement& s, int index, const std::optional<double>& value);

// The test date as the indexes hold it; a row without one sorts oldest.
inline const QString DayKey = QStringLiteral("IFNULL(fDate,'')");

// The filter as conditions over Result_Log_His with their values, bound in
// order after any the caller binds first. One place for every query of
// the page.
struct TFilterSql {
    QString Where;
    QStringList Values;
    bool Empty = false; // the filter can list nothing

    explicit TFilterSql(const THistoryFilter& filter);
    int Bind(TSqlStatement& s, int first = 0) const {
        for (const QString& value : Values)
            s.BindText(first++, value);
        return first;
    }
};

// Runs `work` in one transaction: committed when it returns, rolled back
// when it raises.
template <typename TWork> auto InTransaction(TSqlConnection& connection, TWork&& work) {
    connection.BeginTransaction();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            connection.Commit();
        } else {
            auto result = work();
            connection.Commit();
            return result;
        }
    } catch (...) {
        connection.Rollback();
        throw;
    }
}

} // namespace HistorySql
