// The History page with two persons: the chooser, assigning and taking it
// back, the note editor, and that every output for one person holds their
// results and no one else's.
#include "HistoryFileCommands.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryGridModel.h"
#include "HistoryPage.h"
#include "HistoryPeopleCommands.h"
#include "HistoryTrendsPanel.h"
#include "NoteDialog.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "PersonStore.h"
#include "PreviewAnswer.h"
#include "SaveDialog.h"
#include "StoreTestSupport.h"
#include "UiFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Answers the save dialog with one name, or cancels when none is set.
class TAnswerSave final : public TSaveDialog {
public:
    // Counts the cancelled calls too, so a test can tell a dialog that was cancelled from one that
    // never opened.
    bool Execute() override {
        ++Shown;
        // An empty answer is the cancel, and it is what each test starts with until it sets a
        // path.
        if (Answer.isEmpty())
            return false;
        FileName = Answer;
        return true;
    }
    QString Answer;
    int Shown = 0;
};

// Only the date and the meter vary. Every reading is 5.2 mmol/L at 08:15, so counts, spans and
// target figures follow from the dates and serial numbers alone.
TImportRecord Reading(const QByteArray& date, const QByteArray& serial) {
    return TImportRecord{
        date, "08:15", "Meter Type: TELVO", "SN: " + serial, "Cholesterol: 5.2 mmol/L", ""};
}

// The text pdftotext reads from a PDF.
QString PdfText(const QString& file) {
    QProcess process;
    // The last argument "-" makes pdftotext write to standard output, so no text file is left to
    // read or remove.
    process.start(QStringLiteral(TELVO_PDFTOTEXT),
                  {QStringLiteral("-layout"), file, QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Anna owns meter AN1 and has targets, Ben owns BE2; a third meter is
// nobody's. Each person's results lie in a month of their own, so a date
// names whose a result is.
class HistoryPagePeople : public TUiFixture {
protected:
    // The order matters: both persons are saved and the page's batch step is hooked in before the
    // download is stored, so the owners of AN1 and BE2 are known by the time the batch is written.
    // XX9 belongs to no one, which leaves one result for "Not assigned".
    void SetUp() override {
        TUiFixture::SetUp();
        TPersonStore people(Dm->adoConn);
        TPatient anna;
        anna.Name = QStringLiteral("Anna");
        anna.Meters = {QStringLiteral("AN1")};
        anna.TargetLow = 3.0;
        anna.TargetHigh = 5.0;
        anna.TargetUnit = QStringLiteral("mmol/L");
        // The id that Save returns is what the tests choose, assign and count by; the name only
        // serves for what is shown.
        Anna = people.Save(anna);
        TPatient ben;
        ben.Name = QStringLiteral("Ben");
        ben.Meters = {QStringLiteral("BE2")};
        Ben = people.Save(ben);
        Page = std::make_unique<THistoryPage>();
        Page->SetConnection(&Dm->adoConn);
        Dm->AfterBatchWritten = Page->BatchStep();
        TFakeRecordQueue queue;
        for (const char* day : {"2024-01-01", "2024-01-02", "2024-01-03"})
            queue.Push(Reading(day, "AN1"));
        for (const char* day : {"2024-02-01", "2024-02-02"})
            queue.Push(Reading(day, "BE2"));
        queue.Push(Reading("2024-03-01", "XX9"));
        StoreAsDownload(*Dm, queue);

        // The page gets a pointer to the fixture's own dialog, so a test sets Save.Answer before
        // it clicks an export button.
        Page->Files()->UseSaveDialog(&Save);
        // The readings have fixed dates in 2024. Listing all results keeps the expected counts the
        // same on whatever day the tests run.
        Page->FilterBar()->PeriodBox()->setCurrentIndex(THistoryFilterBar::AllResults);
        // The page got its connection while the history was still without these results, so it has
        // to read them now.
        Page->Refresh();
    }
    // The hook goes first, because it came from the page and must not outlast it. The page goes
    // before the base fixture is torn down, because it works on that fixture's connection.
    void TearDown() override {
        Dm->AfterBatchWritten = nullptr;
        Page.reset();
        TUiFixture::TearDown();
    }
    int Listed() const { return Page->Grid()->Model()->rowCount(); }
    // Reads the text as displayed, top row first, so an expected list also checks the order of the
    // rows.
    QStringList Column(int column) const {
        QStringList texts;
        for (int row = 0; row < Listed(); ++row)
            texts << Page->Grid()->Model()->index(row, column).data().toString();
        return texts;
    }
    // Setting the current index replaces the selection with that one row, so everything is
    // selected again afterwards. The commands then see a current row as well as the full
    // selection.
    void SelectAll() {
        Page->Grid()->selectAll();
        Page->Grid()->setCurrentIndex(Page->Grid()->Model()->index(0, 0));
        Page->Grid()->selectAll();
    }
    QString File(const QString& name) const { return Dir.filePath(name); }

    qint64 Anna = 0;
    qint64 Ben = 0;
    TAnswerSave Save;
    QTemporaryDir Dir;
    std::unique_ptr<THistoryPage> Page;
};

TEST_F(HistoryPagePeople, TheChooserListsEachPersonsResultsWithTheirTargets) {
    QStringList items;
    for (int i = 0; i < Page->FilterBar()->PersonBox()->count(); ++i)
        items << Page->FilterBar()->PersonBox()->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("Everyone"), QStringLiteral("Anna"),
                                  QStringLiteral("Ben"), QStringLiteral("Not assigned")}));
    struct TCase {
        // No value means everyone. "Not assigned" is a choice of its own with its own id, not the
        // lack of one.
        std::optional<qint64> Person;
        int Results;
        const char* Summary;
        bool Targets;
    };
    // The parts add up to the whole: 3 of Anna's, 2 of Ben's and 1 of nobody's make the 6 of
    // everyone. Only Anna has targets, so only her row expects a figure for them.
    const TCase cases[] = {
        {std::nullopt, 6, "6 results in the period, from 2024-01-01 to 2024-03-01", false},
        {Anna, 3, "3 results in the period, from 2024-01-01 to 2024-01-03", true},
        {Ben, 2, "2 results in the period, from 2024-02-01 to 2024-02-02", false},
        {NotAssignedPatientID, 1, "1 result in the period, from 2024-03-01 to 2024-03-01", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Summary);
        Page->ChoosePerson(c.Person);
        EXPECT_EQ(Page->ChosenPerson(), c.Person);
        EXPECT_EQ(Listed(), c.Results);
        EXPECT_EQ(Page->SummaryLabel()->text(), QString::fromLatin1(c.Summary));
        // Anna's targets: every result of 5.2 mmol/L lies above her 5.0.
        EXPECT_EQ(Page->Trends()->Statistics().AboveTarget.has_value(), c.Targets);
        if (c.Targets) {
            EXPECT_EQ(*Page->Trends()->Statistics().AboveTarget, 3);
        }
    }
    // With everyone listed the newest result comes first: March is nobody's, the two of February
    // are Ben's and the three of January are Anna's.
    Page->ChoosePerson(std::nullopt);
    EXPECT_EQ(
        Column(THistoryGridModel::Person),
        (QStringList{QStringLiteral("Not assigned"), QStringLiteral("Ben"), QStringLiteral("Ben"),
                     QStringLiteral("Anna"), QStringLiteral("Anna"), QStringLiteral("Anna")}));
}

TEST_F(HistoryPagePeople, AssigningFromTheMenuIsTakenBackByUndoAndByCtrlZ) {
    // The key press at the end needs a page that is shown and active, since the grid can't hold
    // the keyboard focus otherwise.
    Page->show();
    Page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Page.get()));
    Page->ChoosePerson(NotAssignedPatientID);
    ASSERT_EQ(Listed(), 1);
    EXPECT_FALSE(Page->People()->UndoButton()->isEnabled());
    SelectAll();
    ASSERT_TRUE(Page->People()->AssignButton()->isEnabled());

    // The menu names the persons as they are when it opens.
    QMenu* menu = Page->People()->AssignButton()->menu();
    // Emitting the signal by hand has the menu filled without popping it up, which would wait for
    // a user.
    emit menu->aboutToShow();
    QStringList texts;
    QList<QAction*> persons;
    // The heading above the names is a separator action with a text. Skipping separators keeps it
    // out of the list, so persons[1] is Ben.
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) {
            texts << action->text();
            persons << action;
        }
    ASSERT_EQ(texts, (QStringList{QStringLiteral("Anna"), QStringLiteral("Ben"),
                                  QStringLiteral("Not assigned")}));
    // Above them, how many results are to go.
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Assign the selected result to:"));
    // The list shows only unassigned results, so the one given to Ben leaves it: 1 listed becomes
    // 0, while Ben's 2 become 3.
    persons[1]->trigger();
    EXPECT_EQ(Listed(), 0);
    // Counted through a store of its own, so the check rests on the database and not on what the
    // page displays.
    EXPECT_EQ(TPersonStore(Dm->adoConn).ResultCount(Ben), 3);
    ASSERT_TRUE(Page->People()->UndoButton()->isEnabled());
    Page->People()->UndoButton()->click();
    EXPECT_EQ(Listed(), 1);
    EXPECT_EQ(TPersonStore(Dm->adoConn).ResultCount(Ben), 2);
    EXPECT_FALSE(Page->People()->UndoButton()->isEnabled());

    // The list has been read anew since the last selection, so the row is selected again before it
    // goes to Anna, whose 3 results become 4.
    SelectAll();
    Page->People()->AssignSelected(Anna);
    EXPECT_EQ(TPersonStore(Dm->adoConn).ResultCount(Anna), 4);
    Page->Grid()->setFocus();
    // A slow machine shows the assignment's progress dialog; the page has
    // its keys again once the window is active, a moment after it has gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == Page->Grid(); }, 5000));
    QTest::keyClick(Page->Grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TPersonStore(Dm->adoConn).ResultCount(Anna), 3);
    EXPECT_EQ(Listed(), 1);
}

TEST_F(HistoryPagePeople, TheNoteEditorWritesOneNoteAndTheMealOfEverySelectedResult) {
    Page->show();
    Page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Page.get()));
    Page->ChoosePerson(Anna);
    ASSERT_EQ(Listed(), 3);
    Page->Grid()->setCurrentIndex(Page->Grid()->Model()->index(0, 0));
    // Letters written right to left and a character that takes two UTF-16 units show that the note
    // comes back from the history unchanged.
    const QString note = QStringLiteral("after the walk, \u05e9\u05dc\u05d5\u05dd \U0001F642");
    int shown = 0;
    // Stands in for running the dialog: it fills in the editor and accepts at once. Both openings
    // pass through it. With one result the note is editable and the meal becomes entry 1,
    // "Fasting"; with several it is not, and entry 2, "Not fasting", is taken.
    Page->RunDialog = [&](QDialog& dialog) {
        ++shown;
        auto& editor = dynamic_cast<TNoteDialog&>(dialog);
        if (editor.NoteEditable())
            editor.edtNote->setPlainText(note);
        editor.cbMeal->setCurrentIndex(editor.NoteEditable() ? 1 : 2);
        return static_cast<int>(QDialog::Accepted);
    };
    Page->Grid()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Page->Grid());
    QTest::keyClick(Page->Grid(), Qt::Key_F2);
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(Page->Grid()->Model()->index(0, THistoryGridModel::Note).data().toString(), note);
    EXPECT_EQ(Page->Grid()->Model()->index(0, THistoryGridModel::Meal).data().toString(),
              QStringLiteral("Fasting"));

    // The two other results: the meal relation only, the note kept.
    Page->Grid()->setCurrentIndex(Page->Grid()->Model()->index(1, 0));
    // Select without Clear adds row 2 to row 1, which the line before made the selection. Row 0
    // stays out, so its note and meal must not change.
    Page->Grid()->selectionModel()->select(Page->Grid()->Model()->index(2, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Page->People()->NoteButton()->click();
    ASSERT_EQ(shown, 2);
    EXPECT_EQ(Column(THistoryGridModel::Meal),
              (QStringList{QStringLiteral("Fasting"), QStringLiteral("Not fasting"),
                           QStringLiteral("Not fasting")}));
    EXPECT_EQ(Column(THistoryGridModel::Note), (QStringList{note, QString(), QString()}));

    // Only row 0 is still "Fasting". It is the newest of Anna's results, so the period shrinks to
    // the single day 2024-01-03.
    Page->FilterBar()->FastingBox()->setChecked(true);
    EXPECT_EQ(Listed(), 1);
    EXPECT_EQ(Page->SummaryLabel()->text(),
              QStringLiteral("1 result in the period, from 2024-01-03 to 2024-01-03"));
}

TEST_F(HistoryPagePeople, DeletingTheChosenPersonListsEveryoneAndKeepsTheirResults) {
    Page->ChoosePerson(Ben);
    Page->RunDialog = [&](QDialog& dialog) {
        auto& people = dynamic_cast<TPeopleDialog&>(dialog);
        // Persons are listed by name here, without an entry for everyone: row 0 is Anna, row 1 is
        // Ben.
        people.lstPersons->setCurrentRow(1);
        // The expected question and its answer are set up before DeletePerson, which asks it while
        // it runs.
        Dialogs.ExpectText(QStringLiteral("Warning"),
                           QStringLiteral("Delete \"Ben\"? Their 2 results stay in the history as "
                                          "\"Not assigned\"."),
                           IDYES);
        people.DeletePerson();
        // Zero is QDialog::Rejected. The deletion counts all the same, since it was done while the
        // dialog was open.
        return 0;
    };
    Page->People()->PeopleButton()->click();
    EXPECT_EQ(Page->ChosenPerson(), std::nullopt);
    EXPECT_EQ(Listed(), 6);
    EXPECT_EQ(Page->FilterBar()->PersonBox()->count(), 3);
    // Ben's 2 results join the one from XX9, which makes 3.
    Page->ChoosePerson(NotAssignedPatientID);
    EXPECT_EQ(Listed(), 3);
    EXPECT_EQ(Dialogs.Pending(), 0);
}

TEST_F(HistoryPagePeople, EveryOutputForOnePersonHoldsTheirResultsAndNoOneElses) {
    Page->ChoosePerson(Anna);
    const auto onlyAnnas = [](const QString& text) {
        for (const char* day : {"2024-01-01", "2024-01-02", "2024-01-03"})
            EXPECT_TRUE(text.contains(QLatin1String(day))) << day;
        // The dates are cut to "2024-02-0" and "2024-03-0" so that one text covers each day used
        // in that month. The serial numbers and Ben's name catch a leak that shows no date.
        for (const char* other : {"2024-02-0", "2024-03-0", "BE2", "XX9", "Ben"})
            EXPECT_FALSE(text.contains(QLatin1String(other))) << other;
    };

    Save.Answer = File(QStringLiteral("anna.csv"));
    // Matches a message with any text, since only the file's contents matter here.
    Dialogs.ExpectMatching(QStringLiteral("Message"), QStringLiteral("."));
    Page->Files()->ExportCsvButton()->click();
    QFile csv(Save.Answer);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString csvText = QString::fromUtf8(csv.readAll());
    onlyAnnas(csvText);
    // The commas on both sides count the name only as a whole field between others, once for each
    // of the three rows.
    EXPECT_EQ(csvText.count(QStringLiteral(",Anna,")), 3);

    Save.Answer = File(QStringLiteral("anna.pdf"));
    Dialogs.ExpectMatching(QStringLiteral("Message"), QStringLiteral("^The report was saved"));
    Page->Files()->PdfReportButton()->click();
    const QString pdfText = PdfText(Save.Answer);
    onlyAnnas(pdfText);
    EXPECT_TRUE(pdfText.contains(QStringLiteral("Anna")));

    // The printed pages, sent from the preview to a PDF printer.
    const QString printed = File(QStringLiteral("printed.pdf"));
    bool previewed = false;
    // Set up before the click, because the preview holds up the click until it is closed. The
    // handler turns the printer to a PDF file, prints, then rejects the dialog so that the click
    // returns.
    const auto watch = WhenPreviewShows([&](QPrintPreviewDialog& preview) {
        previewed = true;
        preview.printer()->setOutputFormat(QPrinter::PdfFormat);
        preview.printer()->setOutputFileName(printed);
        preview.findChild<QPrintPreviewWidget*>()->print();
        preview.reject();
    });
    Page->Files()->PrintButton()->click();
    // Without this stop, a preview that never came would show up only as a missing PDF further on.
    ASSERT_TRUE(previewed);
    onlyAnnas(PdfText(printed));
    EXPECT_EQ(Dialogs.Pending(), 0);
}

TEST_F(HistoryPagePeople, AReportOfEveryoneAsksWhoseFirstAndThePageFollows) {
    QStringList asked;
    // An index into the labels offered, with -1 for a cancelled question. The lambda reads it by
    // reference, so setting it to 1 later picks "Ben" the second time.
    int answer = -1;
    Page->AskForPerson = [&](const QString& title, const QStringList& labels) {
        asked = labels;
        EXPECT_EQ(title, QStringLiteral("PDF Report"));
        return answer;
    };
    // "Everyone" is not among the choices offered, since a report is for one person or for the
    // unassigned results.
    Page->Files()->PdfReportButton()->click();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Anna"), QStringLiteral("Ben"),
                                  QStringLiteral("Not assigned")}));
    EXPECT_EQ(Save.Shown, 0); // cancelled: no file asked for
    EXPECT_EQ(Page->ChosenPerson(), std::nullopt);

    answer = 1;
    Save.Answer = File(QStringLiteral("ben.pdf"));
    Dialogs.ExpectMatching(QStringLiteral("Message"), QStringLiteral("^The report was saved"));
    Page->Files()->PdfReportButton()->click();
    // The answer also changes the chooser: the page lists Ben from here on, in step with the
    // report just saved.
    EXPECT_EQ(Page->ChosenPerson(), Ben);
    const QString text = PdfText(Save.Answer);
    EXPECT_TRUE(text.contains(QStringLiteral("Ben")));
    EXPECT_TRUE(text.contains(QStringLiteral("2024-02-02")));
    EXPECT_FALSE(text.contains(QStringLiteral("2024-01-01")));
    EXPECT_EQ(Dialogs.Pending(), 0);
}

} // namespace
