/*
 * Builds a dialog that takes a passphrase, with a second field when a new backup is made, and lets
 * OK through only when the input passes a check. The constructor wires OK to accept(), which
 * either shows the problem line and keeps the dialog open or hands over to QDialog. The caller has
 * to read Passphrase() while the dialog still exists, because the destructor empties the fields
 * and wipes their text.
 */
#include "PassphraseDialog.h"

#include "Backup.h"
#include "PaletteColours.h"
#include "SecretWipe.h"
#include "TrTexts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The note and the problem line share one fixed width, so longer text wraps and grows downwards
// instead of widening the dialog.
constexpr int NoteWidth = 400;

QLineEdit* PassphraseEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(260);
    return edit;
}

} // namespace

TPassphraseDialog::TPassphraseDialog(TMode mode, QWidget* parent) : QDialog(parent), Mode(mode) {
    setObjectName(QStringLiteral("PassphraseDialog"));
    FollowLanguage(this, [this, mode] {
        setWindowTitle(mode == TMode::NewBackup ? TranslateText(QStringLiteral("Back Up"))
                                                : TranslateText(QStringLiteral("Open Backup")));
    });
    auto* layout = new QVBoxLayout(this);
    // The dialog grows with the problem line rather than squeezing the note.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* note = new QLabel(this);
    note->setObjectName(QStringLiteral("lblNote"));
    note->setWordWrap(true);
    note->setFixedWidth(NoteWidth);
    // The captures are by value, so the callback stays valid after the constructor has returned.
    FollowLanguage(note, [note, mode] {
        note->setText(
            mode == TMode::NewBackup
                ? TranslateText(
                      QStringLiteral("The backup is encrypted with this passphrase. Without it the "
                                     "backup cannot be opened: nobody, not even the maker of this "
                                     "program, can recover a forgotten passphrase. Use at least %1 "
                                     "characters."))
                      .arg(MinPassphraseLength)
                : TranslateText(QStringLiteral("The passphrase the backup was made with:")));
    });
    layout->addWidget(note);

    auto* form = new QFormLayout;
    edtPassphrase = PassphraseEdit(this, "edtPassphrase");
    const auto addRow = [&](const char* english, QLineEdit* edit) {
        auto* label = new QLabel(this);
        SetTrText(label, english);
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    addRow(TR_NOOP("&Passphrase:"), edtPassphrase);
    // When a backup is opened, edtRepeated stays null. Code that touches it has to check the mode
    // or the pointer first, as accept() and the destructor do.
    if (mode == TMode::NewBackup) {
        edtRepeated = PassphraseEdit(this, "edtRepeated");
        addRow(TR_NOOP("&Repeat it:"), edtRepeated);
    }
    layout->addLayout(form);

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    lblProblem->setFixedWidth(NoteWidth);
    ShowAsProblemText(*lblProblem);
    // A hidden widget takes no room in the layout, so the dialog opens without a gap here and
    // grows when accept() shows the line.
    lblProblem->hide();
    layout->addWidget(lblProblem);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The standard buttons keep Qt's own texts, which follow the language.
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &TPassphraseDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TPassphraseDialog::reject);
    edtPassphrase->setFocus();
}

TPassphraseDialog::~TPassphraseDialog() {
    // The texts held the passphrase; they go with the dialog, zeroed. A
    // cleared edit only shortens its text, so the text is taken first: the
    // edit then lets go of its buffer, which `text` alone holds and wipes
    // (or, when a caller still holds the passphrase, leaves to it).
    for (QLineEdit* edit : {edtPassphrase, edtRepeated}) {
        if (!edit)
            continue;
        QString text = edit->text();
        edit->clear();
        WipeSecret(text);
    }
}

QString TPassphraseDialog::Passphrase() const {
    return edtPassphrase->text();
}

void TPassphraseDialog::accept() {
    // The mode is tested first because edtRepeated exists only for a new backup. Opening one asks
    // just for a text that is not empty: three characters pass here even if MinPassphraseLength is
    // higher, and whether they fit the backup is not tested in this dialog. An empty `problem`
    // means the input will do.
    const QString problem = Mode == TMode::NewBackup
                                ? PassphraseProblem(edtPassphrase->text(), edtRepeated->text())
                                : (edtPassphrase->text().isEmpty()
                                       ? TranslateText(QStringLiteral("Enter the passphrase."))
                                       : QString());
    if (!problem.isEmpty()) {
        lblProblem->setText(problem);
        // The line is not hidden again: a later OK either replaces its text or closes the dialog.
        lblProblem->show();
        return;
    }
    QDialog::accept();
}
