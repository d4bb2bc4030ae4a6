#pragma once

#include "HistoryRecord.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <functional>
#include <list>
#include <vector>

// The history grid's rows: the results of the period, newest first, with
// the result list's columns and display texts and the day each was first
// downloaded. Removed results (listed only on request) show greyed.
//
// The rows are not held: the model knows how many there are and reads
// them a window at a time as the view asks for them, keeping the few
// windows last read.
class THistoryGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { Type, SN, DateFormat, Date, Time, Cholesterol, Control, Downloaded, Count };
    static constexpr int ColumnWidths[Count] = {150, 150, 100, 120, 80, 120, 120, 160};
    static constexpr int WindowRows = 256;

    // Reads at most `limit` rows from position `offset` on; raises on failure.
    using TFetch = std::function<std::vector<THistoryRecord>(qint64 offset, int limit)>;

    explicit THistoryGridModel(QObject* parent = nullptr);

    // Lists `count` rows that `fetch` reads; the current row goes to the first.
    void SetRows(qint64 count, TFetch fetch);
    // The row at `row`, read when needed; null when it cannot be read now
    // (the failure is reported once through FetchFailed). Valid until the
    // next row is asked for.
    const THistoryRecord* RecordAt(int row) const;
    // The row of a window already read whose Key is `key`; -1 when none is.
    int LoadedRowOfKey(qint64 key) const;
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

    qint64 Rows = 0;
    TFetch Fetch;
    int Current = -1;
    mutable std::list<TWindow> Windows; // most recently used first
    mutable bool Failing = false;
    mutable QElapsedTimer SinceFailure;
};
