// Writing the days: anew from the rows for the days marked stale, or, for
// a change of many rows' person, meal or removed mark, mended in place.
#include "HistoryDays.h"

#include "DatabaseSchema.h"
#include "HistorySql.h"

#include <QSet>
#include <algorithm>

using namespace HistorySql;

namespace {

const QString DayRowColumns =
    QStringLiteral("rowid, fDate, fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, "
                   "fControl_v, fControl_Unit, fControl_Flag, fRemoved <> 0, fFasting = 1, "
                   "fPatientID, typeof(fPatientID) IN ('integer', 'real'), typeof(fDate), "
                   "IFNULL(fDate, '')");

// How the date index orders a date of this type among the others: numbers
// first, then texts (NULL is '' there), then blobs.
int OddDateType(const QString& type) {
    if (type == QLatin1String("blob"))
        return 2;
    return type == QLatin1String("text") || type == QLatin1String("null") ? 1 : 0;
}

// The rows of one day, read the way every other pass reads them; the two
// statements are made once for all the days a refresh reads.
class TDayRows {
public:
    explicit TDayRows(TSqlConnection& connection) {
        // A day written by the program is one range of the date index; the
        // rows of day '' are found the long way, and there are few.
        const QString dayOf = HistoryDayOf(QStringLiteral("fDate"));
        Odd = connection.Prepare(QStringLiteral("SELECT %1 FROM Result_Log_His WHERE %2 = '' "
                                                "ORDER BY IFNULL(fDate, ''), rowid")
                                     .arg(DayRowColumns, dayOf));
        Dated = connection.Prepare(
            QStringLiteral("SELECT %1 FROM Result_Log_His WHERE IFNULL(fDate, '') >= ? AND "
                           "IFNULL(fDate, '') < ? AND %2 = ? ORDER BY IFNULL(fDate, ''), rowid")
                .arg(DayRowColumns, dayOf));
        Count = connection.Prepare(
            QStringLiteral("SELECT count(*) FROM Result_Log_His WHERE IFNULL(fDate, '') >= ? AND "
                           "IFNULL(fDate, '') < ?"));
    }

    std::vector<THistoryDayRow> Read(const QString& day) {
        TSqlStatement& s = day.isEmpty() ? Odd : Dated;
        if (!day.isEmpty()) {
            s.BindText(0, day);
            s.BindText(1, After(day));
            s.BindText(2, day);
        }
        std::vector<THistoryDayRow> rows;
        THistoryRecord record;
        while (s.Step()) {
            THistoryDayRow row;
            record.Key = s.ColumnInteger(0);
            record.TestDateTime = DateTimeOf(s, 1);
            ReadReadings(s, 2, record);
            row.Facts = FactsOf(record);
            row.Removed = s.ColumnInteger(10) != 0;
            row.Fasting = s.ColumnInteger(11) != 0;
            if (s.ColumnInteger(13) != 0)
                row.Person = s.ColumnInteger(12);
            if (day.isEmpty()) {
                row.OddDateType = OddDateType(s.ColumnText(14));
                row.OddDate = s.ColumnBlob(15).toByteArray();
            }
            rows.push_back(std::move(row));
        }
        s.Reset();
        return rows;
    }

    // About how many rows a day holds, from the date index alone: the rows
    // of its range, a few of which may have a date the program did not
    // write and belong to the day '' instead.
    qint64 Estimate(const QString& day) {
        Count.BindText(0, day);
        Count.BindText(1, After(day));
        const qint64 rows = Count.Step() ? Count.ColumnInteger(0) : 0;
        Count.Reset();
        return rows;
    }

private:
    static QString After(QString day) {
        day.back() = QChar(day.back().unicode() + 1);
        return day;
    }
    TSqlStatement Odd;
    TSqlStatement Dated;
    TSqlStatement Count;
};

qint64 NextDayNumber(TSqlConnection& connection) {
    TSqlStatement last = connection.Prepare(
        QStringLiteral("SELECT IFNULL(MAX(rowid), 0) FROM %1").arg(HistoryDayTable));
    return last.Step() ? last.ColumnInteger(0) + 1 : 1;
}

bool KeyBefore(const THistoryRowValue& a, const THistoryRowValue& b) {
    return a.Key < b.Key;
}

bool SameKey(const THistoryRowValue& a, const THistoryRowValue& b) {
    return a.Key == b.Key;
}

qint64 KeptOf(const std::vector<THistoryDayRow>& rows) {
    return std::count_if(rows.begin(), rows.end(),
                         [](const THistoryDayRow& r) { return !r.Removed; });
}

} // namespace

bool THistoryDays::Refresh(const TProgress& progress) {
    if (!Conn.Connected())
        return false;
    {
        TSqlStatement any = Conn.Prepare(
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(HistoryStaleDayTable));
        if (any.Step() && any.ColumnInteger(0) == 0)
            return true; // so a read-only database whose days are current reads them
    }
    if (Conn.InTransaction())
        return false;
    try {
        // The write lock first, so no one marks a day between reading the
        // marks and clearing them.
        Conn.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    } catch (const std::exception&) {
        return false; // read-only, or another program writes
    }
    try {
        QStringList days;
        TSqlStatement stale =
            Conn.Prepare(QStringLiteral("SELECT fDay FROM %1").arg(HistoryStaleDayTable));
        while (stale.Step())
            days << stale.ColumnText(0);
        stale.Finalize();
        TDayRows read(Conn);
        // How far the refresh has come is told in results, the day '' at
        // what it held when last written.
        qint64 total = 0;
        for (const QString& day : days)
            if (!day.isEmpty())
                total += read.Estimate(day);
        if (days.contains(QString())) {
            TSqlStatement odd = Conn.Prepare(
                QStringLiteral("SELECT fRows FROM %1 WHERE fDay = ''").arg(HistoryDayTable));
            if (odd.Step())
                total += odd.ColumnInteger(0);
        }
        Advance(progress, 0, total);
        // Each day written gets a row number past all others, so a reader's
        // cache sees that the days changed (see CachedDays).
        qint64 next = NextDayNumber(Conn);
        TSqlStatement write = Conn.Prepare(
            QStringLiteral("INSERT OR REPLACE INTO %1 (rowid, fDay, fRows, fKept, fReadings) "
                           "VALUES (?, ?, ?, ?, ?)")
                .arg(HistoryDayTable));
        TSqlStatement drop =
            Conn.Prepare(QStringLiteral("DELETE FROM %1 WHERE fDay = ?").arg(HistoryDayTable));
        qint64 done = 0;
        for (const QString& day : days) {
            const std::vector<THistoryDayRow> rows = read.Read(day);
            if (rows.empty()) {
                drop.BindText(0, day);
                drop.Step();
                drop.Reset();
            } else {
                write.BindInteger(0, next++);
                write.BindText(1, day);
                write.BindInteger(2, static_cast<qint64>(rows.size()));
                write.BindInteger(3, KeptOf(rows));
                write.BindBlob(4, EncodeHistoryDay(rows));
                write.Step();
                write.Reset();
            }
            done += static_cast<qint64>(rows.size());
            total = std::max(total, done);
            if (&day != &days.back())
                Advance(progress, done, total);
        }
        if (!days.isEmpty())
            Conn.Execute(QStringLiteral("DELETE FROM %1").arg(HistoryStaleDayTable));
        Advance(progress, total, total);
        Conn.Commit();
        return true;
    } catch (const TCancelled&) {
        Conn.Rollback();
        throw;
    } catch (const std::exception&) {
        Conn.Rollback();
        return false;
    }
}

void PatchHistoryDays(TSqlConnection& connection, THistoryDayField field,
                      std::vector<THistoryRowValue> rows) {
    if (rows.empty())
        return;
    // Of a row given twice the last value counts, as the last statement's
    // did: kept, from the back, the first of each run of one key.
    // The changes come in the order of the row numbers, as a rule.
    if (!std::is_sorted(rows.begin(), rows.end(), KeyBefore))
        std::stable_sort(rows.begin(), rows.end(), KeyBefore);
    const auto firstFromBack = std::unique(rows.rbegin(), rows.rend(), SameKey);
    rows.erase(rows.begin(), firstFromBack.base());
    QSet<QString> stale;
    {
        TSqlStatement s =
            connection.Prepare(QStringLiteral("SELECT fDay FROM %1").arg(HistoryStaleDayTable));
        while (s.Step())
            stale.insert(s.ColumnText(0));
    }
    const auto mend = [field](THistoryDayRow& row, const std::optional<qint64>& value) {
        switch (field) {
        case THistoryDayField::Person:
            if (row.Person == value)
                return false;
            row.Person = value;
            return true;
        case THistoryDayField::Fasting:
            if (row.Fasting == (value == 1))
                return false;
            row.Fasting = value == 1;
            return true;
        case THistoryDayField::Removed: {
            const bool removed = value && *value != 0;
            if (row.Removed == removed)
                return false;
            row.Removed = removed;
            return true;
        }
        }
        return false;
    };
    // Every day is read (a few bytes a result), since only its rows tell
    // which results it holds; the mended ones are written once the read is
    // over, as a day written anew gets a row number past the others and
    // the read would meet it again.
    struct TMended {
        QString Day;
        qint64 Rows = 0;
        qint64 Kept = 0;
        QByteArray Readings;
    };
    std::vector<TMended> mended;
    QStringList damaged;
    {
        TSqlStatement days = connection.Prepare(
            QStringLiteral("SELECT fDay, fReadings FROM %1").arg(HistoryDayTable));
        std::vector<THistoryDayRow> dayRows;
        while (days.Step()) {
            const QString day = days.ColumnText(0);
            if (stale.contains(day))
                continue; // written anew from the rows by the next refresh
            if (!DecodeHistoryDay(days.ColumnBlob(1), dayRows)) {
                damaged << day;
                continue;
            }
            bool changed = false;
            // A day's rows mostly follow one another in the changes too: the
            // one after the last found is tried before a search.
            auto next = rows.begin();
            for (THistoryDayRow& row : dayRows) {
                const qint64 key = row.Facts.Key;
                auto value = next != rows.end() && next->Key == key
                                 ? next
                                 : std::lower_bound(rows.begin(), rows.end(),
                                                    THistoryRowValue{key, {}}, KeyBefore);
                if (value == rows.end() || value->Key != key)
                    continue;
                changed = mend(row, value->Value) || changed;
                next = value + 1;
            }
            if (changed)
                mended.push_back({day, static_cast<qint64>(dayRows.size()), KeptOf(dayRows),
                                  EncodeHistoryDay(dayRows)});
        }
    }
    qint64 next = NextDayNumber(connection);
    TSqlStatement write = connection.Prepare(
        QStringLiteral("INSERT OR REPLACE INTO %1 (rowid, fDay, fRows, fKept, fReadings) VALUES "
                       "(?, ?, ?, ?, ?)")
            .arg(HistoryDayTable));
    for (const TMended& day : mended) {
        write.BindInteger(0, next++);
        write.BindText(1, day.Day);
        write.BindInteger(2, day.Rows);
        write.BindInteger(3, day.Kept);
        write.BindBlob(4, day.Readings);
        write.Step();
        write.Reset();
    }
    // A day this build cannot read is written anew from its rows instead.
    TSqlStatement mark = connection.Prepare(
        QStringLiteral("INSERT OR IGNORE INTO %1 (fDay) VALUES (?)").arg(HistoryStaleDayTable));
    for (const QString& day : damaged) {
        mark.BindText(0, day);
        mark.Step();
        mark.Reset();
    }
}
