#pragma once

#include "HistoryRecord.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;

// "Note": the note and meal relation of one result, or the meal relation
// of several at once (the note then stays as it is).
class TNoteDialog : public QDialog {
    Q_OBJECT
public:
    TNoteDialog(const QString& note, TMealRelation meal, int results, QWidget* parent = nullptr);

    QString Note() const;
    TMealRelation Meal() const;
    bool NoteEditable() const;

    // A note longer than its limit keeps the dialog open and says so;
    // nothing is cut.
    void accept() override;

    QPlainTextEdit* edtNote = nullptr;
    QComboBox* cbMeal = nullptr;
    QLabel* lblLength = nullptr;
    QLabel* lblProblem = nullptr;

private:
    void ShowLength();
};
