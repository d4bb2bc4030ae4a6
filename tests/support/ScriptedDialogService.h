#pragma once

#include "DialogService.h"
#include "QtPrinters.h"

#include <QList>

// Answers message boxes from a script and records each one. A box that
// nobody expected, or one that differs from what was expected, fails the
// test; so does an expected box that never came.
class TScriptedDialogService final : public IDialogService {
public:
    TScriptedDialogService();
    ~TScriptedDialogService() override;

    // The next box must look like this; it is answered with `answer`.
    TScriptedDialogService& Expect(const TMessageBox& box, int answer = IDOK);
    // The next box must have this caption and text; icon and buttons free.
    TScriptedDialogService& ExpectText(const QString& caption, const QString& text,
                                       int answer = IDOK);

    // The next box must have this caption and a text matching `pattern`.
    TScriptedDialogService& ExpectMatching(const QString& caption, const QString& pattern,
                                           int answer = IDOK);

    int MessageBox(const TMessageBox& box) override;

    const QList<TMessageBox>& Shown() const { return Boxes; }
    int Pending() const { return static_cast<int>(Script.size()); }

private:
    struct TStep {
        TMessageBox Box;
        bool Exact;
        int Answer;
        QString Pattern; // when set, the text must match it instead
    };
    QList<TStep> Script;
    QList<TMessageBox> Boxes;
    IDialogService* Previous;
};

const char* IconName(TMsgIcon icon);
const char* ButtonsName(TMsgButtons buttons);
