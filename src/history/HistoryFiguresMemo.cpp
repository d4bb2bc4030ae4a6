/*
 * Makes the figures of a period in one pass over its rows and keeps the latest sets under byte
 * keys built from their input. XFrom, XTo and DaysReading are part of that key, so they must be
 * set before Find or Keep is called. After a change, Read fills them in that order on the job's
 * connection and leaves input, days and figures together.
 */
#include "HistoryFiguresMemo.h"

#include "SqlConnection.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// The flag goes first, so an absent value and a stored 0 give different bytes.
template <typename T> void Put(QDataStream& out, const std::optional<T>& value) {
    out << value.has_value();
    if (value)
        out << *value;
}

} // namespace

QByteArray THistoryFiguresMemo::KeyOf(const THistoryFiguresInput& input) {
    // Bytes, so that two inputs are the same key exactly when every field
    // is the same (a double bit for bit).
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    const THistoryFilter& f = input.Filter;
    Put(out, f.Period.From);
    Put(out, f.Period.To);
    out << f.WithRemoved << f.FastingOnly;
    Put(out, f.Person);
    Put(out, f.UpToKey);
    out << input.DaysReading << static_cast<int>(input.Unit) << input.WithControlTests;
    // Of the person, the id, targets and target unit go in; a new name or meter list alone still
    // finds the kept figures.
    const TPatient& p = input.Patient;
    Put(out, p.Id);
    Put(out, p.TargetLow);
    Put(out, p.TargetHigh);
    out << p.TargetUnit;
    const TMeterLimits& l = input.Limits;
    out << l.LowMmolPerL << l.HighMmolPerL << l.LowMgPerDl << l.HighMgPerDl
        << static_cast<int>(l.DefaultUnit);
    out << input.XFrom << input.XTo << input.Columns;
    return key;
}

// The pointer leads into Entries and holds until the next Keep, which may erase or move entries.
const THistoryFigures* THistoryFiguresMemo::Find(const THistoryFiguresInput& input) const {
    const QByteArray key = KeyOf(input);
    for (const auto& [entryKey, figures] : Entries)
        if (entryKey == key)
            return &figures;
    return nullptr;
}

void THistoryFiguresMemo::Keep(const THistoryFiguresInput& input, THistoryFigures figures) {
    QByteArray key = KeyOf(input);
    // An entry with the same key goes first, so an input has one entry and its new figures count
    // as the newest. Find moves nothing: the entry kept longest ago is the one dropped.
    for (auto it = Entries.begin(); it != Entries.end(); ++it)
        if (it->first == key) {
            Entries.erase(it);
            break;
        }
    Entries.emplace_front(std::move(key), std::move(figures));
    if (Entries.size() > Kept)
        Entries.pop_back();
}

void SpanFigures(TSqlConnection& connection, THistoryFiguresInput& input) {
    input.XFrom = 0;
    input.XTo = 0;
    if (const auto span = THistoryStore(connection).TestSpan(input.Filter)) {
        input.XFrom = ChartTime(span->first).value_or(0);
        input.XTo = ChartTime(span->second).value_or(0);
    }
}

THistoryFigures PassOverFigures(TSqlConnection* connection, const THistoryFiguresInput& input,
                                THistoryDayCache* cache) {
    THistoryStatisticsPass statistics(input.Unit, input.Patient, input.Limits);
    TChartDataPass chart(input.Unit, input.WithControlTests, input.Patient, input.Limits,
                         input.XFrom, input.XTo, input.Columns);
    THistoryFigures figures;
    // The figures and the chart read the key, the moment and what the
    // readings say, kept per day in compact form.
    const auto add = [&](const THistoryFacts& r) {
        statistics.Add(r);
        chart.Add(r);
        // Count is still 0 at the first row, which sets both ends; the initial 0 of First would
        // otherwise stay below later dates.
        if (figures.Count == 0 || r.TestDateTime < figures.First)
            figures.First = r.TestDateTime;
        if (figures.Count == 0 || r.TestDateTime > figures.Last)
            figures.Last = r.TestDateTime;
        ++figures.Count;
        return true;
    };
    if (connection && connection->Connected())
        ForEachFacts(*connection, input.Filter, add, cache);
    figures.Statistics = statistics.Result();
    figures.Chart = chart.Finish();
    return figures;
}

void THistoryAfterChange::Read(TSqlConnection& connection) {
    Figures.reset();
    // The change is made by now: what cannot be read here is no failure
    // of it, and is left for the page to read.
    try {
        const std::optional<quint64> reading = THistoryDays(connection, &Days).Current();
        if (!reading)
            return;
        // The span comes before the pass, since the chart takes XFrom and XTo when it is
        // constructed.
        SpanFigures(connection, Input);
        Input.DaysReading = *reading;
        Figures = PassOverFigures(&connection, Input, &Days);
    } catch (const std::exception&) {
        Days.Clear();
        Figures.reset();
    }
}
