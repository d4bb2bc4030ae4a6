// The History page's persons: the chooser, People..., Assign to... with its
// undo, and the note and meal relation of the selected results.
#include "HistoryPage.h"

#include "HistoryGridModel.h"
#include "HistorySelection.h"
#include "NoteDialog.h"
#include "PeopleDialog.h"
#include "PersonStore.h"
#include "SqlConnection.h"
#include "StartUp.h"
#include "TrTexts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTableView>
#include <algorithm>
#include <limits>

namespace {

const char* const EveryoneText = TR_NOOP("Everyone");
const char* const NotAssignedText = TR_NOOP("Not assigned");
const char* const AssignOneText = TR_NOOP("Assign the selected result to:");
const char* const AssignManyText = TR_NOOP("Assign the %1 selected results to:");
// The chooser's item for everyone's results: no fID is this.
constexpr qint64 Everyone = std::numeric_limits<qint64>::min();

} // namespace

// Wires the person controls and then fills the chooser for the first time. The connections may
// come first, since FillPersonChooser blocks the chooser's signals and so starts no Refresh.
void THistoryPage::BuildPeople() {
    // EditPeople and EditNote run their dialogs through this member, so replacing it changes how
    // both are run.
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    AskForPerson = [this](const QString& title, const QStringList& labels) {
        bool ok = false;
        const QString label = QInputDialog::getItem(
            this, title,
            TranslateText(QStringLiteral("The results are several persons'. Whose are meant?")),
            labels, 0, false, &ok);
        // A cancelled question gives -1, which OnePerson takes as the wish to stop.
        return ok ? static_cast<int>(labels.indexOf(label)) : -1;
    };
    connect(cbPerson, &QComboBox::currentIndexChanged, this,
            [this] { RunProtected([this] { Refresh(); }); });
    connect(chkFastingOnly, &QCheckBox::toggled, this,
            [this] { RunProtected([this] { Refresh(); }); });
    connect(btnPeople, &QPushButton::clicked, this,
            [this] { RunProtected([this] { EditPeople(); }); });
    auto* assignMenu = new QMenu(btnAssign);
    assignMenu->setObjectName(QStringLiteral("mnuAssign"));
    btnAssign->setMenu(assignMenu);
    // Filled when opened, so it names the persons as they are now.
    connect(assignMenu, &QMenu::aboutToShow, this, [this] { FillAssignMenu(); });
    connect(btnUndo, &QPushButton::clicked, this,
            [this] { RunProtected([this] { UndoAssignment(); }); });
    // A text box that has the focus keeps Ctrl+Z for its own undo.
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    // The shortcut works while the focus is on the page or on a widget inside it, not elsewhere in
    // the window.
    undo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undo, &QShortcut::activated, this,
            [this] { RunProtected([this] { UndoAssignment(); }); });
    connect(btnNote, &QPushButton::clicked, this, [this] { RunProtected([this] { EditNote(); }); });
    // F2 edits in a grid: the key reaches the page through the grid's own
    // key handling, which has nothing to edit in place.
    GridHistory->installEventFilter(this);
    // Only the two fixed items are translated, the first and the last; the names between them
    // stay. Fewer than two items means that the chooser has not been filled yet.
    FollowLanguage(cbPerson, [this] {
        if (cbPerson->count() < 2)
            return;
        cbPerson->setItemText(0, Tr(EveryoneText));
        cbPerson->setItemText(cbPerson->count() - 1, Tr(NotAssignedText));
    });
    FillPersonChooser();
}

// Rebuilds the chooser and keeps the choice. The choice is read before clear(), which would lose
// it. As signals are blocked, a caller that changed the persons has to call Refresh itself, as
// EditPeople does.
void THistoryPage::FillPersonChooser() {
    const std::optional<qint64> chosen = ChosenPerson();
    // Without a connection the list is empty and the chooser holds just its two fixed items.
    Persons = Conn && Conn->Connected() ? TPersonStore(*Conn).Persons() : std::vector<TPatient>();
    const QSignalBlocker block(cbPerson);
    cbPerson->clear();
    // Each item carries its ID as data, which ChosenPerson reads back. "Everyone" has to stay
    // first and "Not assigned" last, because the language handler in BuildPeople finds them by
    // position.
    cbPerson->addItem(Tr(EveryoneText), Everyone);
    for (const TPatient& p : Persons) {
        cbPerson->addItem(ElidedName(PersonLabel(p, Persons)), *p.Id);
        cbPerson->setItemData(cbPerson->count() - 1, p.Name, Qt::ToolTipRole);
    }
    cbPerson->addItem(Tr(NotAssignedText), NotAssignedPatientID);
    // A person deleted meanwhile: everyone's results again.
    const int at = cbPerson->findData(chosen ? *chosen : Everyone);
    cbPerson->setCurrentIndex(at < 0 ? 0 : at);
}

// Returning true ends the key press here, so the grid does not see it. F2 with a modifier such as
// Shift goes on as usual.
bool THistoryPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GridHistory && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2 &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        RunProtected([this] { EditNote(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// No value stands for everyone, also while the chooser is empty. "Not assigned" does come back as
// a value, NotAssignedPatientID, so callers must tell the two apart.
std::optional<qint64> THistoryPage::ChosenPerson() const {
    const QVariant data = cbPerson->currentData();
    if (!data.isValid() || data.toLongLong() == Everyone)
        return std::nullopt;
    return data.toLongLong();
}

// A person who is not in the chooser leaves the choice as it is. A real change of item fires
// currentIndexChanged and so refreshes the page before this returns.
void THistoryPage::ChoosePerson(std::optional<qint64> person) {
    const int at = cbPerson->findData(person ? *person : Everyone);
    if (at >= 0)
        cbPerson->setCurrentIndex(at);
}

// With "Everyone" chosen, a single stored person is still taken as the patient: one person in the
// list gives that person, two give an empty TPatient.
TPatient THistoryPage::Patient() const {
    const std::optional<qint64> chosen = ChosenPerson();
    for (const TPatient& p : Persons)
        if (chosen ? p.Id == chosen : Persons.size() == 1)
            return p;
    // Everyone of several, or the results of no one: no targets.
    return {};
}

void THistoryPage::EditPeople() {
    if (!Conn)
        return;
    TPeopleDialog dialog(*Conn, this);
    RunDialog(dialog);
    // What counts is whether something was changed, not how the dialog was closed.
    if (!dialog.Changed())
        return;
    FillPersonChooser();
    Refresh();
}

void THistoryPage::FillAssignMenu() {
    QMenu* menu = btnAssign->menu();
    menu->clear();
    if (Conn && Conn->Connected())
        Persons = TPersonStore(*Conn).Persons();
    const auto add = [&](const QString& text, qint64 person) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this,
                [this, person] { RunProtected([this, person] { AssignSelected(person); }); });
    };
    // Whose the chosen results become, and how many they are.
    const qint64 count = Selection->Count();
    menu->addSection(count == 1 ? Tr(AssignOneText) : Tr(AssignManyText).arg(count));
    for (const TPatient& p : Persons)
        add(ElidedName(PersonLabel(p, Persons)), *p.Id);
    menu->addSeparator();
    add(Tr(NotAssignedText), NotAssignedPatientID);
}

void THistoryPage::AssignSelected(qint64 person) {
    if (!Conn || Selection->Empty())
        return;
    const THistoryChosen chosen(*Conn, Selection->Choice());
    if (chosen.Count() == 0)
        return;
    LastAssignment = TPersonStore(*Conn).Assign(chosen, person);
    Refresh();
}

void THistoryPage::UndoAssignment() {
    if (!LastAssignment || !Conn)
        return;
    // The step is forgotten after the store has undone it. A second Ctrl+Z then does nothing,
    // while an exception from the store leaves the step in place for another try.
    TPersonStore(*Conn).Undo(*LastAssignment);
    LastAssignment.reset();
    Refresh();
}

void THistoryPage::EditNote() {
    if (!Conn)
        return;
    // The note is the current result's: the one edited when it is alone,
    // or when nothing is selected. Read by its key, so a row the grid
    // cannot read now is an error, never a note of another result.
    const std::optional<qint64> key = Selection->CurrentKey();
    if (!key)
        return;
    const std::optional<THistoryRecord> current = THistoryStore(*Conn).Record(*key);
    if (!current)
        throw EPersonRefused(
            TranslateText(QStringLiteral("This result is no longer in the history.")));
    const THistoryChosen chosen(*Conn, Selection->Empty() ? THistoryChoice::Of({*key})
                                                          : Selection->Choice());
    TNoteDialog dialog(current->Note, current->Meal, static_cast<int>(chosen.Count()), this);
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    TPersonStore store(*Conn);
    if (dialog.NoteEditable())
        store.SetNote(current->Key, dialog.Note());
    store.SetMeal(chosen, dialog.Meal());
    // The user goes on where they were.
    ReadAgain();
}

// Turns a button's caption into a dialog title. An ampersand is removed unless another follows it,
// so "&Print..." becomes "Print" and "A && B" becomes "A & B".
QString THistoryPage::CommandTitle(const QPushButton* button) {
    QString title = button->text();
    title.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (title.endsWith(QStringLiteral("...")))
        title.chop(3);
    return title;
}

// Finds the person a report is about. False means that the question was cancelled. True can still
// leave the person empty, for example when no results are listed or there is no connection.
bool THistoryPage::OnePerson(const QString& title, TPatient& person) {
    person = {};
    std::optional<qint64> chosen = ChosenPerson();
    if (!chosen && Conn && Conn->Connected()) {
        THistoryFilter listed = Filter();
        listed.WithRemoved = false;
        std::vector<qint64> owners = THistoryStore(*Conn).PersonsIn(listed);
        // Asked in the chooser's order: the persons as made, then no one.
        const auto place = [this](qint64 owner) {
            // An owner who is not in Persons gets the place after the last one. With persons 4 and
            // 7, the owners "not assigned", 7 and 4 get the places 2, 1 and 0, and are asked as 4,
            // 7, "not assigned".
            const auto p = std::find_if(Persons.begin(), Persons.end(),
                                        [owner](const TPatient& q) { return q.Id == owner; });
            return p - Persons.begin();
        };
        std::stable_sort(owners.begin(), owners.end(),
                         [&](qint64 a, qint64 b) { return place(a) < place(b); });
        // A single owner is taken without a question, and the chooser stays on "Everyone".
        if (owners.size() == 1) {
            chosen = owners.front();
        } else if (owners.size() > 1) {
            QStringList labels;
            for (const qint64 owner : owners) {
                const auto p = std::find_if(Persons.begin(), Persons.end(),
                                            [owner](const TPatient& q) { return q.Id == owner; });
                labels << (p == Persons.end() ? Tr(NotAssignedText)
                                              : ElidedName(PersonLabel(*p, Persons)));
            }
            const int pick = AskForPerson(title, labels);
            if (pick < 0 || pick >= static_cast<int>(owners.size()))
                return false;
            // The labels were built in the order of the owners, so the picked position is valid
            // for both lists.
            chosen = owners[static_cast<std::size_t>(pick)];
            // The page follows, so the chart and the figures are theirs too.
            ChoosePerson(chosen);
        }
    }
    for (const TPatient& p : Persons)
        if (chosen && p.Id == chosen)
            person = p;
    // Results of no one get a name to print but no ID and no targets.
    if (chosen == NotAssignedPatientID)
        person.Name = Tr(NotAssignedText);
    return true;
}
