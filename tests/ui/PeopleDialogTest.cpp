/*
 * Drives the people list, its editor and the note dialog without a user at the screen. The fixture
 * replaces the editor's run with a callback that types and accepts, and answers message boxes from
 * a script. Results are then checked both in the list widget and in the store behind it. The note
 * tests need neither a store nor scripted boxes and work on the dialog directly.
 */
#include "PeopleDialog.h"
#include "DataModule.h"
#include "HistoryStore.h"
#include "NoteDialog.h"
#include "PatientDialog.h"
#include "PersonStore.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct TTyped {
    QString Name;
    QString Birth;
    QString Meters;
};

class PeopleDialogTest : public testing::Test {
protected:
    // Opens New, types the fields and presses OK; returns the editor's
    // problem line (empty when it closed).
    QString Add(TPeopleDialog& dialog, const TTyped& typed) {
        QString problem;
        // The callback runs in place of the interactive editor and refers to this call's locals,
        // so it has to be set afresh before each NewPerson().
        dialog.RunEditor = [&](TPatientDialog& editor) {
            editor.edtName->setText(typed.Name);
            editor.edtBirthDate->setText(typed.Birth);
            editor.edtMeters->setText(typed.Meters);
            editor.show();
            editor.accept();
            // An accepted editor has closed by now, which leaves problem empty; callers read an
            // empty string as success.
            if (editor.isVisible())
                problem = editor.lblProblem->text();
        };
        dialog.NewPerson();
        return problem;
    }
    QStringList Listed(const TPeopleDialog& dialog) {
        QStringList texts;
        for (int i = 0; i < dialog.lstPersons->count(); ++i)
            texts << dialog.lstPersons->item(i)->text();
        return texts;
    }

    // Members are built in this order and destroyed in reverse, so the folder and the scripted
    // boxes exist before Dm and outlive it.
    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
};

TEST_F(PeopleDialogTest, RefusalsKeepTheEditorOpenAndNamesakesAreToldApart) {
    TPeopleDialog dialog(Dm.adoConn);
    EXPECT_EQ(dialog.lstPersons->count(), 0);
    EXPECT_FALSE(dialog.btnDelete->isEnabled());
    EXPECT_EQ(Add(dialog, {QStringLiteral("Anna"), {}, QStringLiteral("A1, a2")}), QString());
    EXPECT_EQ(Add(dialog, {QString(), {}, {}}), QStringLiteral("A person needs a name."));
    EXPECT_FALSE(Add(dialog, {QStringLiteral("anna"), {}, {}}).isEmpty());
    // Meters are split at commas or spaces and compared without regard to case: "B1 A2" clashes
    // with Anna's "a2", and the refusal must name the meter.
    EXPECT_TRUE(Add(dialog, {QStringLiteral("Ben"), {}, QStringLiteral("B1 A2")})
                    .contains(QStringLiteral("A2")));
    // The birth date makes the difference: "anna" without one was refused as a second Anna without
    // a date, but this one can be told apart.
    EXPECT_EQ(Add(dialog, {QStringLiteral("Anna"), QStringLiteral("1970-01-02"), {}}), QString());
    EXPECT_EQ(Listed(dialog), (QStringList{QStringLiteral("Anna (no birth date) - meters A1, a2"),
                                           QStringLiteral("Anna (born 1970-01-02)")}));
    // The selection moves to the person just added, here the second row.
    EXPECT_EQ(dialog.lstPersons->currentRow(), 1);
    EXPECT_TRUE(dialog.Changed());
}

TEST_F(PeopleDialogTest, DeletingAsksWithTheCountAndKeepsTheResults) {
    TPersonStore store(Dm.adoConn);
    const qint64 anna = store.Save([] {
        TPatient p;
        p.Name = QStringLiteral("Anna");
        return p;
    }());
    // Both rows take Anna's id, since arg() replaces every %1; that gives the 2 in the question
    // below.
    Dm.adoConn.Execute(QStringLiteral("INSERT INTO Result_Log_His (fID, fPatientID, fDate) VALUES "
                                      "(1, %1, '2024-01-01 00:00:00.000'), (2, %1, "
                                      "'2024-01-02 00:00:00.000')")
                           .arg(anna));
    TPeopleDialog dialog(Dm.adoConn);
    const QString question =
        QStringLiteral("Delete \"Anna\"? Their 2 results stay in the history as \"Not assigned\".");
    // The first answer is No and must leave the person stored; the same question then comes again
    // and is answered Yes.
    Dialogs.ExpectText(QStringLiteral("Warning"), question, IDNO);
    dialog.DeletePerson();
    EXPECT_EQ(store.Persons().size(), 1u);
    Dialogs.ExpectText(QStringLiteral("Warning"), question, IDYES);
    dialog.DeletePerson();
    EXPECT_TRUE(store.Persons().empty());
    EXPECT_EQ(dialog.lstPersons->count(), 0);
    // Deleting the person moves the results to the unassigned id instead of removing them.
    EXPECT_EQ(store.ResultCount(NotAssignedPatientID), 2);
    EXPECT_EQ(Dialogs.Pending(), 0);
}

TEST(NoteDialogTest, RefusesANoteOverTheLimitWithoutCuttingIt) {
    TNoteDialog dialog(QString(), TMealRelation::Unknown, 1);
    dialog.show();
    // The emoji takes two UTF-16 units, so this string has size 202 but 201 characters; the
    // message shows that characters are counted.
    const QString tooLong = QString(200, u'n') + QStringLiteral("🙂");
    dialog.edtNote->setPlainText(tooLong);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.lblProblem->text(),
              QStringLiteral("A note holds at most 200 characters; this one has 201."));
    EXPECT_EQ(dialog.Note(), tooLong);
    // Exactly at the limit: 199 letters and one emoji make 200 characters, although the string's
    // size is 201.
    dialog.edtNote->setPlainText(tooLong.left(199) + QStringLiteral("🙂"));
    dialog.cbMeal->setCurrentIndex(1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Meal(), TMealRelation::Fasting);
}

TEST(NoteDialogTest, SeveralResultsTakeTheMealRelationOnly) {
    TNoteDialog dialog(QStringLiteral("kept"), TMealRelation::NotFasting, 3);
    EXPECT_FALSE(dialog.NoteEditable());
    EXPECT_EQ(dialog.Meal(), TMealRelation::NotFasting);
}

} // namespace
