#include "NoteDialog.h"

#include "PersonStore.h"
#include "Translation.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QString MealText(TMealRelation meal) {
    switch (meal) {
    case TMealRelation::Fasting:
        return TranslateText(QStringLiteral("Fasting"));
    case TMealRelation::NotFasting:
        return TranslateText(QStringLiteral("Not fasting"));
    default:
        return {};
    }
}

TNoteDialog::TNoteDialog(const QString& note, TMealRelation meal, int results, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("NoteDialog"));
    setWindowTitle(TranslateText(QStringLiteral("Note")));

    edtNote = new QPlainTextEdit(note, this);
    edtNote->setObjectName(QStringLiteral("edtNote"));
    edtNote->setTabChangesFocus(true);
    edtNote->setEnabled(results == 1);
    if (results != 1)
        edtNote->setPlaceholderText(
            TranslateText(QStringLiteral("A note is written for one result at a time.")));
    lblLength = new QLabel(this);
    lblLength->setObjectName(QStringLiteral("lblLength"));
    connect(edtNote, &QPlainTextEdit::textChanged, this, &TNoteDialog::ShowLength);

    cbMeal = new QComboBox(this);
    cbMeal->setObjectName(QStringLiteral("cbMeal"));
    // In the order of TMealRelation.
    cbMeal->addItems({TranslateText(QStringLiteral("Unknown")), MealText(TMealRelation::Fasting),
                      MealText(TMealRelation::NotFasting)});
    cbMeal->setCurrentIndex(static_cast<int>(meal));

    auto* fields = new QFormLayout;
    auto* noteLabel = new QLabel(TranslateText(QStringLiteral("&Note:")), this);
    noteLabel->setBuddy(edtNote);
    fields->addRow(noteLabel, edtNote);
    fields->addRow(QString(), lblLength);
    auto* mealLabel = new QLabel(
        results == 1 ? TranslateText(QStringLiteral("&Meal:"))
                     : TranslateText(QStringLiteral("&Meal of the %1 results:")).arg(results),
        this);
    mealLabel->setBuddy(cbMeal);
    fields->addRow(mealLabel, cbMeal);

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    lblProblem->setStyleSheet(QStringLiteral("color: #b00000;"));
    lblProblem->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(TranslateText(QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(TranslateText(QStringLiteral("Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &TNoteDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TNoteDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(lblProblem);
    layout->addWidget(buttons);
    setMinimumWidth(380);
    ShowLength();
}

QString TNoteDialog::Note() const {
    return edtNote->toPlainText();
}

TMealRelation TNoteDialog::Meal() const {
    return static_cast<TMealRelation>(cbMeal->currentIndex());
}

bool TNoteDialog::NoteEditable() const {
    return edtNote->isEnabled();
}

void TNoteDialog::ShowLength() {
    lblLength->setText(TranslateText(QStringLiteral("%1 of %2 characters"))
                           .arg(NoteLength(Note()))
                           .arg(NoteLimit));
}

void TNoteDialog::accept() {
    const QString problem = NoteEditable() ? NoteProblem(Note()) : QString();
    if (!problem.isEmpty()) {
        lblProblem->setText(problem);
        lblProblem->show();
        return;
    }
    QDialog::accept();
}
