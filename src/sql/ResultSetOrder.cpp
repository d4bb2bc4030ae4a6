/*
 * Keeps Order, the list of indices into Rows that gives positions their meaning, in step with the
 * chosen sort; the rows themselves do not move. SetSort checks the text, resolves it to a field
 * and has ApplySort rearrange Order, while InsertPosition finds by binary search where one more
 * row belongs. Both rank through CompareKeys and must treat descending and empty keys alike, or
 * the search would run over an order it does not expect.
 */
#include "ResultSetRow.h"

#include <algorithm>

// The set's client-side sort: the key, the order of loaded rows and the
// place a newly posted row takes.

namespace {

// Empty keys last; numbers before texts.
int CompareKeys(const QVariant& a, const QVariant& b) {
    const bool aNull = !a.isValid();
    const bool bNull = !b.isValid();
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? 1 : -1);
    const bool aText = a.typeId() == QMetaType::QString;
    const bool bText = b.typeId() == QMetaType::QString;
    if (aText != bText)
        return aText ? 1 : -1;
    if (aText)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive);
    // Compared as integers because a double cannot tell 9007199254740993 from 9007199254740992.
    if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong) {
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.toDouble();
    const double y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

void TResultSet::SetSort(const QString& order) {
    const QStringList words = order.simplified().split(u' ', Qt::SkipEmptyParts);
    int field = -1;
    bool descending = false;
    if (!words.isEmpty()) {
        if (words.size() > 2 || (words.size() == 2 &&
                                 words[1].compare(QLatin1String("ASC"), Qt::CaseInsensitive) != 0 &&
                                 words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) != 0))
            throw Exception(RaisePrefix() + QStringLiteral("Invalid sort order '%1'").arg(order));
        descending =
            words.size() == 2 && words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
        // On a closed set the field name is not checked and SortField stays -1. Calculated fields
        // are refused because sort keys are read from the rows' stored values.
        if (Active()) {
            field = FieldIndex(words[0]);
            if (field < 0 || Fields[static_cast<size_t>(field)].Calculated)
                throw Exception(RaisePrefix() +
                                QStringLiteral("Field '%1' not found").arg(words[0]));
        }
    }
    // Assigned after the checks, so a rejected order leaves the earlier sort in force.
    SortOrder = order.trimmed();
    SortField = field;
    SortDescending = descending;
    if (!Active())
        return;
    // Remembered as an index into Rows so that the cursor follows its row: with Order {0, 1, 2}
    // and Current 0, a sort to {2, 0, 1} moves Current to 1.
    const int currentRow = Current >= 0 ? Order[static_cast<size_t>(Current)] : -1;
    if (SortField < 0) {
        std::sort(Order.begin(), Order.end());
    } else {
        ApplySort();
    }
    if (currentRow >= 0)
        Current =
            static_cast<int>(std::find(Order.begin(), Order.end(), currentRow) - Order.begin());
    NotifyChanged();
}

void TResultSet::ApplySort() {
    if (SortField < 0)
        return;
    // Indexed like Rows, not like Order, because the comparison below receives the row indices
    // held in Order.
    std::vector<QVariant> keys(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i) {
        const TRow& row = Rows[i];
        switch (row.Kind(SortField)) {
        case TRow::Integer:
            keys[i] = QVariant(static_cast<qlonglong>(row.IntegerAt(SortField)));
            break;
        case TRow::Float:
            keys[i] = QVariant(row.FloatAt(SortField));
            break;
        case TRow::Text:
            keys[i] = QVariant(row.TextAt(SortField));
            break;
        default:
            break;
        }
    }
    const bool descending = SortDescending;
    std::stable_sort(Order.begin(), Order.end(), [&](int a, int b) {
        const QVariant& x = keys[static_cast<size_t>(a)];
        const QVariant& y = keys[static_cast<size_t>(b)];
        const int c = CompareKeys(x, y);
        // Only two non-empty keys are reversed, so empty ones stay last: 5, empty, 9 sorts
        // descending to 9, 5, empty. Equal keys keep their previous relative order.
        if (descending && x.isValid() && y.isValid())
            return c > 0;
        return c < 0;
    });
}

int TResultSet::InsertPosition(int rowIndex) const {
    const int end = static_cast<int>(Order.size());
    if (SortField < 0)
        return end;
    const TRow& row = Rows[static_cast<size_t>(rowIndex)];
    if (row.IsNull(SortField))
        return end;
    // A row that already has its key: find its place, after equal keys.
    auto keyOf = [&](const TRow& r) -> QVariant {
        switch (r.Kind(SortField)) {
        case TRow::Integer:
            return QVariant(static_cast<qlonglong>(r.IntegerAt(SortField)));
        case TRow::Float:
            return QVariant(r.FloatAt(SortField));
        case TRow::Text:
            return QVariant(r.TextAt(SortField));
        default:
            return {};
        }
    };
    const QVariant key = keyOf(row);
    // Needs Order already sorted by the same key. A new 20 among 10, 20, 20, 30 gets position 3.
    const auto it =
        std::upper_bound(Order.begin(), Order.end(), key, [&](const QVariant& k, int i) {
            const QVariant other = keyOf(Rows[static_cast<size_t>(i)]);
            const int c = CompareKeys(k, other);
            // The new key is not empty here, so against an empty one CompareKeys gives -1 and c <
            // 0 places it ahead, even when descending.
            return SortDescending && other.isValid() ? c > 0 : c < 0;
        });
    return static_cast<int>(it - Order.begin());
}
