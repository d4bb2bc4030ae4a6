/*
 * Finds accessibility and Tab order problems in a window and returns them as lines of text, an
 * empty list meaning none was found. Walk descends through the accessibility tree, checks names
 * and hands each grid to CheckTable instead of entering its cells. Separately, TabChain follows
 * Qt's focus chain, and ReadingOrderProblems compares the positions of neighbours in it. Both ways
 * skip what is invisible, so the window has to be shown first.
 */
#include "AccessibleWalk.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QWidget>
#include <set>

namespace {

// Limits rows only: every column of these rows is checked.
constexpr int CheckedRows = 3;
// Bounds the recursion should the tree be very deep or lead back into itself. The window has depth
// 0, so elements down to depth 40 are read.
constexpr int MaxDepth = 40;

// Either test is enough: a listed role counts even when the element cannot take the focus, and a
// focusable element counts whatever its role.
bool IsInteractive(const QAccessibleInterface& iface) {
    static const std::set<QAccessible::Role> roles = {
        QAccessible::PushButton,     QAccessible::CheckBox,     QAccessible::RadioButton,
        QAccessible::ComboBox,       QAccessible::EditableText, QAccessible::SpinBox,
        QAccessible::Slider,         QAccessible::ButtonMenu,   QAccessible::ButtonDropDown,
        QAccessible::ButtonDropGrid, QAccessible::PageTab,      QAccessible::MenuItem,
        QAccessible::Link,           QAccessible::Dial,         QAccessible::HotkeyField};
    return roles.count(iface.role()) > 0 || iface.state().focusable;
}

QString Describe(QAccessibleInterface& iface) {
    QString what = QStringLiteral("role %1").arg(int(iface.role()));
    // Some elements, such as the items of a view, have no QObject of their own and are described
    // by their role number alone.
    if (QObject* object = iface.object()) {
        what += u' ' + QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty())
            what += u' ' + object->objectName();
    }
    return what;
}

QString HeaderText(const QAbstractItemModel& model, int column) {
    return model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// Compares the column title each cell reports through accessibility with the header text of the
// view's model. The caller must have made sure that `iface` has a table interface.
void CheckTable(QAccessibleInterface& iface, const QString& path, QStringList& problems) {
    QAccessibleTableInterface* table = iface.tableInterface();
    const auto* view = qobject_cast<const QAbstractItemView*>(iface.object());
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model) {
        problems << path + QStringLiteral(": a grid without a model");
        return;
    }
    // Without this line an empty grid would pass unnoticed, as the loop below would not run at
    // all.
    if (table->rowCount() == 0)
        problems << path + QStringLiteral(": a grid without rows cannot be checked");
    for (int row = 0; row < std::min(CheckedRows, table->rowCount()); ++row)
        for (int column = 0; column < table->columnCount(); ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            QAccessibleTableCellInterface* cellTable = cell ? cell->tableCellInterface() : nullptr;
            const QString where = path + QStringLiteral(" cell %1,%2").arg(row).arg(column);
            if (!cellTable) {
                problems << where + QStringLiteral(": no cell");
                continue;
            }
            const QList<QAccessibleInterface*> headers = cellTable->columnHeaderCells();
            // Handed over unowned, as to the platform's bridge, which gives
            // each an id and with it to the cache that frees them.
            for (QAccessibleInterface* header : headers)
                QAccessible::uniqueId(header);
            // The expected title follows the column index the cell itself reports, not the loop's
            // `column`.
            const QString expected = HeaderText(*model, cellTable->columnIndex());
            if (headers.size() != 1)
                problems << where + QStringLiteral(": reports %1 column titles, not \"%2\"")
                                        .arg(headers.size())
                                        .arg(expected);
            else if (headers.front()->text(QAccessible::Name) != expected)
                problems << where + QStringLiteral(": column title \"%1\", the grid shows \"%2\"")
                                        .arg(headers.front()->text(QAccessible::Name), expected);
        }
}

void Walk(QAccessibleInterface* iface, const QString& path, QStringList& problems, int depth) {
    // Returning here drops the whole branch, so children of an invisible element are not looked at
    // either.
    if (!iface || !iface->isValid() || depth > MaxDepth || iface->state().invisible)
        return;
    const QString here = path + QStringLiteral(" / ") + Describe(*iface);
    if (IsInteractive(*iface) && iface->text(QAccessible::Name).trimmed().isEmpty())
        problems << here + QStringLiteral(": interactive and without a name");
    // A list of one column has no column titles to read its items with:
    // its items need names, as any control.
    if (iface->tableInterface() && iface->role() != QAccessible::List) {
        CheckTable(*iface, here, problems);
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        Walk(iface->child(i), here, problems, depth + 1);
}

QString NameOf(const QWidget* widget) {
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// TabFocus is one bit of the policy: StrongFocus contains it, ClickFocus does not. A widget with a
// focus proxy passes the focus on, so it is not a stop of its own.
bool TakesTab(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

} // namespace

QStringList AccessibilityProblems(QWidget* window) {
    QStringList problems;
    Walk(QAccessible::queryAccessibleInterface(window), window->objectName(), problems, 0);
    return problems;
}

QList<QWidget*> TabChain(QWidget* window) {
    QList<QWidget*> chain;
    QWidget* start = nullptr;
    // The focus chain is a ring through the whole top-level window. When `window` is only a part
    // of that, the ancestor test keeps out widgets that lie elsewhere.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (TakesTab(w) && window->isAncestorOf(w)) {
            start = w;
            break;
        }
    if (!start)
        return chain;
    QWidget* w = start;
    // The test comes last because `w` equals `start` on the first round. The limit on the chain's
    // size is a second way out, should the ring not lead back to `start`.
    do {
        if (TakesTab(w) && window->isAncestorOf(w))
            chain.append(w);
        w = w->nextInFocusChain();
    } while (w && w != start && chain.size() < 1000);
    return chain;
}

QStringList TabOrderProblems(QWidget* window) {
    return ReadingOrderProblems(window, TabChain(window));
}

QStringList ReadingOrderProblems(QWidget* window, const QList<QWidget*>& chain) {
    QStringList problems;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        // Positions are mapped to `window`, since widgets with different parents have no common
        // coordinates otherwise. Each widget must therefore be a descendant of `window`.
        const QRect a(chain[i - 1]->mapTo(window, QPoint(0, 0)), chain[i - 1]->size());
        const QRect b(chain[i]->mapTo(window, QPoint(0, 0)), chain[i]->size());
        // The next one starts below, or beside on the right in the same row.
        const bool below = b.top() >= a.bottom() - 2;
        // Any vertical overlap of more than an edge makes a row. With `a` at top 10 and 20 high,
        // bottom() is 29: a `b` from 20 to 39 shares its row and must start at the right, while
        // one at top 27 already counts as below, thanks to the 2 pixels of tolerance.
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        const bool right = b.left() >= a.right() - 2;
        if (!(below || (sameRow && right)))
            problems << QStringLiteral("%1 (%2,%3) before %4 (%5,%6)")
                            .arg(NameOf(chain[i - 1]))
                            .arg(a.left())
                            .arg(a.top())
                            .arg(NameOf(chain[i]))
                            .arg(b.left())
                            .arg(b.top());
    }
    return problems;
}
