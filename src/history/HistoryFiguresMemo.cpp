#include "HistoryFiguresMemo.h"

#include <QDataStream>
#include <QIODevice>

namespace {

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

const THistoryFigures* THistoryFiguresMemo::Find(const THistoryFiguresInput& input) const {
    const QByteArray key = KeyOf(input);
    for (const auto& [entryKey, figures] : Entries)
        if (entryKey == key)
            return &figures;
    return nullptr;
}

void THistoryFiguresMemo::Keep(const THistoryFiguresInput& input, THistoryFigures figures) {
    QByteArray key = KeyOf(input);
    for (auto it = Entries.begin(); it != Entries.end(); ++it)
        if (it->first == key) {
            Entries.erase(it);
            break;
        }
    Entries.emplace_front(std::move(key), std::move(figures));
    if (Entries.size() > Kept)
        Entries.pop_back();
}
