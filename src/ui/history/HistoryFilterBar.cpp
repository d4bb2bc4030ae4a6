/*
 * Builds the row of controls that narrows the history by period, fasting and person, and turns
 * their state into values the page can read. Changes made by the user go out as signals, while the
 * dates and the person list are refilled with signals blocked, so a refill is not taken for a
 * choice. Two pieces of state outlive a call: the persons last read, which also decide whose data
 * Patient gives, and the period a chart zoom replaced, kept until the zoom ends or the user sets
 * another period.
 */
#include "HistoryFilterBar.h"

#include "LanguageChoice.h"
#include "PeopleDialog.h"
#include "SqlConnection.h"
#include "TrTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <limits>

namespace {

const QString DayFormat = QStringLiteral("yyyy-MM-dd");
const char* const EveryoneText = TR_NOOP("Everyone");
const char* const NotAssignedText = TR_NOOP("Not assigned");
// The chooser's item for everyone's results: no fID is this.
constexpr qint64 Everyone = std::numeric_limits<qint64>::min();

QLabel* BuddyLabel(const char* english, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(parent);
    SetTrText(label, english);
    label->setBuddy(buddy);
    return label;
}

} // namespace

THistoryFilterBar::THistoryFilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FilterBar"));
    cbPeriod = new QComboBox(this);
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    // The order is fixed: the item's index is compared with LastThreeMonths, LastTwelveMonths and
    // BetweenDates throughout.
    SetTrItems(cbPeriod, {"All", "Last 3 months", "Last 12 months", "From / To"});
    edtFrom = new QDateEdit(QDate::currentDate().addMonths(-3), this);
    edtFrom->setObjectName(QStringLiteral("edtFrom"));
    edtTo = new QDateEdit(QDate::currentDate(), this);
    edtTo->setObjectName(QStringLiteral("edtTo"));
    for (QDateEdit* edit : {edtFrom, edtTo}) {
        edit->setDisplayFormat(DayFormat);
        edit->setCalendarPopup(true);
        // A date changed by hand makes the period saved before a zoom obsolete. Code that sets the
        // dates blocks this signal, or it would drop that period too.
        connect(edit, &QDateEdit::dateChanged, this, [this] {
            BeforeZoom.reset();
            if (cbPeriod->currentIndex() == BetweenDates)
                emit DatesChanged();
        });
    }
    connect(cbPeriod, &QComboBox::currentIndexChanged, this, &THistoryFilterBar::PeriodChosen);
    cbPerson = new QComboBox(this);
    cbPerson->setObjectName(QStringLiteral("cbPerson"));
    cbPerson->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    chkFastingOnly = new QCheckBox(this);
    SetTrText(chkFastingOnly, "Fasting onl&y");
    chkFastingOnly->setObjectName(QStringLiteral("chkFastingOnly"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(BuddyLabel(TR_NOOP("P&eriod:"), cbPeriod, this));
    row->addWidget(cbPeriod);
    row->addSpacing(12);
    row->addWidget(BuddyLabel(TR_NOOP("Fro&m:"), edtFrom, this));
    row->addWidget(edtFrom);
    row->addWidget(BuddyLabel(TR_NOOP("T&o:"), edtTo, this));
    row->addWidget(edtTo);
    row->addSpacing(12);
    row->addWidget(chkFastingOnly);
    row->addSpacing(12);
    row->addWidget(BuddyLabel(TR_NOOP("Per&son:"), cbPerson, this));
    row->addWidget(cbPerson);
    row->addStretch(1);

    connect(cbPerson, &QComboBox::currentIndexChanged, this, &THistoryFilterBar::ChoiceChanged);
    connect(chkFastingOnly, &QCheckBox::toggled, this, &THistoryFilterBar::ChoiceChanged);
    FollowLanguage(cbPerson, [this] {
        // The fixed texts are the first and last items, with the persons between them; a list not
        // filled yet has neither.
        if (cbPerson->count() < 2)
            return;
        cbPerson->setItemText(0, Tr(EveryoneText));
        cbPerson->setItemText(cbPerson->count() - 1, Tr(NotAssignedText));
    });
    ReadPersons(nullptr);
    PeriodChosen();
}

// Both presets count back from today, and addMonths stops at the month's last day: three months
// before 31 May 2023 is 28 February 2023. The other choices leave the dates as they stand, so From
// / To starts with the span last shown.
void THistoryFilterBar::PeriodChosen() {
    BeforeZoom.reset();
    const int choice = cbPeriod->currentIndex();
    const QDate today = QDate::currentDate();
    const QSignalBlocker blockFrom(edtFrom);
    const QSignalBlocker blockTo(edtTo);
    if (choice == LastThreeMonths || choice == LastTwelveMonths) {
        edtFrom->setDate(today.addMonths(choice == LastThreeMonths ? -3 : -12));
        edtTo->setDate(today);
    }
    edtFrom->setEnabled(choice == BetweenDates);
    edtTo->setEnabled(choice == BetweenDates);
    emit PeriodChanged();
}

THistoryPeriod THistoryFilterBar::Period() const {
    switch (cbPeriod->currentIndex()) {
    case LastThreeMonths:
    case LastTwelveMonths:
        // Up to today and anything a meter dated later.
        return {edtFrom->date(), std::nullopt};
    case BetweenDates:
        return {edtFrom->date(), edtTo->date()};
    default:
        return {};
    }
}

bool THistoryFilterBar::FastingOnly() const {
    return chkFastingOnly->isChecked();
}

// The choice is read before the list is cleared and then looked up again by id, since a person's
// position may have changed. With no open connection only the two fixed items remain. No signal
// tells of a choice that fell back to everyone, so the caller has to read the filter again.
void THistoryFilterBar::ReadPersons(TSqlConnection* connection) {
    const std::optional<qint64> chosen = ChosenPerson();
    PersonList = connection && connection->Connected() ? TPersonStore(*connection).Persons()
                                                       : std::vector<TPatient>();
    const QSignalBlocker block(cbPerson);
    cbPerson->clear();
    cbPerson->addItem(Tr(EveryoneText), Everyone);
    for (const TPatient& p : PersonList) {
        // Each person read must carry an id, as it is dereferenced unchecked.
        cbPerson->addItem(ElidedName(PersonLabel(p, PersonList)), *p.Id);
        cbPerson->setItemData(cbPerson->count() - 1, p.Name, Qt::ToolTipRole);
    }
    cbPerson->addItem(Tr(NotAssignedText), NotAssignedPatientID);
    // A person deleted meanwhile: everyone's results again.
    const int at = cbPerson->findData(chosen ? *chosen : Everyone);
    cbPerson->setCurrentIndex(at < 0 ? 0 : at);
}

// Replaces the persons Patient searches, but leaves the chooser's items and selection alone.
void THistoryFilterBar::KeepPersons(std::vector<TPatient> persons) {
    PersonList = std::move(persons);
}

// No value means everyone; the results of no one come back as NotAssignedPatientID, a value like a
// person's id.
std::optional<qint64> THistoryFilterBar::ChosenPerson() const {
    const QVariant data = cbPerson->currentData();
    if (!data.isValid() || data.toLongLong() == Everyone)
        return std::nullopt;
    return data.toLongLong();
}

void THistoryFilterBar::ChoosePerson(std::optional<qint64> person) {
    // A person not in the list leaves the selection as it is.
    const int at = cbPerson->findData(person ? *person : Everyone);
    if (at >= 0)
        cbPerson->setCurrentIndex(at);
}

TPatient THistoryFilterBar::Patient() const {
    const std::optional<qint64> chosen = ChosenPerson();
    // With everyone chosen, a sole person in the list is still taken as the patient.
    for (const TPatient& p : PersonList)
        if (chosen ? p.Id == chosen : PersonList.size() == 1)
            return p;
    // Everyone of several, or the results of no one: no targets.
    return {};
}

void THistoryFilterBar::ShowPeriod(int choice, const QDate& from, const QDate& to) {
    // Unblocked, the new index would run PeriodChosen, which clears the saved period and puts a
    // preset's dates back to today's. The date fields are therefore enabled here as well.
    const QSignalBlocker blockPeriod(cbPeriod);
    const QSignalBlocker blockFrom(edtFrom);
    const QSignalBlocker blockTo(edtTo);
    cbPeriod->setCurrentIndex(choice);
    edtFrom->setEnabled(choice == BetweenDates);
    edtTo->setEnabled(choice == BetweenDates);
    edtFrom->setDate(from);
    edtTo->setDate(to);
}

void THistoryFilterBar::FollowZoom(bool zoomed, const QDateTime& from, const QDateTime& to) {
    // A double-click on the chart goes back to the period the zoom replaced.
    if (!zoomed && BeforeZoom) {
        // Copied out first, because the reset destroys the value ShowPeriod would otherwise read.
        const TSavedPeriod saved = *BeforeZoom;
        BeforeZoom.reset();
        ShowPeriod(saved.Choice, saved.From, saved.To);
        return;
    }
    // Zooms can follow one another, and only the first saves: from Last 3 months to 1-20 March,
    // then to 5-9 March, going back restores Last 3 months.
    if (!BeforeZoom)
        BeforeZoom = TSavedPeriod{cbPeriod->currentIndex(), edtFrom->date(), edtTo->date()};
    // The filter takes whole days; the chart keeps its finer zoom, since the
    // period it is handed back is the one it announced.
    ShowPeriod(BetweenDates, from.date(), to.date());
}
