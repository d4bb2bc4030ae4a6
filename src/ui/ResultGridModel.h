#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

#include "ResultSet.h"
#include <QString>

class TResultSet;

// One column of the result grid: what it shows and how.
struct TGridColumn {
    QString Title;
    QString FieldName;
    int Width = 64;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// The grid's view of a result set: one row per row of the set, in the
// set's order, each cell the text of its column's field. It follows the
// set's change notices, so a suspended set repaints once when resumed.
class TResultGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TResultGridModel(QObject* parent = nullptr);

    void SetDataSet(TResultSet* dataSet);
    TResultSet* DataSet() const { return Set.data(); }
    void SetColumns(const QList<TGridColumn>& columns);
    const QList<TGridColumn>& Columns() const { return Cols; }
    // A new title for a column, as after a change of language.
    void SetColumnTitle(int column, const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void Reload();
    QPointer<TResultSet> Set;
    QList<TGridColumn> Cols;
    QList<int> FieldIndexes; // per column; -1 when the set has no such field
};
