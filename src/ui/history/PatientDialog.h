#pragma once

#include "HistoryRecord.h"

#include <QDialog>
#include <QString>
#include <functional>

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
// stays). Returns the text that says what is wrong, empty when all
// is well. Nothing is required; a target reads with "." or the regional
// separator.
QString ReadPatientForm(const TPatientForm& form, TPatient& patient);
TPatientForm PatientFormOf(const TPatient& patient);
// The serial numbers typed, separated by commas, semicolons or blanks.
QStringList MetersOf(const QString& text);

// "Person": a person's name, birth date, cholesterol targets and the
// meters whose new results are theirs.
class TPatientDialog : public QDialog {
    Q_OBJECT
public:
    // On OK, `store` keeps the person as read and returns empty, or says
    // why it cannot; then the dialog stays open with that text.
    explicit TPatientDialog(const TPatient& patient, QWidget* parent = nullptr,
                            std::function<QString(const TPatient&)> store = {});
    TPatient Patient() const { return Result; }

    QLineEdit* edtName = nullptr;
    QLineEdit* edtBirthDate = nullptr;
    QLineEdit* edtTargetLow = nullptr;
    QLineEdit* edtTargetHigh = nullptr;
    QComboBox* cbUnit = nullptr;
    QLineEdit* edtMeters = nullptr;
    QLabel* lblProblem = nullptr;

    void accept() override;

private:
    TPatient Result;
    std::function<QString(const TPatient&)> Store;
};
