#include "HistorySql.h"

namespace HistorySql {

QString KeyList(const std::vector<qint64>& keys, size_t from, size_t to) {
    QString list;
    list.reserve(static_cast<qsizetype>((to - from) * 8));
    for (size_t i = from; i < to; ++i) {
        if (i > from)
            list += u',';
        list += QString::number(keys[i]);
    }
    return list;
}

QString IsoDay(const QDate& day) {
    TDateTime value = 0;
    if (!TryEncodeDate(day.year(), day.month(), day.day(), value))
        return {};
    return DateTimeToIsoText(value);
}

std::optional<double> OptionalFloat(const TSqlStatement& s, int column) {
    if (s.ColumnType(column) == TSqlStatement::TColumnType::Null)
        return std::nullopt;
    return s.ColumnFloat(column);
}

void BindOptional(TSqlStatement& s, int index, const std::optional<double>& value) {
    if (value)
        s.BindFloat(index, *value);
    else
        s.BindNull(index);
}

} // namespace HistorySql
