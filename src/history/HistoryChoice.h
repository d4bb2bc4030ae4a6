#pragma once

#include "HistoryStore.h"

#include <functional>
#include <optional>
#include <vector>

class TSqlConnection;

// Results chosen by what they are, never by where a list shows them: the
// row numbers named one by one, or every result a filter lists but those
// excepted. The filter of "every result" is the list as it stood when the
// choice was made, its UpToKey set, so results written since never join.
struct THistoryChoice {
    bool All = false;
    THistoryFilter Filter;    // with All: the results it lists
    std::vector<qint64> Keys; // the chosen; with All, the excepted

    static THistoryChoice Of(std::vector<qint64> keys) { return {false, {}, std::move(keys)}; }
    static THistoryChoice AllOf(const THistoryFilter& filter, std::vector<qint64> except = {}) {
        return {true, filter, std::move(except)};
    }
};

// A choice as the history holds it: of the chosen results those that are
// there (of them only the kept, or only the removed, when `removed` says
// so), named by one condition, so that one statement names them all, a
// million as soon as one. Named keys are written into a table of the
// connection's own; every result of a filter is the filter's condition
// itself, which a million keys written one by one would only repeat. One
// at a time on a connection; emptied when it goes. Raises the engine's
// message.
class THistoryChosen {
public:
    THistoryChosen(TSqlConnection& connection, const THistoryChoice& choice,
                   std::optional<bool> removed = std::nullopt);
    ~THistoryChosen();
    THistoryChosen(const THistoryChosen&) = delete;
    THistoryChosen& operator=(const THistoryChosen&) = delete;

    // How many results it names, counted when it was made.
    qint64 Count() const { return Size; }
    // The condition over Result_Log_His that holds for them alone; it binds
    // no parameter.
    const QString& Where() const { return Condition; }

    // The chosen in runs in the order of their row numbers, each run a
    // condition over Result_Log_His narrowed to some of them, for work that
    // tells its progress between runs. A run holds at most `length` named
    // keys, or, when `sweep` and the choice is every result of a filter,
    // the filter's results among `length` row numbers: a pass over the
    // table in its own order, for a change of much of the history (the
    // run's statements then name the table NOT INDEXED). Without `sweep` a
    // filter's choice is one run.
    using TRun = std::function<void(const QString& where, bool sweep)>;
    void ForEachRun(qint64 length, bool sweep, const TRun& run) const;

private:
    TSqlConnection& Conn;
    bool Named = false;
    std::optional<qint64> UpToKey;
    QString Condition;
    qint64 Size = 0;
};
