#include "HistorySql.h"

namespace HistorySql {

namespace {

// Two to four digits at `at`; -1 when one is no digit.
int Digits(QByteArrayView text, qsizetype at, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

TDateTime DateTimeOf(const TSqlStatement& s, int column) {
    return DateTimeOfText(s.ColumnUtf8(column));
}

// The form the database keeps ("YYYY-MM-DD HH:MM:SS.zzz") read directly,
// since a period's rows hold two each; any other form the general way.
// Every character of the direct form is ASCII, so its bytes are read as
// they are; the general way gets the text as ColumnText makes it.
TDateTime DateTimeOfText(QByteArrayView text) {
    TDateTime value = 0;
    if (text.size() == 23 && text[4] == '-' && text[7] == '-' && text[10] == ' ' &&
        text[13] == ':' && text[16] == ':' && text[19] == '.') {
        TDateTime date = 0;
        TDateTime time = 0;
        const int year = Digits(text, 0, 4);
        const int hour = Digits(text, 11, 2);
        if (year >= 0 && hour >= 0 &&
            TryEncodeDate(year, Digits(text, 5, 2), Digits(text, 8, 2), date) &&
            TryEncodeTime(hour, Digits(text, 14, 2), Digits(text, 17, 2), Digits(text, 20, 3),
                          time))
            return ComposeDateTime(date, time);
    }
    if (!TryIsoTextToDateTime(QString::fromUtf8(text), value))
        return 0;
    return value;
}

void ReadReadings(const TSqlStatement& s, int first, THistoryRecord& r) {
    r.CholesterolLine = s.ColumnText(first);
    r.Cholesterol = OptionalFloat(s, first + 1);
    r.CholesterolUnit = s.ColumnText(first + 2);
    r.CholesterolFlag = s.ColumnText(first + 3);
    r.ControlLine = s.ColumnText(first + 4);
    r.Control = OptionalFloat(s, first + 5);
    r.ControlUnit = s.ColumnText(first + 6);
    r.ControlFlag = s.ColumnText(first + 7);
}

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

TFilterSql::TFilterSql(const THistoryFilter& filter) {
    const THistoryPeriod& period = filter.Period;
    Empty = period.From && period.To && *period.From > *period.To;
    QStringList terms;
    if (period.From) {
        terms << DayKey + QStringLiteral(" >= ?");
        Values << IsoDay(*period.From);
    }
    if (period.To) {
        terms << DayKey + QStringLiteral(" < ?");
        Values << IsoDay(period.To->addDays(1));
    }
    if (!filter.WithRemoved)
        terms << QStringLiteral("fRemoved = 0");
    // Numbers of the program's own, not outside text.
    if (filter.Person)
        terms << QStringLiteral("fPatientID = %1").arg(*filter.Person);
    if (filter.FastingOnly)
        terms << QStringLiteral("fFasting = 1");
    if (filter.UpToKey)
        terms << QStringLiteral("rowid <= %1").arg(*filter.UpToKey);
    Where = terms.isEmpty() ? QStringLiteral("1") : terms.join(QStringLiteral(" AND "));
}

void BindOptional(TSqlStatement& s, int index, const std::optional<double>& value) {
    if (value)
        s.BindFloat(index, *value);
    else
        s.BindNull(index);
}

} // namespace HistorySql
