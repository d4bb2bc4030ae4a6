/*
 * Stands in for the program's dialog service while it lives, checking each message box against the
 * next step of a script. The Expect methods append steps and return the object, so calls can be
 * chained. MessageBox takes steps from the front, so boxes must come in the order they were
 * expected.
 */
#include "ScriptedDialogService.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

const char* IconName(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::None:
        return "none";
    case TMsgIcon::Information:
        return "information";
    case TMsgIcon::Warning:
        return "warning";
    case TMsgIcon::Error:
        return "error";
    case TMsgIcon::Question:
        return "question";
    }
    return "?";
}

const char* ButtonsName(TMsgButtons buttons) {
    switch (buttons) {
    case TMsgButtons::Ok:
        return "OK";
    case TMsgButtons::YesNo:
        return "Yes/No";
    case TMsgButtons::YesNoCancel:
        return "Yes/No/Cancel";
    }
    return "?";
}

// Previous is declared last, so the script and the record already exist when this object becomes
// the service.
TScriptedDialogService::TScriptedDialogService() : Previous(SetDialogService(this)) {}

TScriptedDialogService::~TScriptedDialogService() {
    SetDialogService(Previous);
    for (const TStep& step : Script)
        ADD_FAILURE() << "expected box never shown: [" << step.Box.Caption.toStdString() << "] "
                      << step.Box.Text.toStdString();
}

TScriptedDialogService& TScriptedDialogService::Expect(const TMessageBox& box, int answer) {
    Script.append({box, true, answer, QString()});
    return *this;
}

TScriptedDialogService& TScriptedDialogService::ExpectText(const QString& caption,
                                                           const QString& text, int answer) {
    // The icon and buttons here are fillers: with Exact false they are not compared.
    Script.append(
        {TMessageBox{caption, text, TMsgIcon::None, TMsgButtons::Ok}, false, answer, QString()});
    return *this;
}

TScriptedDialogService& TScriptedDialogService::ExpectMatching(const QString& caption,
                                                               const QString& pattern, int answer) {
    // The pattern may match anywhere in the text unless it is anchored. An empty one falls back to
    // comparing with the empty text.
    Script.append(
        {TMessageBox{caption, QString(), TMsgIcon::None, TMsgButtons::Ok}, false, answer, pattern});
    return *this;
}

int TScriptedDialogService::MessageBox(const TMessageBox& box) {
    Boxes.append(box);
    if (Script.isEmpty()) {
        ADD_FAILURE() << "unexpected box: [" << box.Caption.toStdString() << "] "
                      << box.Text.toStdString();
        // The caller still needs an answer to go on: IDOK for a box with just an OK button, IDNO
        // for one that asks.
        return box.Buttons == TMsgButtons::Ok ? IDOK : IDNO;
    }
    // The step is used up even when the box differs, so the following box is compared with its own
    // step.
    const TStep step = Script.takeFirst();
    EXPECT_EQ(box.Caption.toStdString(), step.Box.Caption.toStdString());
    if (step.Pattern.isEmpty())
        EXPECT_EQ(box.Text.toStdString(), step.Box.Text.toStdString());
    else
        EXPECT_TRUE(QRegularExpression(step.Pattern).match(box.Text).hasMatch())
            << box.Text.toStdString() << " does not match " << step.Pattern.toStdString();
    if (step.Exact) {
        // Compared by name, so a failure shows words such as "warning" instead of numbers.
        EXPECT_STREQ(IconName(box.Icon), IconName(step.Box.Icon));
        EXPECT_STREQ(ButtonsName(box.Buttons), ButtonsName(step.Box.Buttons));
    }
    return step.Answer;
}
