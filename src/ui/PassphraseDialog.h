#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// Asks for a backup's passphrase: twice for a new backup, with a word on
// what it protects; once to open one. OK only closes the dialog once the
// passphrase will do; until then it says why not.
class TPassphraseDialog : public QDialog {
    Q_OBJECT
public:
    enum class TMode { NewBackup, OpenBackup };
    TPassphraseDialog(TMode mode, QWidget* parent = nullptr);
    ~TPassphraseDialog() override;

    // The caller wipes it (WipeSecret) once it is used.
    QString Passphrase() const;

    QLineEdit* edtPassphrase = nullptr;
    QLineEdit* edtRepeated = nullptr; // NewBackup only
    QLabel* lblProblem = nullptr;
    QDialogButtonBox* Buttons = nullptr;

    void accept() override;

private:
    TMode Mode;
};
