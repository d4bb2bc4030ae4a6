/*
 * Drives the real main window through its widgets and checks what a user would meet: captions,
 * layout, status bar texts, message boxes and refused closes. A typical test first prepares the
 * world around the window, by writing settings or planting files through App, then queues the
 * boxes it expects in Dialogs, and only then builds and shows the window. That order matters,
 * because settings and icon take effect while the window starts, and a box has to be expected
 * before the step that raises it. Results are read back from widget properties, the status bar's
 * panels and files on disk.
 */
#include "EnvironmentOverride.h"
#include "PlantedFile.h"
#include "ResultGridModel.h"
#include "ScriptFile.h"
#include "StartUp.h"
#include "ToolbarPictures.h"
#include "UiFixture.h"
#include "UnitMain.h"
#include "unitAbout.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Adds nothing to the fixture; it gives these tests their suite name.
class MainWindow : public TUiFixture {};

TEST_F(MainWindow, BuiltAsTheUserSeesIt) {
    TFrmMain frm;
    frm.show();
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("VEXA Health Desk"));
    EXPECT_EQ(frm.centralWidget()->width(), TFrmMain::ClientWidth);
    EXPECT_EQ(frm.statusBar()->height(), 29);

    const struct {
        QToolButton* button;
        const char* caption;
        const char* hint;
    } buttons[] = {{frm.DownloadButton(), "Download", "Download data"},
                   {frm.ClearDataButton(), "Clear Data", "Clear the data"},
                   {frm.ExportExcelButton(), "Export Excel", "Export data to excel"},
                   {frm.ExitButton(), "Exit", "Exit the software"}};
    // Starts below zero so that a first button standing at x = 0 still passes the strict
    // comparison. After that each button must begin to the right of the one before it.
    int left = -1;
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->text(), QString::fromLatin1(b.caption));
        EXPECT_EQ(b.button->statusTip(), QString::fromLatin1(b.hint));
        EXPECT_EQ(b.button->size(), QSize(68, 52));
        EXPECT_EQ(b.button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_GT(b.button->x(), left) << b.caption; // left to right in this order
        left = b.button->x();
    }
    EXPECT_GT(frm.ClearDataButton()->x(), frm.ToolBarDivider()->x());
    EXPECT_EQ(frm.ToolBarDivider()->width(), 8);

    // The first four items keep their order; the ones that keep results
    // safe stand between them and Exit, set apart by separators.
    const QStringList fileItems{QStringLiteral("&Start"),
                                QStringLiteral("C&lear Data"),
                                QStringLiteral("&Export Excel"),
                                QString(),
                                QStringLiteral("Back &Up..."),
                                QStringLiteral("&Restore..."),
                                QStringLiteral("Reco&ver from Transfer Log..."),
                                QString(),
                                QStringLiteral("E&xit")};
    // A separator is an action with an empty text, so the QString() entries above match the
    // separators. Comparing whole lists catches a missing, extra or moved item, which a lookup by
    // caption would not.
    QStringList actual;
    for (QAction* a : frm.FileMenu()->actions())
        actual << a->text();
    EXPECT_EQ(actual, fileItems);
    EXPECT_EQ(frm.FileMenu()->title(), QStringLiteral("&File"));
    EXPECT_EQ(frm.HelpMenu()->title(), QStringLiteral("&Help"));
    EXPECT_EQ(frm.ContentAction()->text(), QStringLiteral("Content..."));
    EXPECT_EQ(frm.AboutAction()->text(), QStringLiteral("&About..."));

    // The panels are found by object name, StatBarPanel0 to StatBarPanel3, so those names must
    // stay in step with the order of these widths.
    const int widths[] = {460, 180, 180, 150};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(
            frm.statusBar()->findChild<QLabel*>(QStringLiteral("StatBarPanel%1").arg(i))->width(),
            widths[i]);
    EXPECT_EQ(frm.PanelText(3), QStringLiteral("Version:  1.0.0-20140107"));

    // The show steps hide the tabs of both page controls.
    EXPECT_FALSE(frm.Pages()->tabBar()->isVisible());
    EXPECT_FALSE(frm.DataListTabs()->tabBar()->isVisible());
    // isVisible() is true only when all ancestors are visible too, so this also proves that the
    // page holding the grid is the one in front.
    EXPECT_TRUE(frm.DataGrid()->isVisible());
    // The timer has its interval of 1000 ms from the start but must not run before a download
    // begins.
    EXPECT_FALSE(frm.DownloadSession().WaitingTimer()->isActive());
    EXPECT_EQ(frm.DownloadSession().WaitingTimer()->interval(), 1000);
}

// A failed icon does not stop the window from opening, but the tab bar of Pages, hidden after a
// normal start, is still visible. That makes the tabs a sign of how far the show steps got.
TEST_F(MainWindow, MissingIconReportsAndKeepsThePageTabs) {
    // The setting holds a backslash path relative to the program's folder, Image\none.ico. The box
    // expected below names the full path with a forward slash, so the conversion is tested along
    // with the message.
    App.WriteFile(QStringLiteral("TELVO.INI"), "[APPEARANCE]\nIcon=Image\\none.ico\n");
    LoadSettings();
    Dialogs.Expect({QStringLiteral("Corvel Management Software"),
                    QStringLiteral("Cannot open file \"") +
                        App.Path(QStringLiteral("Image/none.ico")) +
                        QStringLiteral("\". File not found."),
                    TMsgIcon::Error, TMsgButtons::Ok});
    TFrmMain frm;
    frm.show();
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("VEXA Health Desk"));
    EXPECT_TRUE(frm.Pages()->tabBar()->isVisible());
}

// A FIFO named as the icon must not hold the start up: it is refused like a
// picture that cannot be opened.
TEST_F(MainWindow, IconThatIsAFifoIsRefusedWithoutWaiting) {
    App.WriteFile(QStringLiteral("TELVO.INI"), "[APPEARANCE]\nIcon=Image\\pipe.ico\n");
    LoadSettings();
    const QString pipe = App.Path(QStringLiteral("Image/pipe.ico"));
    // Asserted rather than expected: without the FIFO the window would report a missing file and
    // the test would say nothing about waiting.
    ASSERT_TRUE(Plant(TPlanted::Fifo, pipe, QString()));
    Dialogs.Expect(
        {QStringLiteral("Corvel Management Software"),
         QStringLiteral("Cannot open file \"") + pipe + QStringLiteral("\". Not a regular file."),
         TMsgIcon::Error, TMsgButtons::Ok});
    TFrmMain frm;
    // Opening a FIFO for reading normally blocks until another process opens it for writing.
    // Nobody writes here, so a plain open inside show() would hang; the call is wrapped to turn
    // that into a failure.
    EXPECT_TRUE(ReturnsWithoutWaitingOn(pipe, [&] { frm.show(); }));
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("VEXA Health Desk"));
}

// A picture file far larger than any icon is refused before it is read,
// with the same box as a file that cannot be opened.
TEST_F(MainWindow, IconFileTooLargeIsRefusedBeforeReading) {
    App.WriteFile(QStringLiteral("TELVO.INI"), "[APPEARANCE]\nIcon=Image\\huge.ico\n");
    LoadSettings();
    const QString huge = App.Path(QStringLiteral("Image/huge.ico"));
    // The first size is one byte over the limit and checks the boundary. The second is 4 * 2^30 =
    // 4294967296 bytes, which becomes 0 when cut to 32 bits and would then slip under the limit.
    // The shift is done in qint64 because it would overflow an int.
    for (const qint64 size : {MaxPictureFileBytes + 1, qint64(4) << 30}) {
        SCOPED_TRACE(size);
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(size)); // sparse: no disk, no time
        file.close();
        Dialogs.Expect(
            {QStringLiteral("Corvel Management Software"),
             QStringLiteral("Cannot open file \"") + huge + QStringLiteral("\". File too large."),
             TMsgIcon::Error, TMsgButtons::Ok});
        TFrmMain frm;
        frm.show();
        // Checked within the loop, so that a size which raised no box fails in its own pass, under
        // its own trace.
        EXPECT_EQ(Dialogs.Pending(), 0);
        EXPECT_EQ(frm.windowTitle(), QStringLiteral("VEXA Health Desk"));
    }
}

// A link planted at the diagnostic file's place is not written through,
// and does not keep the program from starting: the status bar says once
// that the file is off, and no box comes up.
TEST_F(MainWindow, StartsWithoutTheDiagnosticFileWhenALinkTakesItsPlace) {
    // The data module made by the fixture must go before its diagnostic file is swapped for a
    // link, and the link must stand before the new module is built below, since the start-up under
    // test happens in that constructor.
    Dm.reset();
    ASSERT_TRUE(QFile::remove(DebugFilePath()));
    const QString victim = App.Path(QStringLiteral("victim.txt"));
    ASSERT_TRUE(Plant(TPlanted::LinkToAFile, DebugFilePath(), victim));
    // Clears a request left from earlier, so that the check after construction sees only what the
    // new data module asked for.
    ClearApplicationEndRequest();
    Dm = std::make_unique<TDM>();
    EXPECT_FALSE(ApplicationEndRequested());
    EXPECT_TRUE(Dm->adoConn.Connected());
    EXPECT_FALSE(DebugFileOpen);
    {
        TFrmMain frm;
        frm.show();
        EXPECT_EQ(frm.PanelText(0),
                  QStringLiteral("Diagnostic file off: TELVO.dbg is not a regular file"));
    }
    EXPECT_TRUE(Dialogs.Shown().isEmpty());
    // The data module is released before the victim is read, so anything written during its
    // shutdown would show up as well. The two checks then prove that the link was neither followed
    // nor replaced by a regular file.
    Dm.reset();
    EXPECT_EQ(App.ReadFile(QStringLiteral("victim.txt")), VictimText);
    EXPECT_TRUE(QFileInfo(DebugFilePath()).isSymLink());
}

TEST_F(MainWindow, MenuStateTouchesExactlyTheEightCommands) {
    TFrmMain frm;
    frm.show();
    const QList<QObject*> commands{
        frm.DownloadButton(), frm.ClearDataButton(), frm.ExportExcelButton(), frm.ExitButton(),
        frm.StartAction(),    frm.ClearDataAction(), frm.ExportExcelAction(), frm.ExitAction()};
    // Tool buttons and actions share no base class with isEnabled(), only QObject, but both carry
    // an "enabled" property. Reading it by name lets one list hold the two kinds.
    const auto enabled = [](QObject* o) { return o->property("enabled").toBool(); };

    // Both directions are tested: after false the eight commands must be off while the rest stays
    // on, and after true all eight must be back. A command left out of SetMenuState would fail in
    // one of the two loops.
    frm.SetMenuState(false);
    for (QObject* o : commands)
        EXPECT_FALSE(enabled(o)) << o->objectName().toStdString();
    // Help stays available, and so does everything else.
    EXPECT_TRUE(frm.ContentAction()->isEnabled());
    EXPECT_TRUE(frm.AboutAction()->isEnabled());
    EXPECT_TRUE(frm.HelpMenu()->isEnabled());
    EXPECT_TRUE(frm.FileMenu()->isEnabled());
    EXPECT_TRUE(frm.DataGrid()->isEnabled());
    EXPECT_TRUE(frm.ToolBar()->isEnabled());

    frm.SetMenuState(true);
    for (QObject* o : commands)
        EXPECT_TRUE(enabled(o)) << o->objectName().toStdString();
}

TEST_F(MainWindow, HintOfTheControlUnderThePointerGoesToPanel0) {
    TFrmMain frm;
    frm.show();
    // Sending the event directly takes the place of moving a real pointer. sendEvent does not take
    // ownership, so one stack object serves for all the sends.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(frm.DownloadButton(), &enter);
    EXPECT_EQ(frm.PanelText(0), QStringLiteral("Download data"));
    QCoreApplication::sendEvent(frm.ExitButton(), &enter);
    EXPECT_EQ(frm.PanelText(0), QStringLiteral("Exit the software"));

    // Over the grid the panel empties, even when a progress text stood there.
    frm.SetPanelText(0, QStringLiteral("Received record 3"));
    // A table's cells are drawn on its viewport, a child widget, and it is this child that the
    // pointer enters, so the event goes there and not to the grid itself.
    QCoreApplication::sendEvent(frm.DataGrid()->viewport(), &enter);
    EXPECT_EQ(frm.PanelText(0), QString());
}

TEST_F(MainWindow, CloseAsksAndNoKeepsTheWindowAndTimer) {
    const TMessageBox question{QStringLiteral("Warning"),
                               QStringLiteral("Are you sure to exit the program?"),
                               TMsgIcon::Question, TMsgButtons::YesNo};
    // The answers are used in order: the Exit button gets No, then the Exit menu item gets Yes.
    // One test thus covers both ways out and both outcomes.
    Dialogs.Expect(question, IDNO).Expect(question, IDYES);
    TFrmMain frm;
    frm.show();
    // Only the timer is started; the Downloading flag is not set here, so closing asks the
    // question instead of being refused as in the next test. The timer must survive a No and stop
    // after a Yes.
    frm.DownloadSession().WaitingTimer()->start();
    frm.ExitButton()->click();
    EXPECT_TRUE(frm.isVisible());
    EXPECT_TRUE(frm.DownloadSession().WaitingTimer()->isActive());
    frm.ExitAction()->trigger();
    EXPECT_FALSE(frm.isVisible());
    EXPECT_FALSE(frm.DownloadSession().WaitingTimer()->isActive());
}

TEST_F(MainWindow, CloseDuringADownloadIsRefusedWithoutAQuestion) {
    Dialogs.Expect({QStringLiteral("Message"),
                    QStringLiteral("You can't exit the software while downloading process!"),
                    TMsgIcon::Information, TMsgButtons::Ok});
    TFrmMain frm;
    frm.show();
    // Setting the flag by hand is enough to make the window believe a transfer is running, with no
    // meter needed. Only the information box is expected, so a question in addition to it would
    // not be accounted for.
    frm.DownloadSession().Downloading = true;
    frm.close();
    EXPECT_TRUE(frm.isVisible());
    EXPECT_TRUE(frm.DownloadSession().Downloading);
}

TEST_F(MainWindow, GridColumnsAsBuilt) {
    TFrmMain frm;
    frm.show();
    const struct {
        const char* title;
        int width;
        Qt::Alignment alignment;
    } columns[] = {{"Type", 150, Qt::AlignLeft | Qt::AlignVCenter},
                   {"SN", 150, Qt::AlignLeft | Qt::AlignVCenter},
                   {"Date Format", 100, Qt::AlignCenter},
                   {"Date", 180, Qt::AlignCenter},
                   {"Time", 100, Qt::AlignCenter},
                   {"Cholesterol", 120, Qt::AlignCenter},
                   {"Control", 120, Qt::AlignCenter}};
    QAbstractItemModel* model = frm.DataGrid()->model();
    // Asserted because the loop below indexes both the table above and the model's columns up to
    // 6.
    ASSERT_EQ(model->columnCount(), 7);
    EXPECT_EQ(model->rowCount(), 0); // no stored results: titles only
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromLatin1(columns[i].title));
        EXPECT_EQ(frm.DataGrid()->columnWidth(i), columns[i].width) << i;
        EXPECT_EQ(frm.GridModel->Columns()[i].Alignment, columns[i].alignment) << i;
    }
    EXPECT_EQ(frm.DataGrid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(frm.DataGrid()->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(MainWindow, AboutOpensDuringADownload) {
    TFrmMain frm;
    // Declared after frm, so it is destroyed first and leaves its parent's list of children. In
    // the reverse order the parent would delete an object that lives on the stack.
    TFrmAbout about(&frm);
    frm.show();
    frm.SetMenuState(false);
    frm.DownloadSession().Downloading = true;
    bool shown = false;
    // The zero timer fires once an event loop runs, which is while the triggered action keeps the
    // dialog open. It notes that the dialog is visible and then presses OK; without that click
    // trigger() would not return.
    QTimer::singleShot(0, &about, [&] {
        shown = about.isVisible();
        about.btnOK->click();
    });
    frm.AboutAction()->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(about.isVisible());
    frm.DownloadSession().Downloading = false;
}

TEST_F(MainWindow, MissingUserGuideShowsItsBox) {
    // No UserGuide.pdf is written in this test, which is what leads to this box; the next test
    // supplies the file and gets another text.
    Dialogs.Expect(
        {QStringLiteral("Message"),
         QStringLiteral("Can not load pdf file. Please check if the pdf reader is installed!"),
         TMsgIcon::Information, TMsgButtons::Ok});
    TFrmMain frm;
    frm.SetMenuState(false); // works during a download too
    frm.ContentAction()->trigger();
}

// The guide is there, but the desktop has no program for PDF files, as a
// minimal system: the box says what to install and where the guide is.
TEST_F(MainWindow, UserGuideWithoutAPdfViewerSaysWhatToInstall) {
    QTemporaryDir desktop;
    TEnvironmentOverride env;
    // Desktop entries are looked up below these two folders. Pointing both at an empty directory
    // hides the viewers installed on the machine, so the result does not depend on where the test
    // runs.
    env.Set("XDG_DATA_HOME", QFile::encodeName(desktop.path()));
    env.Set("XDG_DATA_DIRS", QFile::encodeName(desktop.path()));
    App.WriteFile(QStringLiteral("UserGuide.pdf"), "%PDF-1.4\n");
    Dialogs.Expect({QStringLiteral("Message"),
                    QStringLiteral("No program for PDF files is installed, so the user guide %1 "
                                   "cannot be shown. Install a PDF viewer, for example Evince "
                                   "(sudo apt install evince), and try again.")
                        .arg(QDir::toNativeSeparators(App.Path(QStringLiteral("UserGuide.pdf")))),
                    TMsgIcon::Information, TMsgButtons::Ok});
    TFrmMain frm;
    frm.ContentAction()->trigger();
}

// With a viewer installed the guide opens in it and no box comes.
TEST_F(MainWindow, UserGuideOpensInTheInstalledViewer) {
    QTemporaryDir desktop;
    ASSERT_TRUE(QDir(desktop.path()).mkpath(QStringLiteral("applications")));
    const QString viewer = desktop.path() + QStringLiteral("/viewer");
    ASSERT_TRUE(WriteScript(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\n"));
    QFile entry(desktop.path() + QStringLiteral("/applications/viewer.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The entry ties application/pdf to the script, and %f is replaced by the path of the one file
    // to open.
    entry.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=" +
                QFile::encodeName(viewer) + " %f\nMimeType=application/pdf;\n");
    entry.close();
    TEnvironmentOverride env;
    env.Set("XDG_DATA_HOME", QFile::encodeName(desktop.path()));
    env.Set("XDG_DATA_DIRS", QFile::encodeName(desktop.path()));
    App.WriteFile(QStringLiteral("UserGuide.pdf"), "%PDF-1.4\n");

    TFrmMain frm;
    frm.ContentAction()->trigger();
    const QString opened = viewer + QStringLiteral(".opened");
    // The viewer runs as a separate process, so its output is polled for, at most 100 * 50 ms = 5
    // s. Waiting for a size above 0, not just for the file, matters because the shell creates the
    // file before printf fills it.
    for (int i = 0; i < 100 && QFileInfo(opened).size() == 0; ++i)
        QThread::msleep(50);
    QFile result(opened);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(result.readAll()), App.Path(QStringLiteral("UserGuide.pdf")));
}

} // namespace
