// Every window and dialog as a screen reader and a keyboard user meet it:
// names for every control, column titles for every grid cell, Tab in the
// reading order, a focus that shows.
#include "AccessibleWalk.h"
#include "CsvImportDialog.h"
#include "HistoryChart.h"
#include "HistoryFileCommands.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryTrendsPanel.h"
#include "NoteDialog.h"
#include "PaletteColours.h"
#include "PassphraseDialog.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "PersonStore.h"
#include "ThemePalettes.h"
#include "WindowWithResults.h"
#include "unitAbout.h"

#include <QChart>
#include <QDir>
#include <QStyle>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

namespace {

class Accessibility : public TWindowWithResults {
protected:
    // The dialogs of the program, each shown as the user would open it.
    std::vector<std::unique_ptr<QWidget>> OpenDialogs() {
        std::vector<std::unique_ptr<QWidget>> shown;
        shown.push_back(std::make_unique<TFrmAbout>(Frm.get()));
        shown.push_back(std::make_unique<TPatientDialog>(Page()->Patient(), Frm.get()));
        TImportPreview preview;
        preview.Rows = preview.New = 1;
        preview.Listed.push_back({2, TRowProblem::None, false, QStringLiteral("2026-01-05 08:30"),
                                  QStringLiteral("5.2 mmol/L"), QString(),
                                  QStringLiteral("TELVO-C2"), QStringLiteral("TV1")});
        shown.push_back(std::make_unique<TCsvImportDialog>(preview, QStringLiteral("lab.csv"),
                                                           QStringLiteral("Ann"), Frm.get()));
        TPatient person;
        person.Name = QStringLiteral("Ann");
        TPersonStore(Dm->adoConn).Save(person);
        shown.push_back(std::make_unique<TPeopleDialog>(Dm->adoConn, Frm.get()));
        shown.push_back(
            std::make_unique<TNoteDialog>(QString(), TMealRelation::Unknown, 1, Frm.get()));
        for (auto mode :
             {TPassphraseDialog::TMode::NewBackup, TPassphraseDialog::TMode::OpenBackup})
            shown.push_back(std::make_unique<TPassphraseDialog>(mode, Frm.get()));
        for (auto& dialog : shown)
            dialog->show();
        return shown;
    }
};

TEST_F(Accessibility, EveryControlHasANameAndEveryCellItsColumnTitle) {
    Download(5);
    QStringList problems = AccessibilityProblems(Frm.get());
    Frm->ViewHistoryAction()->trigger();
    ASSERT_GT(Page()->Grid()->model()->rowCount(), 0);
    problems += AccessibilityProblems(Frm.get());
    for (auto& dialog : OpenDialogs())
        problems += AccessibilityProblems(dialog.get());
    // Every menu, open.
    for (QAction* title : Frm->menuBar()->actions())
        if (QMenu* menu = title->menu()) {
            menu->popup(Frm->mapToGlobal(QPoint(0, 0)));
            problems += AccessibilityProblems(menu);
            menu->hide();
        }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// The walk itself finds what it is meant to find.
TEST_F(Accessibility, TheWalkFindsAnUnnamedButton) {
    Download(2);
    Frm->ExitButton()->setText(QString());
    const QStringList problems = AccessibilityProblems(Frm.get());
    EXPECT_EQ(problems.filter(QStringLiteral("btnExit: interactive and without a name")).size(), 1)
        << problems.join(u'\n').toStdString();
}

TEST_F(Accessibility, TabFollowsTheReadingOrder) {
    Download(3);
    Frm->ViewHistoryAction()->trigger();
    EXPECT_EQ(TabOrderProblems(Frm.get()), QStringList());
    const QList<QWidget*> chain = TabChain(Frm.get());
    // Every command of the page is reached by Tab, the chart too.
    for (QWidget* wanted :
         {static_cast<QWidget*>(Page()->FilterBar()->PeriodBox()),
          Page()->Trends()->Chart()->FocusView(), static_cast<QWidget*>(Page()->Grid()),
          static_cast<QWidget*>(Page()->Files()->ExportCsvButton())})
        EXPECT_TRUE(chain.contains(wanted)) << wanted->metaObject()->className();
    for (auto& dialog : OpenDialogs())
        EXPECT_EQ(TabOrderProblems(dialog.get()), QStringList())
            << dialog->objectName().toStdString();
}

// Whatever has the focus shows it: each control Tab reaches looks other
// when Tab has brought the focus to it than just before.
TEST_F(Accessibility, TheFocusIsAlwaysVisible) {
    Download(3);
    Frm->ViewHistoryAction()->trigger();
    Frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frm.get()));
    const QList<QWidget*> chain = TabChain(Frm.get());
    ASSERT_GT(chain.size(), 5);
    // The first is reached back from the second, each other one by Tab.
    chain[1]->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 0; i < chain.size(); ++i) {
        QWidget* widget = chain[i];
        QCoreApplication::processEvents();
        const QImage before = widget->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), i == 0 ? Qt::Key_Backtab : Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, widget)
            << "Tab went to " << (focused ? focused->objectName().toStdString() : "nothing")
            << ", not " << widget->metaObject()->className() << ' '
            << widget->objectName().toStdString();
        EXPECT_NE(widget->grab().toImage(), before)
            << widget->metaObject()->className() << ' ' << widget->objectName().toStdString()
            << ": the focus does not show";
    }
}

// The list and the History page with results in a light, a dark and a
// high-contrast palette: the grids' text stands out from the ground they
// paint, and the chart's ground is the theme's. With TELVO_SCREENSHOT_DIR
// set the windows are saved there as pictures to look at (run under
// QT_SCALE_FACTOR for a scaled screen).
TEST_F(Accessibility, ReadableInEveryTheme) {
    Download(8);
    const QString shots = qEnvironmentVariable("TELVO_SCREENSHOT_DIR");
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const std::pair<const char*, QPalette> themes[] = {
        {"light", QApplication::style()->standardPalette()},
        {"dark", DarkPalette()},
        {"high-contrast", HighContrastPalette()}};
    for (const auto& [name, palette] : themes) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        for (QAction* page : {Frm->ViewResultsAction(), Frm->ViewHistoryAction()}) {
            page->trigger();
            QCoreApplication::processEvents();
            QTableView* grid = page == Frm->ViewResultsAction() ? Frm->DataGrid() : Page()->Grid();
            const QImage shot = grid->viewport()->grab().toImage();
            const QColor ground = shot.pixelColor(shot.width() - 3, shot.height() - 3);
            EXPECT_GE(ContrastRatio(grid->palette().color(QPalette::Text), ground), 4.5)
                << grid->objectName().toStdString();
            if (!shots.isEmpty())
                Frm->grab().save(QDir(shots).filePath(QStringLiteral("%1-%2-x%3.png")
                                                          .arg(page == Frm->ViewResultsAction()
                                                                   ? QStringLiteral("list")
                                                                   : QStringLiteral("history"),
                                                               QString::fromLatin1(name), scale)));
        }
        EXPECT_EQ(Page()->Trends()->Chart()->Chart()->backgroundBrush().color(),
                  ChartColours(PaletteKindOf(palette)).Background);
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

} // namespace
