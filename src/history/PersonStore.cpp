#include "PersonStore.h"

#include "DatabaseSchema.h"
#include "HistoryChoice.h"
#include "HistorySql.h"
#include "HistoryStore.h"
#include "HistoryTriggerPause.h"
#include "ResultRule.h"
#include "SqlConnection.h"
#include "Translation.h"

#include <QSet>
#include <algorithm>
#include <map>

using namespace HistorySql;

namespace {

const QString NoNameText = QStringLiteral("A person needs a name.");
const QString SameNameText =
    QStringLiteral("\"%1\" with this birth date is there already. Give a birth date or another "
                   "name to tell the two apart.");
const QString MeterOwnedText =
    QStringLiteral("The meter %1 belongs to \"%2\" already. A meter's new results go to one "
                   "person; take it from them first.");
const QString NoPersonText = QStringLiteral("This person is no longer there.");
const QString LongNoteText = QStringLiteral("A note holds at most %1 characters; this one has %2.");
const QString NoResultText = QStringLiteral("This result is no longer in the history.");

std::optional<QDate> DayOf(const QString& text) {
    TDateTime value = 0;
    TDateTimeParts parts;
    if (TryIsoTextToDateTime(text, value) && TryDecodeDateTime(value, parts))
        return QDate(parts.Year, parts.Month, parts.Day);
    return std::nullopt;
}

// The serials as the user means them: trimmed, none empty, each once
// (case does not tell two meters apart).
QStringList CleanMeters(const QStringList& meters) {
    QStringList clean;
    QSet<QString> seen;
    for (const QString& meter : meters) {
        const QString serial = meter.trimmed();
        if (serial.isEmpty() || seen.contains(serial.toCaseFolded()))
            continue;
        seen.insert(serial.toCaseFolded());
        clean << serial;
    }
    return clean;
}

void BindFasting(TSqlStatement& s, int index, TMealRelation meal) {
    if (meal == TMealRelation::Unknown)
        s.BindNull(index);
    else
        s.BindInteger(index, meal == TMealRelation::Fasting ? 1 : 0);
}

} // namespace

int NoteLength(const QString& note) {
    return static_cast<int>(
        std::count_if(note.cbegin(), note.cend(), [](QChar c) { return !c.isLowSurrogate(); }));
}

QString NoteProblem(const QString& note) {
    if (NoteRuleProblem(note) == TResultProblem::None)
        return {};
    return TranslateText(LongNoteText).arg(NoteLimit).arg(NoteLength(note));
}

void ReadPersonColumns(const TSqlStatement& s, int first, const QHash<qint64, QString>& names,
                       THistoryRecord& record) {
    if (s.ColumnType(first) != TSqlStatement::TColumnType::Null)
        record.PersonId = s.ColumnInteger(first);
    record.Person = names.value(record.PersonId);
    record.Note = s.ColumnText(first + 1);
    if (s.ColumnType(first + 2) != TSqlStatement::TColumnType::Null)
        record.Meal =
            s.ColumnInteger(first + 2) != 0 ? TMealRelation::Fasting : TMealRelation::NotFasting;
}

QString MealText(TMealRelation meal) {
    switch (meal) {
    case TMealRelation::Fasting:
        return TranslateText(QStringLiteral("Fasting"));
    case TMealRelation::NotFasting:
        return TranslateText(QStringLiteral("Not fasting"));
    default:
        return {};
    }
}

QString PersonLabel(const TPatient& person, const std::vector<TPatient>& persons) {
    const bool namesake = std::any_of(persons.begin(), persons.end(), [&](const TPatient& other) {
        return other.Id != person.Id && other.Name.compare(person.Name, Qt::CaseInsensitive) == 0;
    });
    if (!namesake)
        return person.Name;
    if (!person.BirthDate)
        return TranslateText(QStringLiteral("%1 (no birth date)")).arg(person.Name);
    return TranslateText(QStringLiteral("%1 (born %2)"))
        .arg(person.Name, person.BirthDate->toString(QStringLiteral("yyyy-MM-dd")));
}

std::optional<qint64> PersonNamed(const QString& name, const std::vector<TPatient>& persons) {
    if (name.trimmed().isEmpty())
        return std::nullopt;
    for (const TPatient& p : persons)
        if (PersonLabel(p, persons) == name)
            return p.Id;
    return std::nullopt;
}

std::vector<TPatient> PersonsCalled(const QString& name, const std::vector<TPatient>& persons) {
    std::vector<TPatient> called;
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return called;
    for (const TPatient& p : persons)
        if (p.Name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            called.push_back(p);
    return called;
}

QHash<qint64, QString> PersonNames(TSqlConnection& connection) {
    // Labelled as the lists label them, so that every column that names a
    // person tells namesakes apart the same way.
    std::vector<TPatient> persons;
    TSqlStatement s = connection.Prepare(
        QStringLiteral("SELECT fID, fFullName, fBirthDate FROM Patient_info WHERE fProviderID = %1")
            .arg(PersonProviderID));
    while (s.Step()) {
        TPatient p;
        p.Id = s.ColumnInteger(0);
        p.Name = s.ColumnText(1);
        p.BirthDate = DayOf(s.ColumnText(2));
        persons.push_back(std::move(p));
    }
    QHash<qint64, QString> names;
    for (const TPatient& p : persons)
        names.insert(*p.Id, PersonLabel(p, persons));
    return names;
}

std::vector<TPatient> TPersonStore::Persons() const {
    std::map<qint64, QStringList> meters;
    {
        TSqlStatement s = Conn.Prepare(
            QStringLiteral("SELECT fPatientID, fSN FROM %1 ORDER BY fSN").arg(PatientMeterTable));
        while (s.Step())
            meters[s.ColumnInteger(0)] << s.ColumnText(1);
    }
    std::vector<TPatient> persons;
    TSqlStatement s = Conn.Prepare(
        QStringLiteral("SELECT fID, fFullName, fBirthDate, fTarget_lo2, fTarget_hi2, fUnitType, "
                       "fLast_transfer_date, fLast_transfer_meter FROM Patient_info WHERE "
                       "fProviderID = %1 ORDER BY rowid")
            .arg(PersonProviderID));
    while (s.Step()) {
        TPatient p;
        p.Id = s.ColumnInteger(0);
        p.Name = s.ColumnText(1);
        p.BirthDate = DayOf(s.ColumnText(2));
        p.TargetLow = OptionalFloat(s, 3);
        p.TargetHigh = OptionalFloat(s, 4);
        if (s.ColumnType(5) != TSqlStatement::TColumnType::Null)
            p.TargetUnit = PatientUnitText(s.ColumnInteger(5));
        TDateTime transfer = 0;
        if (TryIsoTextToDateTime(s.ColumnText(6), transfer))
            p.LastTransferDate = transfer;
        p.LastTransferMeter = s.ColumnText(7);
        const auto owned = meters.find(*p.Id);
        if (owned != meters.end())
            p.Meters = owned->second;
        persons.push_back(std::move(p));
    }
    return persons;
}

std::optional<TPatient> TPersonStore::Person(qint64 id) const {
    for (TPatient& p : Persons())
        if (p.Id == id)
            return std::move(p);
    return std::nullopt;
}

void TPersonStore::CheckPerson(const TPatient& person) const {
    const QString name = person.Name.trimmed();
    if (name.isEmpty())
        throw EPersonRefused(TranslateText(NoNameText));
    const std::vector<TPatient> persons = Persons();
    for (const TPatient& other : persons) {
        if (other.Id == person.Id)
            continue;
        if (other.Name.trimmed().compare(name, Qt::CaseInsensitive) == 0 &&
            other.BirthDate == person.BirthDate)
            throw EPersonRefused(TranslateText(SameNameText).arg(name));
        for (const QString& meter : CleanMeters(person.Meters))
            if (other.Meters.contains(meter, Qt::CaseInsensitive))
                throw EPersonRefused(TranslateText(MeterOwnedText).arg(meter, other.Name));
    }
    if (person.Id && std::none_of(persons.begin(), persons.end(),
                                  [&](const TPatient& p) { return p.Id == person.Id; }))
        throw EPersonRefused(TranslateText(NoPersonText));
}

qint64 TPersonStore::Save(const TPatient& person) {
    CheckPerson(person);
    const QString now = DateTimeToIsoText(Now());
    return InTransaction(Conn, [&] {
        qint64 id = 0;
        if (person.Id) {
            id = *person.Id;
        } else {
            TSqlStatement next = Conn.Prepare(
                QStringLiteral("SELECT MAX(IFNULL(MAX(fID), 0), 0) + 1 FROM Patient_info"));
            next.Step();
            id = next.ColumnInteger(0);
            TSqlStatement insert = Conn.Prepare(
                QStringLiteral("INSERT INTO Patient_info (fID, fProviderID, fCreateDate) VALUES "
                               "(?, %1, ?)")
                    .arg(PersonProviderID));
            insert.BindInteger(0, id);
            insert.BindText(1, now);
            insert.Step();
        }
        TSqlStatement update = Conn.Prepare(
            QStringLiteral("UPDATE Patient_info SET fFullName = ?, fBirthDate = ?, fTarget_lo2 = "
                           "?, fTarget_hi2 = ?, fUnitType = ?, fUpdateDate = ? WHERE fProviderID "
                           "= %1 AND fID = ?")
                .arg(PersonProviderID));
        update.BindText(0, person.Name.trimmed());
        if (person.BirthDate)
            update.BindText(1, IsoDay(*person.BirthDate));
        else
            update.BindNull(1);
        BindOptional(update, 2, person.TargetLow);
        BindOptional(update, 3, person.TargetHigh);
        if (const std::optional<qint64> unit = PatientUnitType(person.TargetUnit))
            update.BindInteger(4, *unit);
        else
            update.BindNull(4);
        update.BindText(5, now);
        update.BindInteger(6, id);
        update.Step();
        TSqlStatement release = Conn.Prepare(
            QStringLiteral("DELETE FROM %1 WHERE fPatientID = ?").arg(PatientMeterTable));
        release.BindInteger(0, id);
        release.Step();
        for (const QString& meter : CleanMeters(person.Meters)) {
            TSqlStatement own =
                Conn.Prepare(QStringLiteral("INSERT INTO %1 (fSN, fPatientID) VALUES (?, ?)")
                                 .arg(PatientMeterTable));
            own.BindText(0, meter);
            own.BindInteger(1, id);
            own.Step();
        }
        return id;
    });
}

QString TPersonStore::TrySave(const TPatient& person, std::optional<qint64>* saved) {
    try {
        const qint64 id = Save(person);
        if (saved)
            *saved = id;
        return {};
    } catch (const EPersonRefused& e) {
        return e.message();
    }
}

qint64 TPersonStore::ResultCount(qint64 id) const {
    TSqlStatement s =
        Conn.Prepare(QStringLiteral("SELECT count(*) FROM Result_Log_His WHERE fPatientID = ?"));
    s.BindInteger(0, id);
    return s.Step() ? s.ColumnInteger(0) : 0;
}

void TPersonStore::Delete(qint64 id) {
    InTransaction(Conn, [&] {
        for (const QString& sql :
             {QStringLiteral("UPDATE Result_Log_His SET fPatientID = %1 WHERE fPatientID = ?")
                  .arg(NotAssignedPatientID),
              QStringLiteral("DELETE FROM %1 WHERE fPatientID = ?").arg(PatientMeterTable),
              QStringLiteral("DELETE FROM Patient_info WHERE fProviderID = %1 AND fID = ?")
                  .arg(PersonProviderID)}) {
            TSqlStatement s = Conn.Prepare(sql);
            s.BindInteger(0, id);
            s.Step();
        }
    });
}

TAssignment TPersonStore::Assign(const std::vector<qint64>& keys, qint64 personId) {
    return Assign(THistoryChosen(Conn, THistoryChoice::Of(keys)), personId);
}

TAssignment TPersonStore::Assign(const THistoryChosen& chosen, qint64 personId) {
    if (personId != NotAssignedPatientID && !Person(personId))
        throw EPersonRefused(TranslateText(NoPersonText));
    TAssignment done;
    done.To = personId;
    if (chosen.Count() == 0)
        return done;
    done.Before.reserve(static_cast<size_t>(chosen.Count()));
    InTransaction(Conn, [&] {
        THistoryTriggerPause dayTrigger(Conn, HistoryDayUpdateTrigger);
        const QString where =
            THistoryChosen::Where() + QStringLiteral(" AND fPatientID IS NOT %1").arg(personId);
        TSqlStatement before = Conn.Prepare(
            QStringLiteral("SELECT rowid, IFNULL(fPatientID, %1) FROM Result_Log_His WHERE ")
                .arg(NotAssignedPatientID) +
            where);
        while (before.Step())
            done.Before.emplace_back(before.ColumnInteger(0), before.ColumnInteger(1));
        before.Finalize();
        // A person changes nothing but the person: the days are the rows'
        // own, before and after.
        dayTrigger.MarkStale(where);
        Conn.Execute(
            QStringLiteral("UPDATE Result_Log_His SET fPatientID = %1 WHERE ").arg(personId) +
            where);
        dayTrigger.Resume();
    });
    return done;
}

int TPersonStore::Undo(const TAssignment& assignment) {
    // Each result's former person in a table of the connection's own, in
    // the history's order, and one statement that sends each row back: a
    // statement per person and run of keys parsed a list of keys and went
    // through the person index again each time, several times slower.
    std::vector<std::pair<qint64, qint64>> before = assignment.Before;
    std::sort(before.begin(), before.end());
    const QHash<qint64, QString> names = PersonNames(Conn);
    return InTransaction(Conn, [&] {
        Conn.Execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS History_Undo "
                                    "(fKey INTEGER PRIMARY KEY, fPerson INTEGER)"));
        Conn.Execute(QStringLiteral("DELETE FROM temp.History_Undo"));
        {
            TSqlStatement insert = Conn.Prepare(
                QStringLiteral("INSERT OR REPLACE INTO temp.History_Undo VALUES (?1, ?2)"));
            for (const auto& [key, person] : before) {
                insert.BindInteger(0, key);
                insert.BindInteger(1, names.contains(person) ? person : NotAssignedPatientID);
                insert.Step();
                insert.Reset();
            }
        }
        THistoryTriggerPause dayTrigger(Conn, HistoryDayUpdateTrigger);
        const QString where =
            QStringLiteral("rowid IN (SELECT fKey FROM temp.History_Undo) AND fPatientID = %1")
                .arg(assignment.To);
        dayTrigger.MarkStale(where);
        Conn.Execute(QStringLiteral("UPDATE Result_Log_His SET fPatientID = (SELECT fPerson FROM "
                                    "temp.History_Undo WHERE fKey = Result_Log_His.rowid) WHERE ") +
                     where);
        const int changed = Conn.Changes();
        Conn.Execute(QStringLiteral("DELETE FROM temp.History_Undo"));
        dayTrigger.Resume();
        return changed;
    });
}

void TPersonStore::SetNote(qint64 key, const QString& note) {
    const QString problem = NoteProblem(note);
    if (!problem.isEmpty())
        throw EPersonRefused(problem);
    TSqlStatement s =
        Conn.Prepare(QStringLiteral("UPDATE Result_Log_His SET fComments = ? WHERE rowid = ?"));
    if (note.trimmed().isEmpty())
        s.BindNull(0);
    else
        s.BindText(0, note);
    s.BindInteger(1, key);
    s.Step();
    if (Conn.Changes() == 0)
        throw EPersonRefused(TranslateText(NoResultText));
}

int TPersonStore::SetMeal(const std::vector<qint64>& keys, TMealRelation meal) {
    return SetMeal(THistoryChosen(Conn, THistoryChoice::Of(keys)), meal);
}

int TPersonStore::SetMeal(const THistoryChosen& chosen, TMealRelation meal) {
    if (chosen.Count() == 0)
        return 0;
    return InTransaction(Conn, [&] {
        THistoryTriggerPause dayTrigger(Conn, HistoryDayUpdateTrigger);
        const auto bind = [meal](TSqlStatement& s) { BindFasting(s, 0, meal); };
        const QString where = THistoryChosen::Where() + QStringLiteral(" AND fFasting IS NOT ?1");
        dayTrigger.MarkStale(where, bind);
        TSqlStatement s =
            Conn.Prepare(QStringLiteral("UPDATE Result_Log_His SET fFasting = ?1 WHERE ") + where);
        bind(s);
        s.Step();
        const int changed = Conn.Changes();
        dayTrigger.Resume();
        return changed;
    });
}
