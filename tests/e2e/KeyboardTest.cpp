// A user without a mouse: download, the history, the chart's zoom, the PDF
// report and the spreadsheet export, with keys only, against the real
// window, database and simulated meter. Boxes are answered by the scripted
// dialog service; the file dialogs are typed into.
#include "HistoryChart.h"
#include "HistoryFileCommands.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryGridModel.h"
#include "HistoryTrendsPanel.h"
#include "WindowJobs.h"
#include "WindowWithResults.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

constexpr int Results = 12;
constexpr int FileDialogTicks = 250;

class Keyboard : public TWindowWithResults {
protected:
    // The key goes where a key would go: the open menu, else the focused
    // control, else the window.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A window that has just got its keys back from a dialog (the
        // progress of a job, a box) is active again a moment later on a
        // loaded machine; a key sent to it before then reaches no shortcut,
        // as a person's would not.
        QTest::qWaitFor(
            [] { return QApplication::activePopupWidget() || QApplication::focusWidget(); }, 5000);
        QWidget* target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::focusWidget();
        if (!target)
            target = Frm.get();
        QTest::keyClick(target, key, modifiers);
        QCoreApplication::processEvents();
    }
    // Where a key would go now, and whether the page's command could take it,
    // for a failure that depends on the machine's load.
    std::string WhereKeysGo() const {
        const auto name = [](const QObject* o) {
            return o ? std::string(o->metaObject()->className()) + " " +
                           o->objectName().toStdString()
                     : std::string("none");
        };
        const auto* view = Frm->findChild<QAction*>(QStringLiteral("mniViewHistory"));
        return "focus: " + name(QApplication::focusWidget()) +
               ", active window: " + name(QApplication::activeWindow()) +
               ", focus window: " + name(QGuiApplication::focusWindow()) +
               ", modal: " + name(QApplication::activeModalWidget()) +
               ", popup: " + name(QApplication::activePopupWidget()) +
               ", job running: " + (WindowJobs().Busy() ? "yes" : "no") +
               ", View > History enabled: " + (view && view->isEnabled() ? "yes" : "no");
    }
    bool TabTo(const QWidget* wanted) {
        for (int presses = 0; presses < 40; ++presses) {
            if (QApplication::focusWidget() == wanted)
                return true;
            Press(Qt::Key_Tab);
        }
        return false;
    }
    // The next file dialog, once active as a window manager makes a new
    // dialog, gets `path` typed where its focus is (the name field) and
    // Return. One still open a while later is closed, so the test fails
    // rather than waits.
    void TypeIntoNextFileDialog(const QString& path) {
        auto* timer = new QTimer(Frm.get());
        timer->setInterval(20);
        auto ticks = std::make_shared<int>(0);
        auto typedAt = std::make_shared<int>(-1);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, path, ticks, typedAt] {
            ++*ticks;
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            const bool late = *ticks > FileDialogTicks ||
                              (*typedAt >= 0 && *ticks > *typedAt + FileDialogTicks / 5);
            if (late || (*typedAt >= 0 && !dialog)) {
                if (dialog)
                    dialog->reject();
                timer->deleteLater();
                return;
            }
            if (!dialog || !dialog->isVisible() || *typedAt >= 0)
                return;
            if (QApplication::activeWindow() != dialog) {
                dialog->activateWindow();
                return;
            }
            QWidget* field = QApplication::focusWidget();
            if (!field)
                return;
            *typedAt = *ticks;
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, path);
            // The completer's list, open over the field, takes the first
            // Escape; the dialog then takes Return.
            if (QWidget* list = QApplication::activePopupWidget())
                QTest::keyClick(list, Qt::Key_Escape);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        timer->start();
    }
};

TEST_F(Keyboard, DownloadHistoryZoomReportAndExportWithKeysAlone) {
    Frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frm.get()));

    // File > Start: the download.
    PlugInMeter(Results);
    Dialogs.ExpectMatching(QStringLiteral("Message"),
                           QStringLiteral("^Transfer done\\. Received %1 ").arg(Results));
    Press(Qt::Key_F, Qt::AltModifier);
    ASSERT_NE(qobject_cast<QMenu*>(QApplication::activePopupWidget()), nullptr)
        << "Alt+F opens no menu";
    Press(Qt::Key_S);
    ASSERT_TRUE(
        SpinUntil([&] { return !Frm->DownloadSession().Downloading && Dialogs.Pending() == 0; },
                  TransferWaitMs));
    // The automatic copy after the download is a job of its own; its
    // progress dialog, shown on a slow machine, gives the window back its
    // keys once it has gone.
    ASSERT_TRUE(SpinUntil([] { return !WindowJobs().Busy(); }, TransferWaitMs));
    EXPECT_EQ(Frm->DataGrid()->model()->rowCount(), Results);

    // View > History, then Tab to the chart.
    Press(Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(Page()->isVisible()) << WhereKeysGo();
    ASSERT_EQ(Page()->Grid()->model()->rowCount(), Results);
    QWidget* chart = Page()->Trends()->Chart()->FocusView();
    ASSERT_TRUE(TabTo(chart)) << "Tab does not reach the chart";

    // + zooms in and the page's period follows; an arrow selects a result
    // and its row; Home shows the whole period again.
    Press(Qt::Key_Plus);
    EXPECT_EQ(Page()->FilterBar()->PeriodBox()->currentIndex(), THistoryFilterBar::BetweenDates);
    const int zoomed = Page()->Grid()->model()->rowCount();
    EXPECT_LT(zoomed, Results);
    EXPECT_GT(zoomed, 0);
    Press(Qt::Key_Right);
    const qint64 selected = Page()->Trends()->Chart()->HighlightedRecord();
    ASSERT_GE(selected, 0);
    const QModelIndex row = Page()->Grid()->currentIndex();
    ASSERT_TRUE(row.isValid());
    const THistoryRecord* record = Page()->Grid()->Model()->RecordAt(row.row());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Key, selected);
    Press(Qt::Key_Home);
    EXPECT_EQ(Page()->Grid()->model()->rowCount(), Results);

    // The PDF report: Tab to its button, Space, the file's name typed.
    const QString pdf = App.Dir() + QStringLiteral("/report by keys.pdf");
    ASSERT_TRUE(TabTo(Page()->Files()->PdfReportButton()));
    TypeIntoNextFileDialog(pdf);
    Dialogs.ExpectMatching(QStringLiteral("Message"), QStringLiteral("^The report was saved\\."));
    Press(Qt::Key_Space);
    EXPECT_TRUE(QFileInfo(pdf).size() > 0) << pdf.toStdString();
    EXPECT_EQ(Dialogs.Pending(), 0);

    // File > Export Excel, the window active again as the window manager
    // leaves it when a dialog closes.
    Frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frm.get()));
    const QString workbook = App.Dir() + QStringLiteral("/export by keys.xlsx");
    TypeIntoNextFileDialog(workbook);
    Dialogs.ExpectText(QStringLiteral("Message"), QStringLiteral("Export to Excel finished!"));
    Press(Qt::Key_F, Qt::AltModifier);
    Press(Qt::Key_E);
    EXPECT_TRUE(QFileInfo(workbook).size() > 0) << workbook.toStdString();
    EXPECT_EQ(Dialogs.Pending(), 0);
}

} // namespace
