/*
 * Turns a patient into editable texts and back, and shows those texts in a dialog with OK and
 * Cancel. The constructor fills the fields from PatientFormOf; accept() passes the typed texts
 * through ReadPatientForm and MetersOf into a copy, and offers that copy to the store callback if
 * there is one. A problem from either leaves the dialog open with Result as it was.
 */
#include "PatientDialog.h"

#include "HistoryUnits.h"
#include "PaletteColours.h"
#include "ShownNumbers.h"
#include "TrTexts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd");

// A target: empty for none, otherwise a number above 0.
bool ReadTarget(const QString& text, std::optional<double>& value) {
    if (text.trimmed().isEmpty()) {
        value.reset();
        return true;
    }
    double v = 0;
    // Zero and negative numbers are refused like unreadable text, and `value` then keeps what it
    // held.
    if (!ReadShownNumber(text, v) || v <= 0)
        return false;
    value = v;
    return true;
}

QString TargetText(const std::optional<double>& value) {
    return value ? ShownShortest(*value) : QString();
}

} // namespace

// Checks run in the order below and the first failure is the one reported. All reading goes into a
// copy, so `patient` changes only when every check passes, and what the form does not hold, such
// as the meters, is carried over.
QString ReadPatientForm(const TPatientForm& form, TPatient& patient) {
    TPatient read = patient;
    read.Name = form.Name.trimmed();
    const QString birth = form.BirthDate.trimmed();
    if (birth.isEmpty()) {
        read.BirthDate.reset();
    } else {
        // A date that does not exist, such as 2023-02-30, comes back invalid.
        const QDate date = QDate::fromString(birth, DateFormat);
        if (!date.isValid())
            return TranslateText(
                QStringLiteral("The birth date is not a date of the form yyyy-mm-dd."));
        read.BirthDate = date;
    }
    if (!ReadTarget(form.TargetLow, read.TargetLow))
        return TranslateText(QStringLiteral("The lower target is not a number above 0."));
    if (!ReadTarget(form.TargetHigh, read.TargetHigh))
        return TranslateText(QStringLiteral("The upper target is not a number above 0."));
    // Compared only when both are set; equal targets pass, so 5 and 5 is accepted but 6 and 5 is
    // not.
    if (read.TargetLow && read.TargetHigh && *read.TargetLow > *read.TargetHigh)
        return TranslateText(QStringLiteral("The lower target is above the upper target."));
    // The targets count as typed in this unit; changing the unit converts no number.
    read.TargetUnit = form.Unit;
    patient = read;
    return {};
}

// The values are matched to TPatientForm by position, so their order must follow its members. A
// patient without a unit gets mmol/L, which OK then stores.
TPatientForm PatientFormOf(const TPatient& patient) {
    return {patient.Name, patient.BirthDate ? patient.BirthDate->toString(DateFormat) : QString(),
            TargetText(patient.TargetLow), TargetText(patient.TargetHigh),
            patient.TargetUnit.isEmpty() ? UnitMmolPerL : patient.TargetUnit};
}

// A run of separators counts as one: "A1, B2;;C3" gives A1, B2 and C3. Blank text gives an empty
// list; duplicates stay.
QStringList MetersOf(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
}

TPatientDialog::TPatientDialog(const TPatient& patient, QWidget* parent,
                               std::function<QString(const TPatient&)> store)
    : QDialog(parent), Result(patient), Store(std::move(store)) {
    setObjectName(QStringLiteral("PatientDialog"));
    SetTrTitle(this, "Patient");
    const TPatientForm form = PatientFormOf(patient);

    edtName = new QLineEdit(form.Name, this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtBirthDate = new QLineEdit(form.BirthDate, this);
    edtBirthDate->setObjectName(QStringLiteral("edtBirthDate"));
    edtBirthDate->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
    edtTargetLow = new QLineEdit(form.TargetLow, this);
    edtTargetLow->setObjectName(QStringLiteral("edtTargetLow"));
    edtTargetHigh = new QLineEdit(form.TargetHigh, this);
    edtTargetHigh->setObjectName(QStringLiteral("edtTargetHigh"));
    cbUnit = new QComboBox(this);
    cbUnit->setObjectName(QStringLiteral("cbUnit"));
    cbUnit->addItems({UnitMmolPerL, UnitMgPerDl});
    // A unit not in the list leaves the first entry, mmol/L, selected.
    cbUnit->setCurrentText(form.Unit);
    edtMeters = new QLineEdit(patient.Meters.join(QStringLiteral(", ")), this);
    edtMeters->setObjectName(QStringLiteral("edtMeters"));

    auto* fields = new QFormLayout;
    auto row = [&](const char* text, QWidget* field) {
        auto* label = new QLabel(this);
        SetTrText(label, text);
        // The buddy lets the label's & shortcut move the focus to the field.
        label->setBuddy(field);
        fields->addRow(label, field);
    };
    row(TR_NOOP("&Name:"), edtName);
    row(TR_NOOP("&Birth date:"), edtBirthDate);
    row(TR_NOOP("&Lower target:"), edtTargetLow);
    row(TR_NOOP("&Upper target:"), edtTargetHigh);
    row(TR_NOOP("Un&it:"), cbUnit);
    row(TR_NOOP("&Meters (serial numbers):"), edtMeters);

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    ShowAsProblemText(*lblProblem);
    lblProblem->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The standard buttons take Qt's own texts in the chosen language, and
    // take them again by themselves when it changes.
    connect(buttons, &QDialogButtonBox::accepted, this, &TPatientDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPatientDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(lblProblem);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void TPatientDialog::accept() {
    TPatient read = Result;
    const QString problem =
        ReadPatientForm({edtName->text(), edtBirthDate->text(), edtTargetLow->text(),
                         edtTargetHigh->text(), cbUnit->currentText()},
                        read);
    read.Meters = MetersOf(edtMeters->text());
    // The callback runs only once the form reads well; a text it returns is a refusal, an empty
    // one consent.
    const QString refused = problem.isEmpty() && Store ? Store(read) : QString();
    if (!problem.isEmpty() || !refused.isEmpty()) {
        lblProblem->setText(problem.isEmpty() ? refused : problem);
        lblProblem->show();
        return;
    }
    // Set before the base call, which emits accepted(), so that a slot reading Patient() gets the
    // new values.
    Result = read;
    QDialog::accept();
}
