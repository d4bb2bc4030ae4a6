#pragma once

#include "HistoryStore.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <list>
#include <vector>

// The history grid's rows: the results of the period, newest first, with
// the result list's columns and display texts and the day each was first
// downloaded. Removed results (listed only on request) show greyed.
//
// The rows are not held: the model knows how many there are and reads
// them a window at a time as the view asks for them, keeping the few
// windows last read. A window is read from where it starts in the list's
// order (its first row's date and number), never by counting the rows
// before it: the start of the next window comes with each window read, the
// starts of the others from one walk of the date index, made a little at a
// time while the program waits, or at once when the user jumps past it.
class THistoryGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn {
        Type,
        SN,
        DateFormat,
        Date,
        Time,
        Cholesterol,
        Control,
        Downloaded,
        Person,
        Meal,
        Note,
        Count
    };
    // The note takes what is left of the grid's width (and this at least).
    static constexpr int ColumnWidths[Count] = {90, 80, 75, 85, 50, 100, 100, 115, 100, 90, 100};
    static constexpr int WindowRows = 256;

    // Where the rows are read; each raises on failure.
    struct TSource {
        // At most `limit` rows from the row at a place on (that row
        // included), or from the first row.
        std::function<std::vector<THistoryRecord>(const std::optional<THistoryListKey>& from,
                                                  int limit)>
            From;
        // The places of every `step`th row after a place, at most `count`.
        std::function<std::vector<THistoryListKey>(const std::optional<THistoryListKey>& from,
                                                   int step, int count)>
            Marks;
        // The keys of at most `count` rows from `skip` rows after a place
        // on, with whether each is removed.
        std::function<std::vector<std::pair<qint64, bool>>(
            const std::optional<THistoryListKey>& from, qint64 skip, qint64 count)>
            Keys;
    };
    // The list of a filter in a store: what the page hands over.
    static TSource StoreSource(TSqlConnection& connection, const THistoryFilter& filter);

    explicit THistoryGridModel(QObject* parent = nullptr);

    // Lists `count` rows that `source` reads; the current row goes to the first.
    void SetRows(qint64 count, TSource source);
    // The row at `row`, read when needed; null when it cannot be read now
    // (the failure is reported once through FetchFailed). Valid until the
    // next row is asked for.
    const THistoryRecord* RecordAt(int row) const;
    // The keys of the rows `first` to `last` in order, with whether each
    // is removed: from the windows read when they hold them, else from the
    // store, reading keys alone. Raises when they cannot be read now.
    std::vector<std::pair<qint64, bool>> KeysOfRows(int first, int last) const;
    // The row of a window already read whose Key is `key`; -1 when none is.
    int LoadedRowOfKey(qint64 key) const;
    // The row of the result at `place`, found through the windows' starts
    // and one window read: -1 when the list does not hold it; none while
    // the starts are not all known or the window cannot be read (the
    // caller counts instead).
    std::optional<int> RowOfPlace(const THistoryListKey& place) const;
    // How many windows' starts are known without reading, for tests.
    qint64 KnownStarts() const { return Scanned; }
    // Rows read from the store since SetRows, for tests.
    qint64 RowsRead() const { return Read; }
    // The row whose indicator is drawn; -1 for none.
    void SetCurrentRow(int row);
    int CurrentRow() const { return Current; }

    // The texts of one cell as the grid shows it.
    static QString CellText(const THistoryRecord& record, int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A window could not be read (the database is locked, say): the rows
    // stay blank and are tried again a moment later, not at every paint.
    void FetchFailed(const QString& message) const;
    // A window was read again after a failure.
    void FetchRecovered() const;

private:
    struct TWindow {
        qint64 First = 0;
        std::vector<THistoryRecord> Rows;
    };
    const TWindow* WindowOf(qint64 row) const;
    // The window read that holds `row`, without reading one; null if none.
    const TWindow* LoadedWindowOf(qint64 row) const;
    std::vector<THistoryRecord> ReadWindow(qint64 window) const;
    // Walks on until the start of `window` is known, `budgetMs` aside: the
    // waiting walk stops when its time is up.
    void LearnStarts(qint64 window, qint64 budgetMs = -1) const;
    void Learn(qint64 window, const THistoryRecord& first) const;
    void WalkWhileIdle();
    bool Waiting() const;
    void Failed(const std::exception& e) const;

    qint64 Rows = 0;
    TSource Source;
    // The first row's place of each window once known; the first window
    // starts at the top.
    mutable std::vector<std::optional<THistoryListKey>> Starts;
    // Windows from the first whose starts are all known.
    mutable qint64 Scanned = 0;
    mutable qint64 Read = 0;
    mutable QTimer Idle;
    int Current = -1;
    mutable std::list<TWindow> Windows; // most recently used first
    mutable bool Failing = false;
    mutable QElapsedTimer SinceFailure;
};
