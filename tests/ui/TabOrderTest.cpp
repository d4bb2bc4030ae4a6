// Tab as a keyboard user presses it: from the first control of a page or
// dialog round to it again, every control reached once, in the reading
// order (top to bottom, left to right), and Shift+Tab the same way back.
#include "AccessibleWalk.h"
#include "CsvImportDialog.h"
#include "HistoryFileCommands.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryPage.h"
#include "HistoryPeopleCommands.h"
#include "NoteDialog.h"
#include "PassphraseDialog.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "PersonStore.h"
#include "UiFixture.h"
#include "UnitMain.h"
#include "unitAbout.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int MaxPresses = 200;

QString NamesOf(const QList<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* w : widgets)
        names << (!w                          ? QStringLiteral("(nothing)")
                  : w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                              : w->objectName());
    return names.join(QStringLiteral(" > "));
}

// What the focus visits, pressing Tab (Shift+Tab backwards) from `first`
// until it is back there; a control that keeps the focus for some presses
// (a date field steps through its parts) counts once. `Closed` is false
// when the focus went round without coming back to `first`, or got lost.
struct TWalk {
    QList<QWidget*> Visited;
    bool Closed = false;
};

TWalk PressTab(QWidget* first, bool forward) {
    first->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    TWalk walk;
    walk.Visited << first;
    for (int presses = 0; presses < MaxPresses; ++presses) {
        QWidget* at = QApplication::focusWidget();
        if (!at)
            break;
        if (forward)
            QTest::keyClick(at, Qt::Key_Tab);
        else
            QTest::keyClick(at, Qt::Key_Backtab, Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        if (now == first) {
            walk.Closed = true;
            break;
        }
        if (now == walk.Visited.last())
            continue;
        const bool again = walk.Visited.contains(now);
        walk.Visited << now;
        if (again || !now)
            break;
    }
    return walk;
}

// Every control of `window` Tab should reach: shown, enabled, taking the
// focus by Tab, and not handing it on to another.
QList<QWidget*> Controls(QWidget& window) {
    QList<QWidget*> controls;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (w->window() == &window && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            controls << w;
    return controls;
}

// The one a reader meets first: the topmost, the leftmost of those beside it.
QWidget* FirstInReadingOrder(QWidget& window, const QList<QWidget*>& controls) {
    const auto rect = [&](const QWidget* w) {
        return QRect(w->mapTo(&window, QPoint()), w->size());
    };
    QWidget* first = nullptr;
    for (QWidget* w : controls) {
        if (!first) {
            first = w;
            continue;
        }
        const QRect a = rect(first);
        const QRect b = rect(w);
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        if (sameRow ? b.left() < a.left() : b.top() < a.top())
            first = w;
    }
    return first;
}

// Walks `window` both ways and says what is wrong.
void ExpectTabWalksInReadingOrder(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QList<QWidget*> controls = Controls(window);
    ASSERT_FALSE(controls.isEmpty());
    QWidget* first = FirstInReadingOrder(window, controls);

    const TWalk forward = PressTab(first, true);
    EXPECT_TRUE(forward.Closed) << "Tab: " << NamesOf(forward.Visited).toStdString();
    QList<QWidget*> missed;
    for (QWidget* w : controls)
        if (!forward.Visited.contains(w))
            missed << w;
    EXPECT_TRUE(missed.isEmpty()) << "Tab never reaches " << NamesOf(missed).toStdString()
                                  << "; it goes " << NamesOf(forward.Visited).toStdString();
    EXPECT_EQ(forward.Visited.size(), controls.size()) << NamesOf(forward.Visited).toStdString();
    EXPECT_EQ(ReadingOrderProblems(&window, forward.Visited), QStringList())
        << NamesOf(forward.Visited).toStdString();

    const TWalk backward = PressTab(first, false);
    EXPECT_TRUE(backward.Closed) << "Shift+Tab: " << NamesOf(backward.Visited).toStdString();
    QList<QWidget*> back = forward.Visited;
    std::reverse(back.begin() + 1, back.end());
    EXPECT_EQ(NamesOf(backward.Visited), NamesOf(back));
}

class TabOrder : public TUiFixture {
protected:
    void TearDown() override {
        Windows.clear();
        TUiFixture::TearDown();
    }
    std::vector<std::unique_ptr<QWidget>> Windows;
};

TEST_F(TabOrder, TheListPage) {
    TFrmMain frm;
    ExpectTabWalksInReadingOrder(frm);
}

// The History page with every control it can offer at once: dates to type,
// a result chosen, the removed ones listed with their Restore.
TEST_F(TabOrder, TheHistoryPage) {
    FillHistory(30);
    Dm->adoConn.Execute(QStringLiteral("UPDATE Result_Log_His SET fRemoved = 1 WHERE fID = 30"));
    TFrmMain frm;
    frm.show();
    frm.ViewHistoryAction()->trigger();
    THistoryPage& page = *frm.History();
    page.FilterBar()->PeriodBox()->setCurrentIndex(3); // From / To
    page.FilterBar()->FromEdit()->setDate(QDate(2019, 1, 1));
    page.People()->ShowRemovedBox()->setChecked(true);
    QCoreApplication::processEvents();
    ASSERT_GT(page.Grid()->Model()->rowCount(), 2);
    page.Grid()->setCurrentIndex(page.Grid()->Model()->index(2, 0));
    page.Grid()->selectAll();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.People()->AssignButton()->isEnabled());
    ASSERT_TRUE(page.People()->RestoreButton()->isVisible());
    ExpectTabWalksInReadingOrder(frm);
}

// As it opens: All, the dates not to be typed.
TEST_F(TabOrder, TheHistoryPageAsItOpens) {
    FillHistory(3);
    TFrmMain frm;
    frm.show();
    frm.ViewHistoryAction()->trigger();
    QCoreApplication::processEvents();
    ExpectTabWalksInReadingOrder(frm);
}

TEST_F(TabOrder, EveryDialog) {
    TPatient person;
    person.Name = QStringLiteral("Ann");
    TPersonStore(Dm->adoConn).Save(person);
    TImportPreview preview;
    preview.Rows = preview.New = 1;
    preview.Listed.push_back({2, TRowProblem::None, false, QStringLiteral("2026-01-05 08:30"),
                              QStringLiteral("5.2 mmol/L"), QString(), QStringLiteral("TELVO-C2"),
                              QStringLiteral("TV1")});
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> dialogs[] = {
        {"Patient", [] { return std::make_unique<TPatientDialog>(TPatient()); }},
        {"People",
         [this] {
             auto people = std::make_unique<TPeopleDialog>(Dm->adoConn);
             people->lstPersons->setCurrentRow(0);
             return people;
         }},
        {"Note",
         [] { return std::make_unique<TNoteDialog>(QString(), TMealRelation::Unknown, 2); }},
        {"CSV import",
         [&] {
             return std::make_unique<TCsvImportDialog>(preview, QStringLiteral("lab.csv"),
                                                       QStringLiteral("Ann"));
         }},
        {"new backup",
         [] { return std::make_unique<TPassphraseDialog>(TPassphraseDialog::TMode::NewBackup); }},
        {"restore",
         [] { return std::make_unique<TPassphraseDialog>(TPassphraseDialog::TMode::OpenBackup); }},
        {"About", [] { return std::make_unique<TFrmAbout>(); }},
    };
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> dialog = make();
        ExpectTabWalksInReadingOrder(*dialog);
    }
}

} // namespace
