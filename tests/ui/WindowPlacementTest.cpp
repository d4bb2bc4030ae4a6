#include "HistoryGrid.h"
#include "HistoryPage.h"
#include "HistoryTrendsPanel.h"
#include "UiFixture.h"
#include "UnitMain.h"
#include "WindowSettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>

namespace {

const TMessageBox ExitQuestion{QStringLiteral("Warning"),
                               QStringLiteral("Are you sure to exit the program?"),
                               TMsgIcon::Question, TMsgButtons::YesNo};

class WindowPlacement : public TUiFixture {
protected:
    // Closes the window as the user does, answering the question.
    void CloseAsked(TFrmMain& frm) {
        Dialogs.Expect(ExitQuestion, IDYES);
        frm.ExitAction()->trigger();
        ASSERT_FALSE(frm.isVisible());
    }
    QRect Available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

// What the user left is what the next start shows: the place and size,
// both dividers and the grid's columns, through the settings file.
TEST_F(WindowPlacement, SizePlaceDividersAndColumnsComeBackAtTheNextStart) {
    const QRect left(40, 30, 900, 560);
    QList<int> split;
    QList<int> trends;
    QList<int> columns;
    {
        TFrmMain frm;
        frm.show();
        frm.ViewHistoryAction()->trigger();
        QCoreApplication::processEvents();
        frm.setGeometry(left);
        QCoreApplication::processEvents();
        QSplitter* page = frm.History()->Splitter();
        const int total = page->sizes()[0] + page->sizes()[1];
        page->setSizes({total - 150, 150});
        QSplitter* chart = frm.History()->Trends()->Splitter();
        const int wide = chart->sizes()[0] + chart->sizes()[1];
        chart->setSizes({wide - 280, 280});
        frm.History()->Grid()->setColumnWidth(0, 177);
        frm.History()->Grid()->setColumnWidth(2, 140);
        QCoreApplication::processEvents();
        split = page->sizes();
        trends = chart->sizes();
        for (int c = 0; c < frm.History()->Grid()->model()->columnCount(); ++c)
            columns << frm.History()->Grid()->columnWidth(c);
        CloseAsked(frm);
    }
    const QByteArray ini = App.ReadFile(QStringLiteral("TELVO.INI"));
    EXPECT_TRUE(ini.contains("[WINDOW]")) << ini.toStdString();

    TFrmMain again;
    again.show();
    again.ViewHistoryAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.geometry(), left);
    EXPECT_FALSE(again.isMaximized());
    EXPECT_EQ(again.History()->Splitter()->sizes(), split);
    EXPECT_EQ(again.History()->Trends()->Splitter()->sizes(), trends);
    for (int c = 0; c + 1 < columns.size(); ++c) // the last stretches to the grid's edge
        EXPECT_EQ(again.History()->Grid()->columnWidth(c), columns[c]) << c;
}

TEST_F(WindowPlacement, AMaximisedWindowComesBackMaximisedWithItsNormalSize) {
    const QRect normal(60, 50, 800, 520);
    {
        TFrmMain frm;
        frm.show();
        frm.setGeometry(normal);
        QCoreApplication::processEvents();
        frm.showMaximized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(frm.isMaximized());
        CloseAsked(frm);
    }
    TFrmMain again;
    again.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(again.isMaximized());
    again.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.geometry(), normal);
}

// A window kept on a larger screen, or beside this one on a second screen
// no longer attached, opens on this screen and no larger than it.
TEST_F(WindowPlacement, AWindowKeptOffThisScreenOpensOnIt) {
    const QRect screen = Available();
    const struct {
        const char* name;
        QRect kept;
    } cases[] = {
        {"larger than the screen", QRect(0, 0, 2560, 1440)},
        {"on a screen to the right", QRect(screen.right() + 200, 100, 900, 560)},
        {"above and left of it", QRect(-3000, -2000, 900, 560)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TWindowSettings kept;
        kept.Normal = c.kept;
        SaveWindowSettings(kept);
        TFrmMain frm;
        frm.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen.contains(frm.frameGeometry()))
            << frm.frameGeometry().x() << "," << frm.frameGeometry().y() << " "
            << frm.frameGeometry().width() << "x" << frm.frameGeometry().height();
        const QSize frame = frm.frameGeometry().size() - frm.geometry().size();
        EXPECT_EQ(frm.geometry().size(), c.kept.size().boundedTo(screen.size() - frame));
    }
}

// A first start: the built size where the screen holds it, and the grid
// of the History page shows more than five rows under the chart.
TEST_F(WindowPlacement, AFirstStartShowsTheBuiltSizeAndSeveralRows) {
    FillHistory(40);
    TFrmMain frm;
    frm.show();
    frm.ViewHistoryAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(frm.centralWidget()->width(), TFrmMain::ClientWidth);
    EXPECT_TRUE(Available().contains(frm.frameGeometry()));
    THistoryGrid* grid = frm.History()->Grid();
    const int rowHeight = grid->verticalHeader()->defaultSectionSize();
    EXPECT_GT(grid->viewport()->height() / rowHeight, 5)
        << "viewport " << grid->viewport()->height() << " px";
    EXPECT_GT(grid->rowAt(grid->viewport()->height() - 1), 4);
}

} // namespace
