// The passphrase dialog hands the passphrase over once and keeps no copy
// of it after it is gone.
#include "PassphraseDialog.h"
#include "SecretWipe.h"
#include "TestSecret.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One way through the dialog: the mode it is opened in and whether it ends with accept or cancel.
struct TDialogCase {
    const char* Name;
    TPassphraseDialog::TMode Mode;
    bool Accepted;
};

class PassphraseDialogSecret : public testing::TestWithParam<TDialogCase> {};

// The inner block destroys the dialog before memory is searched, so whatever is found afterwards
// has outlived it.
TEST_P(PassphraseDialogSecret, NoCopyOutlivesTheDialog) {
    const TDialogCase& c = GetParam();
    const TTestSecret secret;
    {
        auto dialog = std::make_unique<TPassphraseDialog>(c.Mode);
        dialog->show();
        QString typed = secret.Text();
        // findChild returns null for a field the current mode does not have, and that field is
        // skipped.
        for (const char* name : {"edtPassphrase", "edtRepeated"})
            if (auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name)))
                QTest::keyClicks(edit, typed);
        if (c.Accepted) {
            dialog->accept();
            ASSERT_EQ(dialog->result(), QDialog::Accepted);
            // As the window uses it: taken, used, wiped.
            QString passphrase = dialog->Passphrase();
            EXPECT_EQ(passphrase, typed);
            WipeSecret(passphrase);
        } else {
            dialog->reject();
        }
        // The test's own copies must be wiped as well, or the search below would find them and
        // blame the dialog.
        WipeTestCopy(typed);
    }
    EXPECT_FALSE(secret.LeftInMemory());
}

// The cancelled case types the passphrase but never takes it, so there the dialog alone has to
// clear it.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, PassphraseDialogSecret,
    testing::Values(TDialogCase{"NewBackup", TPassphraseDialog::TMode::NewBackup, true},
                    TDialogCase{"OpenBackup", TPassphraseDialog::TMode::OpenBackup, true},
                    TDialogCase{"Cancelled", TPassphraseDialog::TMode::NewBackup, false}),
    [](const testing::TestParamInfo<TDialogCase>& info) { return std::string(info.param.Name); });

} // namespace
