// The save dialog the application shows, driven as a user would: it must
// hand back the name as typed (no extension of its own) and must not ask
// about replacing a file, since the export asks itself.

#include "QtSaveDialog.h"
#include "ExportFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int PollMs = 20;
constexpr int GiveUpMs = 20000;

// Acts on the modal dialogs as they come up: types `typed` into the file
// dialog and presses Save, or cancels it; any message box (an overwrite
// question) is noted and closed.
struct TDialogDriver {
    QString Typed;
    bool CancelIt = false;
    QStringList SeenFilters;
    QString SeenTitle;
    QString SeenDirectory;
    QString SeenSuffix;
    bool ConfirmsOverwrite = false;
    bool Native = false;
    int QuestionsAsked = 0;
    bool Acted = false;
    int Waited = 0;
    // Pending polls end with the driver.
    QObject Context;

    void Start() {
        QTimer::singleShot(PollMs, &Context, [this] { Poll(); });
    }

    void Poll() {
        Waited += PollMs;
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ++QuestionsAsked;
            box->reject();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            SeenFilters = dialog->nameFilters();
            SeenTitle = dialog->windowTitle();
            SeenDirectory = dialog->directory().absolutePath();
            SeenSuffix = dialog->defaultSuffix();
            ConfirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            Native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
            Acted = true;
            if (CancelIt) {
                dialog->reject();
            } else {
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name)
                    name->setText(Typed);
                else
                    dialog->selectFile(Typed);
                // What pressing Save does.
                static_cast<QDialog*>(dialog)->accept();
            }
        }
        if (Waited < GiveUpMs && (!Acted || QApplication::activeModalWidget()))
            Start();
    }
};

class QtSaveDialog : public testing::Test {
protected:
    QTemporaryDir Folder;
    TQtSaveDialog Dialog;
};

TEST_F(QtSaveDialog, ReturnsTheTypedNameWithoutAddingAnExtension) {
    Dialog.Filter = QStringLiteral("Excel File (*.xlsx)");
    Dialog.Title = QStringLiteral("Export to Excel File");
    Dialog.FileName = Folder.filePath(QStringLiteral("TELVO_2024_03_05_14_30_07"));
    TDialogDriver driver;
    driver.Typed = QStringLiteral("Results");
    driver.Start();
    ASSERT_TRUE(Dialog.Execute());
    EXPECT_EQ(Dialog.FileName, Folder.filePath(QStringLiteral("Results")));
    EXPECT_EQ(driver.SeenFilters, QStringList{QStringLiteral("Excel File (*.xlsx)")});
    EXPECT_EQ(driver.SeenTitle, QStringLiteral("Export to Excel File"));
    EXPECT_EQ(driver.SeenDirectory, QDir(Folder.path()).absolutePath());
    EXPECT_TRUE(driver.SeenSuffix.isEmpty());
    EXPECT_FALSE(driver.Native);
}

TEST_F(QtSaveDialog, ChoosingAnExistingFileAsksNothing) {
    const QString existing = Folder.filePath(QStringLiteral("Old.xlsx"));
    PutFile(existing, "old");
    Dialog.FileName = Folder.filePath(QStringLiteral("TELVO_2024_03_05_14_30_07"));
    TDialogDriver driver;
    driver.Typed = QStringLiteral("Old.xlsx");
    driver.Start();
    ASSERT_TRUE(Dialog.Execute());
    EXPECT_EQ(Dialog.FileName, existing);
    EXPECT_FALSE(driver.ConfirmsOverwrite);
    EXPECT_EQ(driver.QuestionsAsked, 0);
}

// The file dialog reads quotes in a typed name as a list of names and
// hands back a piece of it; the name comes back whole, in the folder shown.
TEST_F(QtSaveDialog, ANameWithQuotesComesBackAsTyped) {
    for (const QString& typed :
         {QStringLiteral("20 q\"uo'te.csv"), QStringLiteral("\"a.csv\" \"b.csv\""),
          QStringLiteral("it's \"x\"")}) {
        SCOPED_TRACE(typed.toStdString());
        Dialog.FileName = Folder.filePath(QStringLiteral("TELVO Results 2026-12-16.csv"));
        TDialogDriver driver;
        driver.Typed = typed;
        driver.Start();
        ASSERT_TRUE(Dialog.Execute());
        EXPECT_EQ(Dialog.FileName, Folder.filePath(typed));
    }
}

TEST_F(QtSaveDialog, CancelKeepsTheProposalAndOpensAgainInTheLastFolder) {
    Dialog.FileName = Folder.filePath(QStringLiteral("First"));
    TDialogDriver first;
    first.Typed = QStringLiteral("First");
    first.Start();
    ASSERT_TRUE(Dialog.Execute());

    // A proposal without a folder (the second name) opens where the user was.
    Dialog.FileName = QStringLiteral("TELVO2024-03-05 14_30_09");
    TDialogDriver second;
    second.CancelIt = true;
    second.Start();
    EXPECT_FALSE(Dialog.Execute());
    EXPECT_EQ(second.SeenDirectory, QDir(Folder.path()).absolutePath());
    EXPECT_EQ(Dialog.FileName, QStringLiteral("TELVO2024-03-05 14_30_09"));
}

} // namespace
