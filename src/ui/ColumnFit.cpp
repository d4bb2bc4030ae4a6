/*
 * Measures titles and cell texts in pixels and widens a table's columns to the largest need found.
 * Signals from the model and the language start a zero-interval timer, whose timeout does the
 * measuring. A burst of signals thus costs one pass, made after the model has finished its change.
 */
#include "ColumnFit.h"

#include "LanguageChoice.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <algorithm>

int HeaderWidth(const QTableView& view, int column) {
    // What the header asks for its title: the text in the header's font,
    // its margins and a sort mark's room where the header shows one.
    return view.horizontalHeader()->sectionSizeHint(column);
}

int CellWidth(const QTableView& view, const QString& text) {
    // The item delegate draws a cell's text between a margin on each side,
    // inside the grid line.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const int line = view.showGrid() ? 1 : 0;
    // A text 50 pixels wide with a margin of 3 and a grid line needs 50 + 6 + 1 = 57.
    return view.fontMetrics().horizontalAdvance(text) + 2 * margin + line;
}

void WidenColumns(QTableView& view, int mostRows) {
    const QAbstractItemModel* model = view.model();
    if (!model)
        return;
    // A negative limit counts as 0, which leaves just the titles to measure.
    const int rows = std::min(model->rowCount(), std::max(0, mostRows));
    for (int c = 0; c < model->columnCount(); ++c) {
        if (view.isColumnHidden(c))
            continue;
        int needed = HeaderWidth(view, c);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = model->index(r, c);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty() || index.data(Qt::ToolTipRole).toString() == text)
                continue;
            needed = std::max(needed, CellWidth(view, text));
        }
        if (view.columnWidth(c) < needed)
            view.setColumnWidth(c, needed);
    }
}

// The view must have its model by now: the connections are to that model, not to one set later.
TColumnFit::TColumnFit(QTableView& view, int mostRows)
    : QObject(&view), View(view), MostRows(mostRows) {
    Pending.setSingleShot(true);
    Pending.setInterval(0);
    connect(&Pending, &QTimer::timeout, this, &TColumnFit::Widen);
    QAbstractItemModel* model = view.model();
    connect(model, &QAbstractItemModel::modelReset, this, &TColumnFit::Later);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TColumnFit::Later);
    connect(model, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation) {
                if (orientation == Qt::Horizontal)
                    Later();
            });
    connect(LanguageSignal(), &TLanguageSignal::LanguageChanged, this, &TColumnFit::Later);
    Widen();
}

void TColumnFit::Widen() {
    // Drops a pass already waiting, which this one makes needless.
    Pending.stop();
    WidenColumns(View, MostRows);
}

void TColumnFit::Later() {
    // Starting a running timer restarts it, so repeated calls still end in one timeout.
    Pending.start();
}
