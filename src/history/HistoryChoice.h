#pragma once

#include "HistoryStore.h"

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

// A choice as the history holds it now: the row numbers of the chosen
// results that are there (of them only the kept, or only the removed, when
// `removed` says so), written into a table of the connection's own, so that
// one statement names them all, a million as soon as one. One at a time on
// a connection; emptied when it goes. Raises the engine's message.
class THistoryChosen {
public:
    THistoryChosen(TSqlConnection& connection, const THistoryChoice& choice,
                   std::optional<bool> removed = std::nullopt);
    ~THistoryChosen();
    THistoryChosen(const THistoryChosen&) = delete;
    THistoryChosen& operator=(const THistoryChosen&) = delete;

    // How many results it names.
    qint64 Count() const { return Size; }
    // The condition over Result_Log_His that holds for them alone.
    static QString Where();

private:
    TSqlConnection& Conn;
    qint64 Size = 0;
};
