/*
 * Feeds a table view from a TResultSet without copying its rows: each cell is read when the view
 * asks for it. Only the mapping from columns to field numbers is kept, and Reload rebuilds it
 * whenever the set, its contents or the columns change. A set that is closed or destroyed leaves
 * the model answering with no rows.
 */
#include "ResultGridModel.h"

#include "ResultSet.h"

TResultGridModel::TResultGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// The old set is disconnected first, or its changes would go on resetting this model after it was
// replaced. Null is allowed and gives an empty grid.
void TResultGridModel::SetDataSet(TResultSet* dataSet) {
    if (Set)
        disconnect(Set, nullptr, this, nullptr);
    Set = dataSet;
    if (Set)
        connect(Set, &TResultSet::Changed, this, &TResultGridModel::Reload);
    Reload();
}

void TResultGridModel::SetColumns(const QList<TGridColumn>& columns) {
    beginResetModel();
    Cols = columns;
    endResetModel();
    // Until this runs, FieldIndexes still describes the old columns; it must match Cols position
    // by position.
    Reload();
}

void TResultGridModel::SetColumnTitle(int column, const QString& title) {
    // An unchanged title sends no signal, so the header is not repainted for nothing.
    if (column < 0 || column >= Cols.size() || Cols[column].Title == title)
        return;
    Cols[column].Title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TResultGridModel::Reload() {
    beginResetModel();
    FieldIndexes.clear();
    for (const TGridColumn& column : Cols)
        FieldIndexes.append(Set && Set->Active() ? Set->FieldIndex(column.FieldName) : -1);
    endResetModel();
}

int TResultGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !Set || !Set->Active())
        return 0;
    return Set->RecordCount();
}

int TResultGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Cols.size());
}

QVariant TResultGridModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the present count, since the set may have shrunk after the view
    // obtained its index.
    if (!index.isValid() || !Set || !Set->Active() || index.row() >= Set->RecordCount())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const int field = FieldIndexes.value(index.column(), -1);
        if (field < 0)
            return QString();
        try {
            return Set->FieldAt(index.row(), field).AsString();
        } catch (const std::exception&) {
            // A value that cannot be shown as text shows as nothing rather
            // than breaking the paint of the whole grid.
            return QString();
        }
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Cols.value(index.column()).Alignment);
    default:
        return {};
    }
}

QVariant TResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < Cols.size())
            return Cols[section].Title;
        return {};
    }
    // The indicator column marks the current row.
    if (role == Qt::DisplayRole)
        return (Set && Set->Active() && Set->RecNo() == section) ? QStringLiteral("\u25B6")
                                                                 : QString();
    return {};
}

Qt::ItemFlags TResultGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // never editable
}
