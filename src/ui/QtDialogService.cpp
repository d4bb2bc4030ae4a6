/*
 * Shows a message box request as a QMessageBox, waits for the answer and translates it back into
 * the ID codes callers expect.
 */
#include "QtDialogService.h"

#include <QApplication>
#include <QMessageBox>

int TQtDialogService::MessageBox(const TMessageBox& box) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (box.Icon) {
    case TMsgIcon::None:
        break;
    case TMsgIcon::Information:
        icon = QMessageBox::Information;
        break;
    case TMsgIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case TMsgIcon::Error:
        icon = QMessageBox::Critical;
        break;
    case TMsgIcon::Question:
        icon = QMessageBox::Question;
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (box.Buttons == TMsgButtons::YesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    else if (box.Buttons == TMsgButtons::YesNoCancel)
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;

    // With no active window the parent is null and the box stands on its own.
    QMessageBox dialog(icon, box.Caption, box.Text, buttons, QApplication::activeWindow());
    // Keeps Qt from reading a text with "<" or tags in it as rich text.
    dialog.setTextFormat(Qt::PlainText);
    switch (dialog.exec()) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        // OK arrives here, as does any other result: a box with only OK answers IDOK, and the
        // others answer IDCANCEL.
        return box.Buttons == TMsgButtons::Ok ? IDOK : IDCANCEL;
    }
}
