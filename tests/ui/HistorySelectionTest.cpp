// The History page's selection names results, not rows: a download adds
// results above, below and among the chosen ones while the page is shown,
// and what was chosen stays chosen, the current result stays current, and
// "Assign to..." gives exactly the chosen results to the person.
#include "EngineHandle.h"
#include "HistoryGrid.h"
#include "HistoryGridModel.h"
#include "HistoryPage.h"
#include "HistoryPeopleCommands.h"
#include "PersonStore.h"
#include "StartUp.h"
#include "StoreTestSupport.h"
#include "UiFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <set>

namespace {

constexpr int Results = 3000;

enum class TKind { SomeRows, AllRows, OneRow };

std::string KindName(const testing::TestParamInfo<TKind>& info) {
    switch (info.param) {
    case TKind::SomeRows:
        return "SomeRows";
    case TKind::AllRows:
        return "AllRows";
    default:
        return "OneRow";
    }
}

// A history of `Results` results nobody owns, six hours apart from
// 2020-01-01 (key 1 the oldest), listed by the page; Anna owns no meter,
// Ben owns the meter the downloads come from.
class HistorySelection : public TUiFixture {
protected:
    void SetUp() override {
        TUiFixture::SetUp();
        TPersonStore people(Dm->adoConn);
        TPatient anna;
        anna.Name = QStringLiteral("Anna");
        Anna = people.Save(anna);
        TPatient ben;
        ben.Name = QStringLiteral("Ben");
        ben.Meters = {QStringLiteral("BE2")};
        Ben = people.Save(ben);
        FillHistory(Results, QStringLiteral("5.0"));
        Page = std::make_unique<THistoryPage>();
        Page->SetConnection(&Dm->adoConn);
        Dm->AfterBatchWritten = Page->BatchStep();
        Page->resize(1100, 800);
        Page->show();
        Page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Page.get()));
        Page->Grid()->setFocus();
    }
    void TearDown() override {
        Dm->AfterBatchWritten = nullptr;
        Page.reset();
        TUiFixture::TearDown();
    }

    QTableView& Grid() const { return *Page->Grid(); }
    qint64 KeyAt(int row) const {
        const THistoryRecord* r = Page->Grid()->Model()->RecordAt(row);
        return r ? r->Key : -1;
    }
    void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QModelIndex index = Page->Grid()->Model()->index(row, THistoryGridModel::Cholesterol);
        Grid().scrollTo(index);
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, modifiers,
                          Grid().visualRect(index).center());
    }
    // The user looks through the list, so the grid reads most of it again.
    void LookThrough() {
        for (int row = 0; row < Page->Grid()->Model()->rowCount();
             row += THistoryGridModel::WindowRows) {
            Grid().scrollTo(Page->Grid()->Model()->index(row, 0));
            Grid().viewport()->repaint();
        }
        Grid().scrollToTop();
        Grid().viewport()->repaint();
    }
    // A batch of a download from Ben's meter: results newer than every
    // one listed, older than every one, and among the newest ones (the
    // days of the rows at the top, at a time between two of them).
    void Arrive(int batch) {
        TFakeRecordQueue queue;
        const auto add = [&](const QString& day) {
            queue.Push(TImportRecord{day.toLatin1(), QByteArray("08:1") + QByteArray::number(batch),
                                     "Meter Type: TELVO", "SN: BE2", "Cholesterol: 5.2 mmol/L",
                                     ""});
            ++Arrived;
        };
        for (int i = 1; i <= 4; ++i) {
            add(QStringLiteral("2023-0%1-1%2").arg(i).arg(batch));
            add(QStringLiteral("2019-0%1-1%2").arg(i).arg(batch));
        }
        for (const int key : {Results - 2, Results - 5, Results - 9}) {
            TSqlStatement day = Dm->adoConn.Prepare(
                QStringLiteral("SELECT substr(fDate, 1, 10) FROM Result_Log_His WHERE rowid = %1")
                    .arg(key));
            ASSERT_TRUE(day.Step());
            add(day.ColumnText(0));
        }
        StoreAsDownload(*Dm, queue);
    }
    std::set<qint64> KeysOf(const QString& where) {
        std::set<qint64> keys;
        TSqlStatement s =
            Dm->adoConn.Prepare(QStringLiteral("SELECT rowid FROM Result_Log_His WHERE ") + where);
        while (s.Step())
            keys.insert(s.ColumnInteger(0));
        return keys;
    }
    // The results the grid shows highlighted.
    std::set<qint64> Highlighted() const {
        std::set<qint64> keys;
        for (int row = 0; row < Page->Grid()->Model()->rowCount(); ++row)
            if (Grid().selectionModel()->isRowSelected(row, {}))
                keys.insert(KeyAt(row));
        return keys;
    }
    qint64 CurrentKey() const { return KeyAt(Grid().currentIndex().row()); }
    // Assign to... Anna from the menu, as the user picks it.
    void AssignToAnna(std::size_t count) {
        QMenu* menu = Page->People()->AssignButton()->menu();
        emit menu->aboutToShow();
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->actions().front()->text(),
                  count == 1 ? QStringLiteral("Assign the selected result to:")
                             : QStringLiteral("Assign the %1 selected results to:").arg(count));
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Anna"))
                action->trigger();
    }

    qint64 Anna = 0;
    qint64 Ben = 0;
    int Arrived = 0;
    std::unique_ptr<THistoryPage> Page;
};

class HistorySelectionKinds : public HistorySelection, public testing::WithParamInterface<TKind> {};

TEST_P(HistorySelectionKinds, ResultsArrivingDuringADownloadNeitherJoinNorLeaveIt) {
    ASSERT_EQ(Page->Grid()->Model()->rowCount(), Results);
    switch (GetParam()) {
    case TKind::SomeRows:
        // A run by the keyboard, one more row by Ctrl+click.
        Click(3);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(&Grid(), Qt::Key_Down, Qt::ShiftModifier);
        Click(10, Qt::ControlModifier);
        break;
    case TKind::AllRows:
        Click(6);
        QTest::keyClick(&Grid(), Qt::Key_A, Qt::ControlModifier);
        break;
    case TKind::OneRow:
        Click(4);
        break;
    }
    std::set<qint64> chosen;
    for (int row = 0; row < Results; ++row)
        if (Grid().selectionModel()->isRowSelected(row, {}))
            chosen.insert(KeyAt(row));
    ASSERT_EQ(chosen.size(), GetParam() == TKind::SomeRows  ? 6u
                             : GetParam() == TKind::AllRows ? std::size_t{Results}
                                                            : 1u);
    const qint64 current = CurrentKey();
    ASSERT_GT(current, 0);

    // Results arrive while the page is shown; the list is read again when
    // the download ends, and more arrive with the next one.
    Page->DownloadStarted();
    Arrive(1);
    LookThrough();
    EXPECT_EQ(CurrentKey(), current);
    EXPECT_EQ(Highlighted(), chosen);
    Page->DownloadFinished();
    ASSERT_EQ(Page->Grid()->Model()->rowCount(), Results + Arrived);
    EXPECT_EQ(CurrentKey(), current);
    EXPECT_EQ(Page->Grid()->Model()->CurrentRow(), Grid().currentIndex().row());
    EXPECT_EQ(Highlighted(), chosen);
    Page->DownloadStarted();
    Arrive(2);
    LookThrough();

    AssignToAnna(chosen.size());
    EXPECT_EQ(KeysOf(QStringLiteral("fPatientID = %1").arg(Anna)), chosen);
    EXPECT_EQ(TPersonStore(Dm->adoConn).ResultCount(Ben), Arrived);
    Page->DownloadFinished();
    EXPECT_EQ(Dialogs.Pending(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachKind, HistorySelectionKinds,
                         testing::Values(TKind::SomeRows, TKind::AllRows, TKind::OneRow), KindName);

// Rows chosen while the database is locked by another program cannot be
// read into results: the command says so once and changes nothing, and
// once the lock is gone it acts on every one of them.
TEST_F(HistorySelection, ChosenRowsThatCannotBeReadAreAnErrorNeverASkip) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Dm->adoConn.DatabasePath()).constData(), &other),
              SQLITE_OK);
    KeyEngineHandle(other, QByteArray("7315RQXbzyK"));
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Shift+click far down: a run over windows the grid never read.
    Click(2);
    Grid().selectionModel()->select(
        QItemSelection(Page->Grid()->Model()->index(2, 0),
                       Page->Grid()->Model()->index(1400, THistoryGridModel::Count - 1)),
        QItemSelectionModel::Select);
    Dialogs.ExpectMatching(ApplicationTitle(),
                           QStringLiteral("^The selected results cannot be read now: .+"));
    RunProtected([this] { Page->People()->AssignSelected(Anna); });
    Dialogs.ExpectMatching(ApplicationTitle(),
                           QStringLiteral("^The selected results cannot be read now: .+"));
    Page->People()->RemoveButton()->click();
    EXPECT_EQ(Dialogs.Pending(), 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(KeysOf(QStringLiteral("fPatientID = %1").arg(Anna)).empty());

    AssignToAnna(1399);
    EXPECT_EQ(
        KeysOf(QStringLiteral("fPatientID = %1").arg(Anna)),
        KeysOf(QStringLiteral("rowid BETWEEN %1 AND %2").arg(Results - 1400).arg(Results - 2)));
}

} // namespace
