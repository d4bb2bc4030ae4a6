#pragma once

#include "PersonStore.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QPushButton;
class THistoryPage;

// The History page's row of commands on the listed results: People...,
// Assign to... with its undo, the note and meal relation, and removing,
// showing and restoring removed results.
class THistoryPeopleCommands : public QWidget {
    Q_OBJECT
public:
    // `page` lists the results the commands work on.
    THistoryPeopleCommands(THistoryPage& page, QWidget* parent);

    void EditPeople();
    // Gives the selected results to the person (or to no one); Undo takes
    // the last such assignment back.
    void AssignSelected(qint64 person);
    void UndoAssignment();
    bool CanUndoAssignment() const { return LastAssignment.has_value(); }
    // No assignment to take back (another database is read).
    void ForgetAssignment() { LastAssignment.reset(); }
    // The note of the current result and the meal relation of the selected.
    void EditNote();
    void RemoveSelected();
    void RestoreSelected();
    // Whether the list shows removed results too.
    bool ShowsRemoved() const;
    // The commands follow the connection, the list and the selection.
    void UpdateCommands();

    QPushButton* PeopleButton() const { return btnPeople; }
    QPushButton* AssignButton() const { return btnAssign; }
    QPushButton* UndoButton() const { return btnUndo; }
    QPushButton* NoteButton() const { return btnNote; }
    QPushButton* RemoveButton() const { return btnRemove; }
    QCheckBox* ShowRemovedBox() const { return chkShowRemoved; }
    QPushButton* RestoreButton() const { return btnRestore; }

private:
    void FillAssignMenu();

    THistoryPage& Page;
    std::optional<TAssignment> LastAssignment;
    QPushButton* btnPeople = nullptr;
    QPushButton* btnAssign = nullptr;
    QPushButton* btnUndo = nullptr;
    QPushButton* btnNote = nullptr;
    QPushButton* btnRemove = nullptr;
    QCheckBox* chkShowRemoved = nullptr;
    QPushButton* btnRestore = nullptr;
};
