// The main window's View menu, its History page and the current row that
// each grid keeps in sight.
#include "DataModule.h"
#include "Exception.h"
#include "HistoryGrid.h"
#include "HistoryPage.h"
#include "ResultGridModel.h"
#include "StartUp.h"
#include "TrTexts.h"
#include "UnitMain.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>

void TFrmMain::BuildHistory() {
    mnuView = new QMenu(this);
    mnuView->setObjectName(QStringLiteral("mnuView"));
    SetTrText(mnuView, "&View");
    menuBar()->insertMenu(mniHelp->menuAction(), mnuView);
    mniViewResults = mnuView->addAction(QString());
    SetTrText(mniViewResults, "&Results");
    mniViewResults->setObjectName(QStringLiteral("mniViewResults"));
    mniViewResults->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    mniViewHistory = mnuView->addAction(QString());
    SetTrText(mniViewHistory, "&History");
    mniViewHistory->setObjectName(QStringLiteral("mniViewHistory"));
    mniViewHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    for (QAction* action : {mniViewResults, mniViewHistory})
        action->setCheckable(true);
    mniViewResults->setChecked(true);
    connect(mniViewResults, &QAction::triggered, this,
            [this] { RunProtected([this] { mniViewResultsClick(); }); });
    connect(mniViewHistory, &QAction::triggered, this,
            [this] { RunProtected([this] { mniViewHistoryClick(); }); });

    // The page scrolls where the screen is smaller than its least size,
    // so the window's own least size does not depend on it.
    HistoryArea = new QScrollArea(MainPage);
    HistoryArea->setObjectName(QStringLiteral("HistoryArea"));
    HistoryArea->setWidgetResizable(true);
    HistoryArea->setFrameShape(QFrame::NoFrame);
    HistoryArea->setFocusPolicy(Qt::NoFocus);
    HistoryPage = new THistoryPage(HistoryArea);
    HistoryArea->setWidget(HistoryPage);
    MainPage->addTab(HistoryArea, QString());
    if (DM) {
        HistoryPage->SetConnection(&DM->adoConn);
        DM->AfterBatchWritten = HistoryPage->BatchStep();
        // The step counts into the page: it goes with the page.
        connect(HistoryPage, &QObject::destroyed, [] {
            if (DM)
                DM->AfterBatchWritten = nullptr;
        });
    }
    LinkCurrentRow();
}

void TFrmMain::LinkCurrentRow() {
    // A click moves the result set's current row, so the indicator and the
    // selection are one; a reload puts the selection on the set's row.
    connect(GridDataList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // The last test ends the circle with the handler below: after a reload the
                // selection is put on RecNo, which arrives here as a row already current and goes
                // no further.
                TResultSet* set = GridModel->DataSet();
                if (!set || !set->Active() || !current.isValid() ||
                    current.row() >= set->RecordCount() || current.row() == set->RecNo())
                    return;
                set->MoveTo(current.row());
                GridDataList->verticalHeader()->viewport()->update();
            });
    // A model reset drops the view's current index, so it is set again from the set's own row. An
    // empty set, or a RecNo outside the rows, leaves nothing selected.
    connect(GridModel, &QAbstractItemModel::modelReset, this, [this] {
        TResultSet* set = GridModel->DataSet();
        if (set && set->Active() && set->RecNo() >= 0 && set->RecNo() < set->RecordCount()) {
            GridDataList->selectionModel()->setCurrentIndex(GridModel->index(set->RecNo(), 0),
                                                            QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
            GridDataList->scrollTo(GridDataList->currentIndex());
        }
    });
}

void TFrmMain::ShowCurrentRows() {
    GridDataList->scrollTo(GridDataList->currentIndex());
    HistoryPage->Grid()->scrollTo(HistoryPage->Grid()->currentIndex());
}

// Qt toggles a checkable action on each click, so choosing the page already shown would clear its
// mark. Setting both marks here prevents that.
void TFrmMain::mniViewResultsClick() {
    MainPage->setCurrentWidget(Page5);
    mniViewResults->setChecked(true);
    mniViewHistory->setChecked(false);
    GridDataList->setFocus();
}

void TFrmMain::mniViewHistoryClick() {
    MainPage->setCurrentWidget(HistoryArea);
    mniViewResults->setChecked(false);
    mniViewHistory->setChecked(true);
    HistoryPage->Grid()->setFocus();
}
