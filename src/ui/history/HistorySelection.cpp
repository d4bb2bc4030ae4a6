/*
 * Holds the choice made in the history list by result key, so that it can outlive a new reading of
 * the list. ViewChanged and CurrentChanged turn the view's rows into keys through the model, and
 * commands take them from Choice and CurrentKey. Keys holds the chosen results or, with All set,
 * those left out. A failed read in a signal handler only marks the state unread; it is tried again
 * when a command needs the keys. To carry a choice over a new reading, call Keep before it, then
 * ListShown, then Restore.
 */
#include "HistorySelection.h"

#include "Exception.h"
#include "HistoryGridModel.h"
#include "Translation.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>
#include <limits>

namespace {

const char* const UnreadText = TR_NOOP("The selected results cannot be read now: %1");
// Up to this many results kept across a new reading of the list are each
// found by counting the rows before it; more, by one walk of the list.
constexpr std::size_t FoundOneByOne = 64;

using TRows = std::vector<std::pair<qint64, qint64>>;

// The rows a selection holds, in order, each once.
TRows RowsOf(const QItemSelection& selection) {
    // Only top and bottom are used, so ranges that differ just in their columns fall together as
    // the same rows.
    TRows rows;
    rows.reserve(static_cast<std::size_t>(selection.size()));
    for (const QItemSelectionRange& range : selection)
        if (range.isValid())
            rows.emplace_back(range.top(), range.bottom());
    std::sort(rows.begin(), rows.end());
    TRows merged;
    for (const auto& r : rows) {
        // Overlapping and touching ranges are joined: 0-3, 2-5 and 6-6 give 0-6. SizeOf depends on
        // this to count no row twice.
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

qint64 SizeOf(const TRows& rows) {
    qint64 size = 0;
    for (const auto& r : rows)
        size += r.second - r.first + 1;
    return size;
}

// The rows of [0, count) that `rows` does not hold.
TRows Complement(const TRows& rows, qint64 count) {
    // Needs ranges that are sorted and do not overlap. Rows 2-4 of 10 give 0-1 and 5-9; no ranges
    // at all give the whole list.
    TRows others;
    qint64 next = 0;
    for (const auto& r : rows) {
        if (r.first > next)
            others.emplace_back(next, r.first - 1);
        next = r.second + 1;
    }
    if (next < count)
        others.emplace_back(next, count - 1);
    return others;
}

// Sorted rows as runs.
TRows RunsOf(const std::vector<qint64>& sorted) {
    // Rows 3, 4, 5 and 9 become 3-5 and 9-9, so Restore selects a few ranges in place of many
    // single rows.
    TRows runs;
    for (const qint64 row : sorted) {
        if (!runs.empty() && row == runs.back().second + 1)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    return runs;
}

Exception Unreadable(const QString& reason) {
    return Exception(TranslateText(QString::fromLatin1(UnreadText)).arg(reason));
}

} // namespace

THistorySelection::THistorySelection(QTableView* view, THistoryGridModel* model)
    : QObject(view), View(view), Model(model) {
    // The view must have its model by now: setting another one later gives it a new selection
    // model, which these connections would not follow.
    connect(View->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &THistorySelection::ViewChanged);
    connect(View->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { CurrentChanged(current.row()); });
}

void THistorySelection::ListShown(const THistoryFilter& listed, qint64 kept) {
    Listed = listed;
    ListedRows = Model->rowCount();
    // Without removed results in the list each row is a kept one, and `kept` is not used.
    ListedKept = listed.WithRemoved ? kept : ListedRows;
    All = false;
    Keys.clear();
    KeysRemoved = 0;
    Unread = false;
    CurrentRow = -1;
    Current.reset();
    CurrentUnread = false;
    emit Changed();
}

qint64 THistorySelection::ViewCount() const {
    return SizeOf(RowsOf(View->selectionModel()->selection()));
}

qint64 THistorySelection::Count() const {
    // While Unread is set, Keys may be half read, so the view's own rows are counted instead.
    if (Unread)
        return ViewCount();
    const auto keys = static_cast<qint64>(Keys.size());
    return All ? ListedRows - keys : keys;
}

qint64 THistorySelection::KeptCount() const {
    if (Unread)
        return ViewCount();
    const auto keys = static_cast<qint64>(Keys.size());
    // Example with All: of 100 rows, 90 are kept, and 5 keys are left out, 2 of them removed. That
    // gives 90 - 3 = 87 kept, RemovedCount gives 100 - 90 - 2 = 8, and together they are the 95 of
    // Count.
    return All ? ListedKept - (keys - KeysRemoved) : keys - KeysRemoved;
}

qint64 THistorySelection::RemovedCount() const {
    if (Unread)
        return Listed.WithRemoved ? ViewCount() : 0;
    return All ? ListedRows - ListedKept - KeysRemoved : KeysRemoved;
}

void THistorySelection::Add(const TRows& rows, bool chosen) {
    // With All the keys are those left out.
    const bool insert = chosen != All;
    for (const auto& r : rows)
        for (const auto& [key, removed] :
             Model->KeysOfRows(static_cast<int>(r.first), static_cast<int>(r.second))) {
            if (insert) {
                // A key already present is not counted again, which keeps KeysRemoved equal to the
                // number of removed entries in Keys.
                if (Keys.emplace(key, removed).second && removed)
                    ++KeysRemoved;
            } else {
                const auto at = Keys.find(key);
                if (at == Keys.end())
                    continue;
                if (at->second)
                    --KeysRemoved;
                Keys.erase(at);
            }
        }
}

void THistorySelection::ReadView() {
    const TRows now = RowsOf(View->selectionModel()->selection());
    const qint64 rows = Model->rowCount();
    // The shorter side is stored: with 50 of 100 rows selected Keys holds those 50, with 51 it
    // holds the 49 left out.
    All = rows > 0 && 2 * SizeOf(now) > rows;
    Keys.clear();
    KeysRemoved = 0;
    // Set before the read, so that a throw from Add leaves the incomplete Keys marked as unusable.
    Unread = true;
    Add(All ? Complement(now, rows) : now, !All);
    Unread = false;
}

void THistorySelection::ViewChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
    // Restore has set the keys itself before it changes the view.
    if (Showing)
        return;
    const TRows now = RowsOf(View->selectionModel()->selection());
    const qint64 rows = Model->rowCount();
    const qint64 chosen = SizeOf(now);
    // A change can be applied to Keys only while this form stays the same. Going from 50 to 51 of
    // 100 rows swaps the meaning of Keys, so they are read anew.
    const bool all = rows > 0 && 2 * chosen > rows;
    const TRows plus = RowsOf(selected);
    const TRows minus = RowsOf(deselected);
    try {
        // The change itself, unless reading what is chosen now (or left
        // out) reads less: Ctrl+A reads nothing, a click after it one row.
        if (!Unread && all == All &&
            SizeOf(plus) + SizeOf(minus) <= std::min(chosen, rows - chosen)) {
            Unread = true;
            Add(plus, true);
            Add(minus, false);
            Unread = false;
        } else {
            ReadView();
        }
    } catch (const std::exception& e) {
        // The error is kept here instead of leaving a signal handler; Resolve reads again later
        // and throws if that fails too.
        Unread = true;
        UnreadReason = ExceptionMessage(e);
    }
    emit Changed();
}

void THistorySelection::CurrentChanged(int row) {
    if (Showing)
        return;
    // Noted before the read, so CurrentKey can try the same row again after a failure.
    CurrentRow = row;
    Current.reset();
    CurrentUnread = false;
    if (row < 0)
        return;
    try {
        const auto keys = Model->KeysOfRows(row, row);
        if (!keys.empty())
            Current = keys.front().first;
    } catch (const std::exception& e) {
        CurrentUnread = true;
        UnreadReason = ExceptionMessage(e);
    }
}

void THistorySelection::Resolve() {
    if (!Unread)
        return;
    try {
        ReadView();
    } catch (const std::exception& e) {
        throw Unreadable(ExceptionMessage(e));
    }
}

THistoryChoice THistorySelection::Choice() {
    Resolve();
    std::vector<qint64> keys;
    keys.reserve(Keys.size());
    for (const auto& entry : Keys)
        keys.push_back(entry.first);
    // The map has no order of its own; sorting gives equal choices the same list of keys.
    std::sort(keys.begin(), keys.end());
    return All ? THistoryChoice::AllOf(Listed, std::move(keys))
               : THistoryChoice::Of(std::move(keys));
}

std::optional<qint64> THistorySelection::CurrentKey() {
    if (CurrentUnread) {
        CurrentChanged(CurrentRow);
        if (CurrentUnread)
            throw Unreadable(UnreadReason);
    }
    return Current;
}

THistorySelection::TKept THistorySelection::Keep() {
    // Rows must become keys while the old list is still in the model, since the same row may hold
    // another result afterwards. Throws when they cannot be read.
    Resolve();
    const std::optional<qint64> current = CurrentKey();
    return {All, Listed, Keys, current, CurrentRow};
}

void THistorySelection::Restore(const TKept& kept, TSqlConnection& connection) {
    const qint64 rows = Model->rowCount();
    std::unordered_map<qint64, bool> keys;
    // The rows of the keys: the chosen, or with All those left out.
    std::vector<qint64> marked;
    int currentRow = -1;
    if (kept.All || kept.Keys.size() > FoundOneByOne) {
        // With UpToKey at 500, a new result with key 501 counts as left out even though All is
        // set. Without UpToKey there is no bound.
        const qint64 bound = kept.Listed.UpToKey.value_or(std::numeric_limits<qint64>::max());
        const auto listed = Model->KeysOfRows(0, static_cast<int>(rows - 1));
        for (std::size_t row = 0; row < listed.size(); ++row) {
            const auto& [key, removed] = listed[row];
            // Results added since the list was read before are not chosen.
            const bool chosen =
                kept.All ? key <= bound && !kept.Keys.contains(key) : kept.Keys.contains(key);
            if (chosen != kept.All) {
                keys.emplace(key, removed);
                marked.push_back(static_cast<qint64>(row));
            }
            if (kept.Current == key)
                currentRow = static_cast<int>(row);
        }
    } else {
        const THistoryStore store(connection);
        // A key that has no place in the new list is dropped from the choice.
        for (const auto& [key, removed] : kept.Keys)
            if (const std::optional<qint64> row = store.Position(Listed, key)) {
                keys.emplace(key, removed);
                marked.push_back(*row);
            }
        // The keys came in the map's order, but RunsOf joins neighbours only in sorted rows.
        std::sort(marked.begin(), marked.end());
        if (kept.Current)
            currentRow = static_cast<int>(store.Position(Listed, *kept.Current).value_or(-1));
    }
    All = kept.All;
    Keys = std::move(keys);
    KeysRemoved = std::count_if(Keys.begin(), Keys.end(), [](const auto& k) { return k.second; });
    Unread = false;
    // A current result no longer listed: the row where it was.
    const bool found = currentRow >= 0;
    // If the current row was 12 and 10 rows are left, row 9 is taken. An empty list, or no current
    // row before, gives -1.
    if (!found)
        currentRow = static_cast<int>(std::min<qint64>(kept.CurrentRow, rows - 1));

    QItemSelection selection;
    const TRows runs = kept.All ? Complement(RunsOf(marked), rows) : RunsOf(marked);
    for (const auto& run : runs)
        selection.select(Model->index(static_cast<int>(run.first), 0),
                         Model->index(static_cast<int>(run.second), Model->columnCount() - 1));
    // The view's signals during these calls would make the handlers read keys that are already
    // known.
    Showing = true;
    View->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current row without touching the selection just made.
    if (currentRow >= 0)
        View->selectionModel()->setCurrentIndex(Model->index(currentRow, 0),
                                                QItemSelectionModel::NoUpdate);
    Showing = false;
    if (found) {
        CurrentRow = currentRow;
        Current = kept.Current;
        CurrentUnread = false;
    } else {
        // The row now holds a different result, so its key is read from the model; this works only
        // after Showing is cleared.
        CurrentChanged(currentRow);
    }
    emit Changed();
}
