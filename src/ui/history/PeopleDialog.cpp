/*
 * Shows the persons in a list and adds, edits or deletes them straight in the database. Fill()
 * reads them into Persons and builds one list row for each in the same order, so a row number is
 * also an index into Persons; Chosen() relies on that. NewPerson() and EditPerson() both go
 * through Edit(), which saves from inside the person editor. After each stored change Edited is
 * set and the list is read again.
 */
#include "PeopleDialog.h"

#include "DialogService.h"
#include "PatientDialog.h"
#include "PersonStore.h"
#include "StartUp.h"
#include "TrTexts.h"
#include "Translation.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Needs a length of at least 1. The ellipsis counts towards it: "abcdefgh" with length 5 is cut at
// 4 and gives "abcd" plus the ellipsis.
QString ElidedName(const QString& name, int length) {
    if (name.size() <= length)
        return name;
    qsizetype cut = length - 1;
    // A low surrogate at the cut means its high half is the last character kept. One step back
    // drops the whole pair instead of leaving half of it.
    if (name[cut].isLowSurrogate())
        --cut;
    return name.left(cut) + QChar(0x2026);
}

TPeopleDialog::TPeopleDialog(TSqlConnection& connection, QWidget* parent)
    : QDialog(parent), Conn(connection) {
    setObjectName(QStringLiteral("PeopleDialog"));
    SetTrTitle(this, "People");
    // The result of exec() is not needed: Edit() sees from the saved Id whether anything was
    // stored.
    RunEditor = [](TPatientDialog& editor) { editor.exec(); };

    lstPersons = new QListWidget(this);
    lstPersons->setObjectName(QStringLiteral("lstPersons"));
    lstPersons->setTextElideMode(Qt::ElideRight);
    lstPersons->setUniformItemSizes(true);
    // A list is not named by its label for a screen reader.
    FollowLanguage(lstPersons, [this] { lstPersons->setAccessibleName(Tr("Persons")); });
    auto* label = new QLabel(this);
    SetTrText(label, "&Persons:");
    label->setBuddy(lstPersons);

    btnNew = new QPushButton(this);
    SetTrText(btnNew, "&New...");
    btnNew->setObjectName(QStringLiteral("btnNew"));
    btnEdit = new QPushButton(this);
    SetTrText(btnEdit, "&Edit...");
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnDelete = new QPushButton(this);
    SetTrText(btnDelete, "&Delete");
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    connect(btnNew, &QPushButton::clicked, this, [this] { RunProtected([this] { NewPerson(); }); });
    connect(btnEdit, &QPushButton::clicked, this,
            [this] { RunProtected([this] { EditPerson(); }); });
    connect(btnDelete, &QPushButton::clicked, this,
            [this] { RunProtected([this] { DeletePerson(); }); });
    connect(lstPersons, &QListWidget::itemActivated, this,
            [this] { RunProtected([this] { EditPerson(); }); });
    connect(lstPersons, &QListWidget::currentRowChanged, this, [this](int row) {
        btnEdit->setEnabled(row >= 0);
        btnDelete->setEnabled(row >= 0);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    SetTrText(buttons->button(QDialogButtonBox::Close), "&Close");
    // Close has the reject role, so the dialog ends as rejected even after changes; Changed() is
    // what tells them apart.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* side = new QVBoxLayout;
    side->addWidget(btnNew);
    side->addWidget(btnEdit);
    side->addWidget(btnDelete);
    side->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(lstPersons, 1);
    middle->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(middle);
    layout->addWidget(buttons);
    resize(460, 300);
    // The list's lines are built from translated texts: built again, the
    // chosen person kept, when the language changes.
    FollowLanguage(this, [this] {
        // Taken before Fill(), which replaces Persons and clears the list, and with it the
        // selection.
        const std::optional<TPatient> chosen = Chosen();
        Fill(chosen ? chosen->Id : std::nullopt);
    });
}

void TPeopleDialog::Fill(std::optional<qint64> current) {
    Persons = TPersonStore(Conn).Persons();
    lstPersons->clear();
    // The first row is the choice when `current` is empty or no longer found; -1 stands for an
    // empty list.
    int row = Persons.empty() ? -1 : 0;
    for (size_t i = 0; i < Persons.size(); ++i) {
        const TPatient& p = Persons[i];
        QString text = PersonLabel(p, Persons);
        // Both texts go into one arg() call, so a "%2" inside a person's name is not taken for the
        // place of the meters.
        if (!p.Meters.isEmpty())
            text = TranslateText(QStringLiteral("%1 - meters %2"))
                       .arg(text, p.Meters.join(QStringLiteral(", ")));
        auto* item = new QListWidgetItem(text, lstPersons);
        item->setToolTip(ElidedName(p.Name, 200));
        // Two empty optionals compare equal, so without the first test a person without an Id
        // would match when nobody was asked for.
        if (current && p.Id == current)
            row = static_cast<int>(i);
    }
    lstPersons->setCurrentRow(row);
    // Set here as well because an empty list stays at row -1 and then sends no currentRowChanged.
    btnEdit->setEnabled(row >= 0);
    btnDelete->setEnabled(row >= 0);
}

// Returns a copy, which stays valid when Fill() replaces Persons.
std::optional<TPatient> TPeopleDialog::Chosen() const {
    const int row = lstPersons->currentRow();
    if (row < 0 || row >= static_cast<int>(Persons.size()))
        return std::nullopt;
    return Persons[static_cast<size_t>(row)];
}

void TPeopleDialog::Edit(const TPatient& person) {
    TPersonStore store(Conn);
    // Stands before the editor because the save callback holds it by reference while the editor
    // runs.
    std::optional<qint64> saved;
    // Stored when the editor's OK is pressed; a refusal keeps it open with
    // the reason.
    TPatientDialog editor(person, this,
                          [&](const TPatient& edited) { return store.TrySave(edited, &saved); });
    RunEditor(editor);
    // Still empty after Cancel, even if saves were refused before it; the list then needs no
    // reading.
    if (!saved)
        return;
    Edited = true;
    // Selects by Id, since the saved person may be new or may now stand in another row.
    Fill(saved);
}

void TPeopleDialog::NewPerson() {
    Edit(TPatient());
}

void TPeopleDialog::EditPerson() {
    if (const std::optional<TPatient> person = Chosen())
        Edit(*person);
}

void TPeopleDialog::DeletePerson() {
    const std::optional<TPatient> person = Chosen();
    // Without an Id there is no stored record to count results for or to delete.
    if (!person || !person->Id)
        return;
    TPersonStore store(Conn);
    const qint64 results = store.ResultCount(*person->Id);
    const QString question =
        TranslateText(QStringLiteral("Delete \"%1\"? Their %2 results stay in the history as "
                                     "\"Not assigned\"."))
            .arg(ElidedName(person->Name))
            .arg(results);
    // Any answer but Yes leaves everything as it is.
    if (MessageBox(question, TranslateText(QStringLiteral("Warning")), TMsgIcon::Question,
                   TMsgButtons::YesNo) != IDYES)
        return;
    store.Delete(*person->Id);
    Edited = true;
    // The deleted person cannot be selected again, so the choice goes to the first row, if there
    // is one.
    Fill(std::nullopt);
}
