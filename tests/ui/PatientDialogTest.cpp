/*
 * Checks how typed patient data becomes a TPatient, first through ReadPatientForm alone and then
 * through the dialog around it. ReadPatientForm returns an empty text when it accepts the form and
 * otherwise the sentence to show the user. The dialog test follows that sentence to the problem
 * label and checks that a refused form keeps the dialog open.
 */
#include "PatientDialog.h"
#include "CaseName.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

struct TFormCase {
    const char* Name;
    TPatientForm Form;
    QString Problem; // empty: accepted
};

class PatientFormTest : public testing::TestWithParam<TFormCase> {};

TEST_P(PatientFormTest, IsReadOrRefusedWithAClearText) {
    const TFormCase& c = GetParam();
    // The refused cases below all leave the name empty, so a form written through in spite of a
    // problem would replace this name and be noticed. The meter is no field of the form and has to
    // survive an accepted one.
    TPatient before;
    before.Name = QStringLiteral("kept when refused");
    before.LastTransferMeter = QStringLiteral("TELVO");
    TPatient patient = before;
    EXPECT_EQ(ReadPatientForm(c.Form, patient), c.Problem);
    if (!c.Problem.isEmpty()) {
        EXPECT_EQ(patient.Name, before.Name);
        return;
    }
    EXPECT_EQ(patient.Name, c.Form.Name.trimmed());
    EXPECT_EQ(patient.LastTransferMeter, QStringLiteral("TELVO"));
}

const QString Unit = QStringLiteral("mmol/L");

// Mixes several scripts with an emoji that takes two QChars, so code that cuts or filters by
// single QChar would damage it.
const QString UnicodeName = QStringLiteral("Ζωή Ñúñez 李小龙 🙂");

// The form's fields are name, birth date, lower target, upper target and unit. In LowAboveHigh
// both numbers are valid alone and only the pair 6 and 5 is wrong; 1961-02-30 has the right shape
// but is no day in the calendar.
INSTANTIATE_TEST_SUITE_P(
    Forms, PatientFormTest,
    testing::Values(
        TFormCase{"AllEmpty", {{}, {}, {}, {}, Unit}, {}},
        TFormCase{"Unicode", {UnicodeName, {}, {}, {}, Unit}, {}},
        TFormCase{
            "Targets",
            {{}, QStringLiteral("1961-02-28"), QStringLiteral("3.5"), QStringLiteral("5,2"), Unit},
            {}},
        TFormCase{"LowNotANumber",
                  {{}, {}, QStringLiteral("abc"), {}, Unit},
                  QStringLiteral("The lower target is not a number above 0.")},
        TFormCase{"HighNotANumber",
                  {{}, {}, {}, QStringLiteral("5.2.1"), Unit},
                  QStringLiteral("The upper target is not a number above 0.")},
        TFormCase{"NegativeTarget",
                  {{}, {}, QStringLiteral("-1"), {}, Unit},
                  QStringLiteral("The lower target is not a number above 0.")},
        TFormCase{"LowAboveHigh",
                  {{}, {}, QStringLiteral("6"), QStringLiteral("5"), Unit},
                  QStringLiteral("The lower target is above the upper target.")},
        TFormCase{"BadBirthDate",
                  {{}, QStringLiteral("1961-02-30"), {}, {}, Unit},
                  QStringLiteral("The birth date is not a date of the form yyyy-mm-dd.")},
        // A name is kept whole, however long; lists elide it.
        TFormCase{"VeryLongName", {QString(10000, u'x'), {}, {}, {}, Unit}, {}}),
    TCaseName());

// Spaces around the name are dropped, and "5,2" with a decimal comma reads as 5.2, just as "3.5"
// with a point reads as 3.5.
TEST(PatientFormTest, ReadsTargetsAndDatesAsTyped) {
    TPatient patient;
    ASSERT_EQ(
        ReadPatientForm({QStringLiteral("  A  "), QStringLiteral("1961-02-28"),
                         QStringLiteral("3.5"), QStringLiteral("5,2"), QStringLiteral("mg/dL")},
                        patient),
        QString());
    EXPECT_EQ(patient.Name, QStringLiteral("A"));
    EXPECT_EQ(patient.BirthDate, QDate(1961, 2, 28));
    EXPECT_EQ(patient.TargetLow, 3.5);
    EXPECT_EQ(patient.TargetHigh, 5.2);
    EXPECT_EQ(patient.TargetUnit, QStringLiteral("mg/dL"));
    // Emptied fields clear what was set.
    ASSERT_EQ(ReadPatientForm({{}, {}, {}, {}, QStringLiteral("mg/dL")}, patient), QString());
    EXPECT_FALSE(patient.BirthDate.has_value());
    EXPECT_FALSE(patient.TargetLow.has_value());
}

TEST(PatientDialogTest, StaysOpenAndSaysWhyWhenATargetIsNoNumber) {
    TPatientDialog dialog(TPatient{});
    dialog.show();
    dialog.edtTargetLow->setText(QStringLiteral("five"));
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is also a dialog's initial result, so this shows that accept() ended without
    // finishing the dialog. The same dialog then succeeds once the field is corrected.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.lblProblem->text(),
              QStringLiteral("The lower target is not a number above 0."));
    dialog.edtTargetLow->setText(QStringLiteral("4.1"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Patient().TargetLow, 4.1);
}

} // namespace
