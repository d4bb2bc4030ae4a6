/*
 * Each function looks up its text and a fixed English caption when called, so a box appears in the
 * language current at that moment, and returns MessageBox's answer unchanged.
 */
#include "MessageBoxes.h"

#include "DialogService.h"
#include "Translation.h"

int ShowQuestion(const QString& text) {
    return MessageBox(TranslateText(text), TranslateText(QStringLiteral("Warning")),
                      TMsgIcon::Question, TMsgButtons::YesNo);
}

int ShowInfo(const QString& text) {
    return MessageBox(TranslateText(text), TranslateText(QStringLiteral("Message")),
                      TMsgIcon::Information, TMsgButtons::Ok);
}

int ShowError(const QString& text) {
    return MessageBox(TranslateText(text), TranslateText(QStringLiteral("Error")), TMsgIcon::Error,
                      TMsgButtons::Ok);
}
