#pragma once

#include "HistoryChoice.h"

#include <QObject>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QItemSelection;
class QTableView;
class THistoryGridModel;

// The History grid's selection as the results it names, never as rows:
// the keys of the chosen results, or with most of the list chosen (Ctrl+A)
// the list's filter as it stood and the keys it excepts. The view's
// selection is what the user changes; each change is read into keys at
// once, rows the screen holds from what it shows, a long run of rows from
// the date index alone. The list keeps its rows while a download adds
// results (its filter goes up to the row number it was counted at), so
// rows never move under a selection; when the list is read again the view
// shows the same results chosen and the same current result, and the
// results added meanwhile stay out of it.
class THistorySelection : public QObject {
    Q_OBJECT
public:
    THistorySelection(QTableView* view, THistoryGridModel* model);

    // A new list is shown: `listed` its filter, `kept` how many of its
    // rows are not removed. Nothing is chosen until the view says so.
    void ListShown(const THistoryFilter& listed, qint64 kept);

    // What the selection holds, to keep across a new reading of the list.
    struct TKept {
        bool All = false;
        THistoryFilter Listed;
        std::unordered_map<qint64, bool> Keys;
        std::optional<qint64> Current;
        int CurrentRow = -1;
    };
    // Raises when the rows chosen last cannot be read now.
    TKept Keep();
    // Shows what `kept` held in the list shown now, which lists the same
    // filter: the chosen results that it lists chosen, the current result
    // current (or the row where it was, when it is gone). Raises when the
    // list cannot be read now.
    void Restore(const TKept& kept, TSqlConnection& connection);

    bool Empty() const { return Count() == 0; }
    // How many results are chosen, and of them how many are kept or removed.
    qint64 Count() const;
    qint64 KeptCount() const;
    qint64 RemovedCount() const;
    // The chosen results. Raises, with a text for the user, when the rows
    // chosen cannot be read now; nothing is left out without a word.
    THistoryChoice Choice();
    // The current row's result; none without one. Raises as Choice does.
    std::optional<qint64> CurrentKey();

signals:
    void Changed();

private:
    using TRows = std::vector<std::pair<qint64, qint64>>; // first, last
    void ViewChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void CurrentChanged(int row);
    // The view's selection read anew into keys.
    void ReadView();
    void Add(const TRows& rows, bool chosen);
    void Resolve();
    qint64 ViewCount() const;

    QTableView* View;
    THistoryGridModel* Model;
    THistoryFilter Listed;
    qint64 ListedRows = 0;
    qint64 ListedKept = 0;
    bool All = false;
    // The chosen, or with All the excepted, and whether each is removed.
    std::unordered_map<qint64, bool> Keys;
    qint64 KeysRemoved = 0;
    // A change the store could not be asked about: read from the view
    // (whose rows stay where they are) when next needed.
    bool Unread = false;
    QString UnreadReason;
    int CurrentRow = -1;
    std::optional<qint64> Current;
    bool CurrentUnread = false;
    bool Showing = false; // the view is being set from the keys
};
