/*
 * Runs the commands on the results chosen in the History page's grid and builds the row of buttons
 * that starts them. A command takes the selection's choice as a value, and a window job applies it
 * through a store built on the job's own connection. Changes go through RunChange, which also
 * reads the figures the page shows afterwards; the page then lists its results again. The last
 * finished assignment is remembered, so that it can be taken back until another replaces it.
 */
#include "HistoryPeopleCommands.h"

#include "DialogService.h"
#include "HistoryDays.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryPage.h"
#include "JobTitles.h"
#include "MessageBoxes.h"
#include "NoteDialog.h"
#include "PeopleDialog.h"
#include "SqlConnection.h"
#include "StartUp.h"
#include "TrTexts.h"
#include "WindowJobs.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

namespace {

// Kept as source texts and translated each time the menu is filled, so a change of language shows
// at its next opening.
const char* const NotAssignedText = TR_NOOP("Not assigned");
const char* const AssignOneText = TR_NOOP("Assign the selected result to:");
const char* const AssignManyText = TR_NOOP("Assign the %1 selected results to:");

// A change of many results as a job on a connection of its own to the
// page's database. The days the change touched are brought up to date in
// the job too, and the figures the page shows read from them; the page
// takes both as the job read them, so it shows the change at once.
bool RunChange(const QString& title, THistoryPage& page,
               const std::function<void(TJobContext&)>& change) {
    TJob job = JobOn(page.Connection(), title, TJobUnit::Results, TJobEffect::WritesDatabase);
    THistoryAfterChange read = page.AfterChange();
    // Both captures refer to objects that live only as long as this call, so RunWindowJob must be
    // finished with the work when it returns. The reading comes after the change and on the same
    // connection, so it sees the new state.
    job.Work = [&change, &read](TJobContext& context) {
        change(context);
        read.Read(context.Connection());
    };
    const bool done = RunWindowJob(job);
    // After a job that did not finish, `read` may be empty or half filled, so the page does not
    // get it.
    if (done)
        page.Adopt(std::move(read));
    return done;
}

// How many of the chosen results the history holds (only the kept, or
// only the removed, when `removed` says so), counted beside the window.
std::optional<qint64> CountChosen(const QString& title, const TSqlConnection* connection,
                                  const THistoryChoice& choice, std::optional<bool> removed) {
    TJob job = JobOn(connection, title, TJobUnit::Results);
    qint64 count = 0;
    job.Work = [&](TJobContext& context) {
        count = THistoryChosen(context.Connection(), choice, removed).Count();
    };
    // nullopt means the count did not finish, while 0 is a real answer: none of the chosen results
    // is in the asked state.
    if (!RunWindowJob(job))
        return std::nullopt;
    return count;
}

} // namespace

// The enabled states are left to UpdateCommands. The page is kept by reference and must outlive
// this widget's use of it; its grid must exist already, since a signal of the grid is connected
// here.
THistoryPeopleCommands::THistoryPeopleCommands(THistoryPage& page, QWidget* parent)
    : QWidget(parent), Page(page) {
    setObjectName(QStringLiteral("CommandRow"));
    btnPeople = new QPushButton(this);
    SetTrText(btnPeople, "Peop&le...");
    btnPeople->setObjectName(QStringLiteral("btnPeople"));
    btnAssign = new QPushButton(this);
    SetTrText(btnAssign, "Assi&gn to...");
    btnAssign->setObjectName(QStringLiteral("btnAssign"));
    btnUndo = new QPushButton(this);
    SetTrText(btnUndo, "Take &Back");
    SetTrHint(btnUndo, "Takes the last assignment back (Ctrl+Z)");
    btnUndo->setObjectName(QStringLiteral("btnUndo"));
    btnNote = new QPushButton(this);
    SetTrText(btnNote, "No&te...");
    SetTrHint(btnNote, "The note and meal relation of the selected results (F2)");
    btnNote->setObjectName(QStringLiteral("btnNote"));
    btnRemove = new QPushButton(this);
    SetTrText(btnRemove, "&Remove");
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    chkShowRemoved = new QCheckBox(this);
    SetTrText(chkShowRemoved, "Sho&w removed");
    chkShowRemoved->setObjectName(QStringLiteral("chkShowRemoved"));
    btnRestore = new QPushButton(this);
    SetTrText(btnRestore, "Put Bac&k");
    btnRestore->setObjectName(QStringLiteral("btnRestore"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(btnPeople);
    row->addWidget(btnAssign);
    row->addWidget(btnUndo);
    row->addWidget(btnNote);
    row->addSpacing(12);
    row->addWidget(btnRemove);
    row->addWidget(chkShowRemoved);
    row->addWidget(btnRestore);
    row->addStretch(1);

    connect(btnRemove, &QPushButton::clicked, this,
            [this] { RunProtected([this] { RemoveSelected(); }); });
    connect(btnRestore, &QPushButton::clicked, this,
            [this] { RunProtected([this] { RestoreSelected(); }); });
    // Refresh is not told the new state; the tick can be read through ShowsRemoved.
    connect(chkShowRemoved, &QCheckBox::toggled, this,
            [this] { RunProtected([this] { Page.Refresh(); }); });
    connect(btnPeople, &QPushButton::clicked, this,
            [this] { RunProtected([this] { EditPeople(); }); });
    auto* assignMenu = new QMenu(btnAssign);
    assignMenu->setObjectName(QStringLiteral("mnuAssign"));
    // With a menu set, pressing the button opens the menu, so btnAssign has no clicked handler;
    // the assignment starts from an entry.
    btnAssign->setMenu(assignMenu);
    // Filled when opened, so it names the persons as they are now.
    connect(assignMenu, &QMenu::aboutToShow, this, [this] { FillAssignMenu(); });
    connect(btnUndo, &QPushButton::clicked, this,
            [this] { RunProtected([this] { UndoAssignment(); }); });
    // Anywhere on the page; a text box that has the focus keeps Ctrl+Z for
    // its own undo.
    auto* undo = new QShortcut(QKeySequence::Undo, &Page);
    // Works while the page or a child of it has the focus. The shortcut does not follow the
    // enabled state of btnUndo, so UndoAssignment checks for itself whether there is something to
    // take back.
    undo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undo, &QShortcut::activated, this,
            [this] { RunProtected([this] { UndoAssignment(); }); });
    connect(btnNote, &QPushButton::clicked, this, [this] { RunProtected([this] { EditNote(); }); });
    connect(Page.Grid(), &THistoryGrid::NoteAsked, this,
            [this] { RunProtected([this] { EditNote(); }); });
}

bool THistoryPeopleCommands::ShowsRemoved() const {
    return chkShowRemoved->isChecked();
}

// Sets the buttons from the connection, the list, the selection and the remembered assignment.
// Nothing in this class calls it, so it has to be called from outside after one of these changes.
void THistoryPeopleCommands::UpdateCommands() {
    TSqlConnection* const conn = Page.Connection();
    THistorySelection* const selection = Page.Grid()->Selection();
    const bool connected = conn && conn->Connected();
    const bool selected = !selection->Empty();
    btnPeople->setEnabled(connected);
    btnAssign->setEnabled(connected && selected);
    btnUndo->setEnabled(connected && LastAssignment.has_value());
    // Asks for listed rows and not for a selection, because EditNote falls back on the current
    // result when nothing is selected.
    btnNote->setEnabled(connected && Page.Grid()->Model()->rowCount() > 0);
    // A selection can mix both kinds: with 3 kept and 2 removed results chosen, Remove and Put
    // Back are both enabled, and each command later takes only its own kind.
    btnRemove->setEnabled(connected && selection->KeptCount() > 0);
    btnRestore->setVisible(chkShowRemoved->isChecked());
    btnRestore->setEnabled(connected && selection->RemovedCount() > 0);
}

void THistoryPeopleCommands::EditPeople() {
    TSqlConnection* const conn = Page.Connection();
    if (!conn)
        return;
    TPeopleDialog dialog(*conn, &Page);
    Page.RunDialog(dialog);
    if (!dialog.Changed())
        return;
    // The persons are read before the list, so the refresh already finds the edited ones in the
    // filter bar.
    Page.FilterBar()->ReadPersons(conn);
    Page.Refresh();
}

void THistoryPeopleCommands::FillAssignMenu() {
    TSqlConnection* const conn = Page.Connection();
    QMenu* menu = btnAssign->menu();
    // The entries of the last opening go first, otherwise the persons would be listed twice.
    // Without an open connection the menu is filled from the persons the filter bar still holds.
    menu->clear();
    if (conn && conn->Connected())
        Page.FilterBar()->KeepPersons(TPersonStore(*conn).Persons());
    // Taken after KeepPersons has stored the new list. The reference is used only during this
    // call; the actions, which fire later, hold a copy of the id.
    const std::vector<TPatient>& persons = Page.FilterBar()->Persons();
    const auto add = [&](const QString& text, qint64 person) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this,
                [this, person] { RunProtected([this, person] { AssignSelected(person); }); });
    };
    // Whose the chosen results become, and how many they are.
    const qint64 count = Page.Grid()->Selection()->Count();
    menu->addSection(count == 1 ? Tr(AssignOneText) : Tr(AssignManyText).arg(count));
    // Each person here must have an Id, as it is read without a check.
    for (const TPatient& p : persons)
        add(ElidedName(PersonLabel(p, persons)), *p.Id);
    menu->addSeparator();
    // "No one" is passed as an id like the others, so it takes the same path through
    // AssignSelected and can be undone in the same way.
    add(Tr(NotAssignedText), NotAssignedPatientID);
}

void THistoryPeopleCommands::AssignSelected(qint64 person) {
    TSqlConnection* const conn = Page.Connection();
    THistorySelection* const selection = Page.Grid()->Selection();
    if (!conn || selection->Empty() || !JobCanStart())
        return;
    // The choice names results by what they are, so the job, on its own
    // connection, moves exactly those the user chose.
    const THistoryChoice choice = selection->Choice();
    std::optional<TAssignment> assignment;
    const bool done = RunChange(JobTitle::Assign(), Page, [&](TJobContext& context) {
        const THistoryChosen chosen(context.Connection(), choice);
        // The chosen results may be gone from the history by now. Then `assignment` stays empty,
        // and the earlier assignment can still be taken back.
        if (chosen.Count() > 0)
            assignment =
                TPersonStore(context.Connection()).Assign(chosen, person, context.Progress());
    });
    if (!done || !assignment)
        return;
    // Replaced only after a finished job, and just one step deep: after two assignments, undo
    // takes back the second and the first can no longer be undone.
    LastAssignment = std::move(assignment);
    Page.Refresh();
}

void THistoryPeopleCommands::UndoAssignment() {
    TSqlConnection* const conn = Page.Connection();
    if (!LastAssignment || !conn || !JobCanStart())
        return;
    const bool done = RunChange(JobTitle::UndoAssign(), Page, [&](TJobContext& context) {
        TPersonStore(context.Connection()).Undo(*LastAssignment, context.Progress());
    });
    // A job that did not finish leaves LastAssignment in place, so the undo can be tried again.
    if (!done)
        return;
    LastAssignment.reset();
    Page.Refresh();
}

void THistoryPeopleCommands::EditNote() {
    TSqlConnection* const conn = Page.Connection();
    if (!conn)
        return;
    THistorySelection* const selection = Page.Grid()->Selection();
    // The note is the current result's: the one edited when it is alone,
    // or when nothing is selected. Read by its key, so a row the grid
    // cannot read now is an error, never a note of another result.
    const std::optional<qint64> key = selection->CurrentKey();
    if (!key)
        return;
    const std::optional<THistoryRecord> current = THistoryStore(*conn).Record(*key);
    if (!current)
        throw EPersonRefused(
            TranslateText(QStringLiteral("This result is no longer in the history.")));
    // With nothing selected, the choice is the current result alone. This object uses the page's
    // connection and only gives the dialog its count; the job builds another on its own
    // connection.
    const THistoryChosen chosen(*conn, selection->Empty() ? THistoryChoice::Of({*key})
                                                          : selection->Choice());
    TNoteDialog dialog(current->Note, current->Meal, static_cast<int>(chosen.Count()), &Page);
    // JobCanStart is asked after the dialog closes, because the answer could have changed while it
    // was open.
    if (Page.RunDialog(dialog) != QDialog::Accepted || !JobCanStart())
        return;
    const THistoryChoice choice =
        selection->Empty() ? THistoryChoice::Of({*key}) : selection->Choice();
    const bool done = RunChange(JobTitle::Meal(), Page, [&](TJobContext& context) {
        TPersonStore store(context.Connection());
        // The note goes to the current result alone, and only if the dialog let it be edited,
        // while the meal relation goes to the whole choice. With 5 results selected, at most one
        // note is written but the meal relation is set for all 5.
        if (dialog.NoteEditable())
            store.SetNote(current->Key, dialog.Note());
        store.SetMeal(THistoryChosen(context.Connection(), choice), dialog.Meal(),
                      context.Progress());
    });
    // The user goes on where they were; what a failed change left is read
    // again too.
    Q_UNUSED(done);
    Page.ReadAgain();
}

void THistoryPeopleCommands::RemoveSelected() {
    TSqlConnection* const conn = Page.Connection();
    THistorySelection* const selection = Page.Grid()->Selection();
    if (!conn || selection->Empty())
        return;
    if (!JobCanStart())
        return;
    // Exactly the results chosen, counted as the history holds them.
    const THistoryChoice choice = selection->Choice();
    // `false` counts only results still kept: with 5 selected and 2 of them removed already, the
    // question names 3. A count that failed and a count of 0 both end the command before anything
    // is asked.
    const std::optional<qint64> count = CountChosen(JobTitle::Remove(), conn, choice, false);
    if (!count || *count == 0)
        return;
    const QString question =
        TranslateText(QStringLiteral("Remove the %1 selected results from the history?"))
            .arg(*count);
    if (MessageBox(question, TranslateText(QStringLiteral("Warning")), TMsgIcon::Question,
                   TMsgButtons::YesNo) != IDYES)
        return;
    // Uses the same choice and the same `false` as the count, so the removal covers the kind of
    // results the question named.
    if (RunChange(JobTitle::Remove(), Page, [&](TJobContext& context) {
            THistoryStore(context.Connection())
                .SetRemoved(THistoryChosen(context.Connection(), choice, false), true,
                            context.Progress());
        }))
        Page.Refresh();
}

void THistoryPeopleCommands::RestoreSelected() {
    TSqlConnection* const conn = Page.Connection();
    THistorySelection* const selection = Page.Grid()->Selection();
    if (!conn || selection->Empty())
        return;
    if (!JobCanStart())
        return;
    const THistoryChoice choice = selection->Choice();
    // Nothing is counted or asked first, unlike in RemoveSelected. `true` limits the change to
    // removed results, so kept ones in the same selection are left as they are.
    if (RunChange(JobTitle::RestoreResults(), Page, [&](TJobContext& context) {
            THistoryStore(context.Connection())
                .SetRemoved(THistoryChosen(context.Connection(), choice, true), false,
                            context.Progress());
        }))
        Page.Refresh();
}
