#pragma once

#include <QString>
#include <memory>

// Every modal message box of the system goes through one service, so the
// application shows QMessageBox and tests answer from a script.

enum class TMsgIcon { None, Information, Warning, Error, Question };
enum class TMsgButtons { Ok, YesNo, YesNoCancel };

// The identifiers of the pressed button, as the system has always used them.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct TMessageBox {
    QString Caption;
    QString Text;
    TMsgIcon Icon = TMsgIcon::None;
    TMsgButtons Buttons = TMsgButtons::Ok;
};

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // Shows the box modally and returns the identifier of the button pressed.
    virtual int MessageBox(const TMessageBox& box) = 0;
};

// Installs the service every box goes through; returns the one it replaces.
// The application installs its own at start; without one, boxes answer
// their first button and show nothing.
IDialogService* SetDialogService(IDialogService* service);
IDialogService& Dialogs();

// Shorthand for a box through the current service.
int MessageBox(const QString& text, const QString& caption, TMsgIcon icon,
               TMsgButtons buttons = TMsgButtons::Ok);
