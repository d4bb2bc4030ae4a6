#include "HistoryGridModel.h"

#include "DisplayFields.h"
#include "FormatSettings.h"
#include "Translation.h"

#include <QBrush>
#include <QPalette>

namespace {

QString Reading(const QString& flag, const std::optional<double>& value, const QString& unit) {
    return ReadingText(flag, value.value_or(0), unit, FormatSettings.DecimalSeparator);
}

QString DownloadedText(TDateTime value) {
    TDateTimeParts parts;
    if (!TryDecodeDateTime(value, parts))
        return {};
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", parts.Year, parts.Month, parts.Day,
                             parts.Hour, parts.Minute);
}

} // namespace

THistoryGridModel::THistoryGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void THistoryGridModel::SetRecords(std::vector<THistoryRecord> records) {
    beginResetModel();
    Rows = std::move(records);
    Current = Rows.empty() ? -1 : 0;
    endResetModel();
}

void THistoryGridModel::SetCurrentRow(int row) {
    if (row < -1 || row >= rowCount() || row == Current)
        return;
    const int before = Current;
    Current = row;
    if (before >= 0)
        emit headerDataChanged(Qt::Vertical, before, before);
    if (Current >= 0)
        emit headerDataChanged(Qt::Vertical, Current, Current);
}

QString THistoryGridModel::CellText(const THistoryRecord& r, int column) {
    switch (column) {
    case Type:
        return r.MeterType;
    case SN:
        return r.SerialNumber;
    case DateFormat:
        return DateFormatLabel;
    case Date:
        return DateText(r.TestDateTime);
    case Time:
        return r.TimeText;
    case Cholesterol:
        return Reading(r.CholesterolFlag, r.Cholesterol, r.CholesterolUnit);
    case Control:
        return Reading(r.ControlFlag, r.Control, r.ControlUnit);
    case Downloaded:
        return DownloadedText(r.Downloaded);
    default:
        return {};
    }
}

int THistoryGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int THistoryGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count;
}

QVariant THistoryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const THistoryRecord& r = Rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return CellText(r, index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() <= SN ? Qt::AlignLeft | Qt::AlignVCenter
                                                        : Qt::Alignment(Qt::AlignCenter));
    case Qt::ForegroundRole:
        if (r.Removed)
            return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        return {};
    default:
        return {};
    }
}

QVariant THistoryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section == Current ? QStringLiteral("\u25B6") : QString();
    switch (section) {
    case Type:
        return TranslateText(QStringLiteral("Type"));
    case SN:
        return TranslateText(QStringLiteral("SN"));
    case DateFormat:
        return TranslateText(QStringLiteral("Date Format"));
    case Date:
        return TranslateText(QStringLiteral("Date"));
    case Time:
        return TranslateText(QStringLiteral("Time"));
    case Cholesterol:
        return QStringLiteral("Cholesterol");
    case Control:
        return QStringLiteral("Control");
    case Downloaded:
        return TranslateText(QStringLiteral("Downloaded"));
    default:
        return {};
    }
}

Qt::ItemFlags THistoryGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
