#pragma once

#include "HistoryRecord.h"

#include <QAbstractTableModel>
#include <vector>

// The history grid's rows: the results of the period, newest first, with
// the result list's columns and display texts and the day each was first
// downloaded. Removed results (listed only on request) show greyed.
class THistoryGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { Type, SN, DateFormat, Date, Time, Cholesterol, Control, Downloaded, Count };
    static constexpr int ColumnWidths[Count] = {150, 150, 100, 120, 80, 120, 120, 160};

    explicit THistoryGridModel(QObject* parent = nullptr);

    void SetRecords(std::vector<THistoryRecord> records);
    const std::vector<THistoryRecord>& Records() const { return Rows; }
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

private:
    std::vector<THistoryRecord> Rows;
    int Current = -1;
};
