/*
 * Builds a modal form for a note and a meal relation, and hands both back through Note() and
 * Meal() once OK has closed it. The number of results decides its shape: with exactly one the note
 * can be typed in, otherwise the note edit is disabled and only the meal relation counts. That
 * enabled state is also the flag NoteEditable() reads, so it decides whether accept() checks the
 * note. Nothing is stored here.
 */
#include "NoteDialog.h"

#include "PaletteColours.h"
#include "PersonStore.h"
#include "TrTexts.h"
#include "Translation.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TNoteDialog::TNoteDialog(const QString& note, TMealRelation meal, int results, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("NoteDialog"));
    SetTrTitle(this, "Note");

    edtNote = new QPlainTextEdit(note, this);
    edtNote->setObjectName(QStringLiteral("edtNote"));
    edtNote->setTabChangesFocus(true);
    edtNote->setEnabled(results == 1);
    if (results != 1)
        FollowLanguage(edtNote, [this] {
            edtNote->setPlaceholderText(
                TranslateText(QStringLiteral("A note is written for one result at a time.")));
        });
    lblLength = new QLabel(this);
    lblLength->setObjectName(QStringLiteral("lblLength"));
    // Connected after the edit got its text, so the starting text raises no count; the ShowLength
    // call at the end of the constructor covers that.
    connect(edtNote, &QPlainTextEdit::textChanged, this, &TNoteDialog::ShowLength);

    cbMeal = new QComboBox(this);
    cbMeal->setObjectName(QStringLiteral("cbMeal"));
    // In the order of TMealRelation.
    SetTrItems(cbMeal, {"Unknown", "Fasting", "Not fasting"});
    // The row number is the enum's value, and Meal() casts it back the same way, so the items may
    // not be sorted or regrouped.
    cbMeal->setCurrentIndex(static_cast<int>(meal));

    auto* fields = new QFormLayout;
    auto* noteLabel = new QLabel(this);
    SetTrText(noteLabel, "&Note:");
    noteLabel->setBuddy(edtNote);
    fields->addRow(noteLabel, edtNote);
    fields->addRow(QString(), lblLength);
    auto* mealLabel = new QLabel(this);
    FollowLanguage(mealLabel, [mealLabel, results] {
        mealLabel->setText(
            results == 1 ? TranslateText(QStringLiteral("&Meal:"))
                         : TranslateText(QStringLiteral("&Meal of the %1 results:")).arg(results));
    });
    mealLabel->setBuddy(cbMeal);
    fields->addRow(mealLabel, cbMeal);

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    ShowAsProblemText(*lblProblem);
    lblProblem->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetTrText(buttons->button(QDialogButtonBox::Ok), "OK");
    SetTrText(buttons->button(QDialogButtonBox::Cancel), "Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &TNoteDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TNoteDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(lblProblem);
    layout->addWidget(buttons);
    setMinimumWidth(380);
    FollowLanguage(lblLength, [this] { ShowLength(); });
}

QString TNoteDialog::Note() const {
    return edtNote->toPlainText();
}

TMealRelation TNoteDialog::Meal() const {
    return static_cast<TMealRelation>(cbMeal->currentIndex());
}

bool TNoteDialog::NoteEditable() const {
    // Disabling the edit for another reason would also switch off the length check in accept().
    return edtNote->isEnabled();
}

void TNoteDialog::ShowLength() {
    // Typing is not stopped at the limit; the count just goes past it until OK is pressed.
    lblLength->setText(TranslateText(QStringLiteral("%1 of %2 characters"))
                           .arg(NoteLength(Note()))
                           .arg(NoteLimit));
}

void TNoteDialog::accept() {
    // With 3 results the edit is disabled, the problem stays empty and OK closes the dialog
    // whatever the note holds.
    const QString problem = NoteEditable() ? NoteProblem(Note()) : QString();
    if (!problem.isEmpty()) {
        lblProblem->setText(problem);
        lblProblem->show();
        return;
    }
    QDialog::accept();
}
