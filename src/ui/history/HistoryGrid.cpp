#include "HistoryGrid.h"

#include "ColumnFit.h"
#include "LanguageChoice.h"
#include "SqlConnection.h"
#include "Translation.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace {

constexpr int FittedRows = 64;

// Two filters that list the same results, the bound of each aside.
bool SameList(const THistoryFilter& a, const THistoryFilter& b) {
    return a.Period.From == b.Period.From && a.Period.To == b.Period.To &&
           a.WithRemoved == b.WithRemoved && a.Person == b.Person && a.FastingOnly == b.FastingOnly;
}

} // namespace

THistoryGrid::THistoryGrid(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("GridHistory"));
    GridModel = new THistoryGridModel(this);
    FollowLanguage(this, [this] { setAccessibleName(TranslateText(QStringLiteral("History"))); });
    setModel(GridModel);
    // The column headers are never highlighted. With the grid's selection
    // they would still ask at each paint whether every row of each column
    // is selected, a walk of the million rows after Ctrl+A; a selection of
    // their own, always empty, tells them at once.
    horizontalHeader()->setSelectionModel(new QItemSelectionModel(GridModel, horizontalHeader()));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    setTabKeyNavigation(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setFixedWidth(16);
    for (int c = 0; c < THistoryGridModel::Count; ++c)
        setColumnWidth(c, THistoryGridModel::ColumnWidths[c]);
    // The first rows, as the list opens on them; the rows further down are
    // read only when the user goes there.
    new TColumnFit(*this, FittedRows);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { GridModel->SetCurrentRow(current.row()); });
    GridSelection = new THistorySelection(this, GridModel);
}

void THistoryGrid::keyPressEvent(QKeyEvent* event) {
    // F2 edits in a grid; this one has nothing to edit in place, so the key
    // asks for the note.
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        emit NoteAsked();
        return;
    }
    QTableView::keyPressEvent(event);
}

void THistoryGrid::ShowList(qint64 count, THistoryGridModel::TSource source,
                            const THistoryFilter& listed, qint64 kept,
                            const std::optional<THistorySelection::TKept>& held,
                            TSqlConnection* connection) {
    GridModel->SetRows(count, std::move(source));
    GridSelection->ListShown(listed, kept);
    bool restored = false;
    if (held && connection && GridModel->rowCount() > 0 && SameList(held->Listed, listed)) {
        try {
            GridSelection->Restore(*held, *connection);
            scrollTo(currentIndex());
            restored = true;
        } catch (const std::exception&) {
            // Read again at the top, as a new period is.
        }
    }
    if (!restored && GridModel->rowCount() > 0) {
        setCurrentIndex(GridModel->index(0, 0));
        scrollToTop();
    }
}

std::optional<THistorySelection::TKept> THistoryGrid::Keep() {
    try {
        return GridSelection->Keep();
    } catch (const std::exception&) {
        // The rows chosen cannot be read now (the grid says so): the list
        // starts afresh, as a new period's does.
        return std::nullopt;
    }
}

void THistoryGrid::SelectRecord(qint64 key, TSqlConnection* connection,
                                const THistoryFilter& listed) {
    int row = GridModel->LoadedRowOfKey(key);
    if (row < 0 && connection && connection->Connected()) {
        // Through the grid's window starts when it knows them all: one
        // window read, where counting reads every row before the result.
        const THistoryStore store(*connection);
        std::optional<int> found;
        if (const std::optional<THistoryRecord> record = store.Record(key))
            found = GridModel->RowOfPlace({record->StoredDate, key});
        if (!found)
            if (const std::optional<qint64> at = store.Position(listed, key))
                found = static_cast<int>(*at);
        row = found.value_or(-1);
    }
    if (row < 0)
        return;
    const QModelIndex index = GridModel->index(row, 0);
    setCurrentIndex(index);
    scrollTo(index);
}
