#pragma once

#include "HistoryRecord.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

// The texts of the patient form as the user typed them.
struct TPatientForm {
    QString Name;
    QString BirthDate; // yyyy-mm-dd or empty
    QString TargetLow;
    QString TargetHigh;
    QString Unit;
};

// Reads the form into `patient` (name, birth date, targets, unit; the rest
// stays). Returns the text that says what is wrong, empty when all is well.
// Nothing is required; a target reads with "." or the regional separator.
QString ReadPatientForm(const TPatientForm& form, TPatient& patient);
TPatientForm PatientFormOf(const TPatient& patient);

// "Patient": the user's name, birth date and cholesterol targets.
class TPatientDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPatientDialog(const TPatient& patient, QWidget* parent = nullptr);
    TPatient Patient() const { return Result; }

    QLineEdit* edtName = nullptr;
    QLineEdit* edtBirthDate = nullptr;
    QLineEdit* edtTargetLow = nullptr;
    QLineEdit* edtTargetHigh = nullptr;
    QComboBox* cbUnit = nullptr;
    QLabel* lblProblem = nullptr;

    void accept() override;

private:
    TPatient Result;
};
