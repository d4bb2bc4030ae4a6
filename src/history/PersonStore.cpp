/*
 * Keeps persons, the meters they own and each result's person, note and meal relation in the
 * database. Saving a person checks it against the stored ones first and only then opens a
 * transaction, so a refusal leaves no trace. The commands on many results share one pattern:
 * inside a transaction they go through the rows in runs, announce the rows about to change to a
 * THistoryRowChange, change them, report each changed row, and call Finish before the transaction
 * ends. Assign records the former person of each row it changes, which is what Undo works from.
 */
#include "PersonStore.h"

#include "DatabaseSchema.h"
#include "HistoryChoice.h"
#include "HistoryRowChange.h"
#include "HistorySql.h"
#include "HistoryStore.h"
#include "ResultRule.h"
#include "SqlConnection.h"
#include "Translation.h"

#include <QSet>
#include <algorithm>
#include <map>

using namespace HistorySql;

namespace {

// These texts stay untranslated here. TranslateText gets the whole pattern where it is used, and
// the %1 and %2 are filled in afterwards, so a translation can be found whatever the name or
// serial is.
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

// The day of a stored date text, its time of day dropped. Text that does not read as a date, an
// empty one included, gives none instead of an error.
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
        // The first spelling met is the one kept: " ab12", "AB12" and "" come out as the single
        // serial "ab12".
        if (serial.isEmpty() || seen.contains(serial.toCaseFolded()))
            continue;
        seen.insert(serial.toCaseFolded());
        clean << serial;
    }
    return clean;
}

} // namespace

// A QString holds UTF-16 units, and a character beyond 16 bits takes two of them. Leaving out the
// low half counts such a pair once: "a" followed by a paired emoji has size 3 but length 2.
int NoteLength(const QString& note) {
    return static_cast<int>(
        std::count_if(note.cbegin(), note.cend(), [](QChar c) { return !c.isLowSurrogate(); }));
}

QString NoteProblem(const QString& note) {
    // NoteRuleProblem alone decides whether the note fits; the length counted below only fills the
    // message.
    if (NoteRuleProblem(note) == TResultProblem::None)
        return {};
    return TranslateText(LongNoteText).arg(NoteLimit).arg(NoteLength(note));
}

void ReadPersonColumns(const TSqlStatement& s, int first, const QHash<qint64, QString>& names,
                       THistoryRecord& record) {
    // NULL leaves the record's PersonId as the caller had it, so the lookup below then uses that
    // value. An id without an entry in `names` gives an empty name.
    if (s.ColumnType(first) != TSqlStatement::TColumnType::Null)
        record.PersonId = s.ColumnInteger(first);
    record.Person = names.value(record.PersonId);
    record.Note = s.ColumnText(first + 1);
    // Three states share this column: NULL leaves Meal as it was, 0 is not fasting, and any other
    // number is fasting.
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
    // A person is told apart from itself by Id, so `persons` may contain `person`. Of two called
    // "Ann", one without a birth date, the labels are "Ann (no birth date)" and, say, "Ann (born
    // 1950-01-02)"; a lone "Ann" stays plain.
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
    // Labels are made in a second pass because each depends on all the persons: a namesake read
    // last would otherwise be missed by the labels before it.
    for (const TPatient& p : persons)
        names.insert(*p.Id, PersonLabel(p, persons));
    return names;
}

std::vector<TPatient> TPersonStore::Persons() const {
    // All meters are read once and grouped by owner, which spares a query for each person. The
    // order of the query leaves each person's serials sorted.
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
        // A NULL unit leaves TargetUnit at its default, just as a transfer date that cannot be
        // read leaves LastTransferDate unset below.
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
    // The list is a temporary that lives as long as the loop and belongs to nobody else, so the
    // match can be moved out of it.
    for (TPatient& p : Persons())
        if (p.Id == id)
            return std::move(p);
    return std::nullopt;
}

// Compares the person with every other stored one and throws at the first conflict. It writes
// nothing, and Save calls it before its transaction.
void TPersonStore::CheckPerson(const TPatient& person) const {
    const QString name = person.Name.trimmed();
    if (name.isEmpty())
        throw EPersonRefused(TranslateText(NoNameText));
    const std::vector<TPatient> persons = Persons();
    for (const TPatient& other : persons) {
        // The person's own stored row must not count as a conflict, or saving unchanged details
        // would be refused. A new person has no Id and so is compared with all stored ones.
        if (other.Id == person.Id)
            continue;
        // Two missing birth dates are equal too: a second "ann" without a date is refused beside
        // "Ann" without one, while one of the two having a date is enough to pass.
        if (other.Name.trimmed().compare(name, Qt::CaseInsensitive) == 0 &&
            other.BirthDate == person.BirthDate)
            throw EPersonRefused(TranslateText(SameNameText).arg(name));
        for (const QString& meter : CleanMeters(person.Meters))
            if (other.Meters.contains(meter, Qt::CaseInsensitive))
                throw EPersonRefused(TranslateText(MeterOwnedText).arg(meter, other.Name));
    }
    // An Id that is not stored must be refused, since the UPDATE in Save would match no row while
    // the meters would still be written for that Id.
    if (person.Id && std::none_of(persons.begin(), persons.end(),
                                  [&](const TPatient& p) { return p.Id == person.Id; }))
        throw EPersonRefused(TranslateText(NoPersonText));
}

// A new person first gets a bare row with its id, and then takes the same UPDATE as a stored one,
// so the details are written in one place only.
qint64 TPersonStore::Save(const TPatient& person) {
    CheckPerson(person);
    const QString now = DateTimeToIsoText(Now());
    return InTransaction(Conn, [&] {
        qint64 id = 0;
        if (person.Id) {
            id = *person.Id;
        } else {
            // The highest fID of the whole table counts, not just that of the persons, so a new id
            // meets no row of another provider. An empty table or one with only negative ids gives
            // 1; a highest id of 7 gives 8.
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
        // A unit text without a number in PatientUnitType is stored as NULL, which Persons reads
        // back as no unit.
        if (const std::optional<qint64> unit = PatientUnitType(person.TargetUnit))
            update.BindInteger(4, *unit);
        else
            update.BindNull(4);
        update.BindText(5, now);
        update.BindInteger(6, id);
        update.Step();
        // The meters are replaced as a whole: all are released, then the given ones are added. A
        // serial the caller left out of person.Meters is thereby given up, so a partial list must
        // not be passed.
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
        // Results and meters are let go before the person's row is deleted, all in one
        // transaction. Each statement takes the id as its single parameter, which is what lets one
        // loop bind them all; a statement added here must do the same.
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

TAssignment TPersonStore::Assign(const std::vector<qint64>& keys, qint64 personId,
                                 const TProgress& progress) {
    return Assign(THistoryChosen(Conn, THistoryChoice::Of(keys)), personId, progress);
}

TAssignment TPersonStore::Assign(const THistoryChosen& chosen, qint64 personId,
                                 const TProgress& progress) {
    // NotAssignedPatientID stands for nobody and has no person row to look for, so it passes
    // without the check.
    if (personId != NotAssignedPatientID && !Person(personId))
        throw EPersonRefused(TranslateText(NoPersonText));
    TAssignment done;
    done.To = personId;
    // With nothing chosen no transaction is opened; the returned assignment is Empty, and Undo
    // does nothing with it.
    if (chosen.Count() == 0)
        return done;
    InTransaction(Conn, [&] {
        THistoryRowChange change(Conn, THistoryDayField::Person, chosen.Count(), progress);
        // IS NOT counts NULL as different, where <> would give NULL and pass over rows that have
        // no person value yet.
        const QString other = QStringLiteral("fPatientID IS NOT %1").arg(personId);
        // Each run's rows are read for what they were, then changed while
        // their pages are still in the cache: one pass over the rows.
        chosen.ForEachRun(change.RunLength(), change.Bulk(), [&](const QString& run, bool sweep) {
            // NOT INDEXED keeps SQLite from going through an index when the run is a sweep;
            // finding rows by row number remains possible.
            const QString table = sweep ? QStringLiteral("Result_Log_His NOT INDEXED")
                                        : QStringLiteral("Result_Log_His");
            // The run is read whole, rows already theirs included, with the comparison as a
            // column. Assigning to person 7 a run whose rows hold 7, 3 and NULL puts two rows into
            // Before, the NULL one as not assigned, while the progress counts three.
            TSqlStatement before = Conn.Prepare(
                QStringLiteral("SELECT rowid, %1, IFNULL(fPatientID, %2) FROM %3 WHERE %4")
                    .arg(other)
                    .arg(NotAssignedPatientID)
                    .arg(table, run));
            while (before.Step()) {
                if (before.ColumnInteger(1) != 0) {
                    done.Before.emplace_back(before.ColumnInteger(0), before.ColumnInteger(2));
                    change.Changed(before.ColumnInteger(0), personId);
                }
                change.Went();
            }
            // The read must be over before the UPDATE changes the very rows it walks through.
            before.Finalize();
            // A person changes nothing but the person: the days are the rows'
            // own, before and after.
            const QString where = QStringLiteral("(%1) AND %2").arg(run, other);
            // This must come before the UPDATE: afterwards the rows hold personId and `where` no
            // longer selects them. The parentheses around the run keep it whole should it contain
            // an OR.
            change.Changing(where);
            Conn.Execute(QStringLiteral("UPDATE %1 SET fPatientID = %2 WHERE %3")
                             .arg(table)
                             .arg(personId)
                             .arg(where));
        });
        // Finish belongs inside the transaction, so that what it writes is kept or rolled back
        // together with the rows.
        change.Finish();
    });
    return done;
}

// Puts former persons back run by run, choosing for each run between range updates and a temporary
// table. Rows that moved to yet another person since the assignment are left alone and not
// counted.
int TPersonStore::Undo(const TAssignment& assignment, const TProgress& progress) {
    if (assignment.Empty())
        return 0;
    // Persons as they are now: one deleted since gets nothing back.
    QSet<qint64> persons;
    {
        TSqlStatement s = Conn.Prepare(
            QStringLiteral(
                "SELECT fID FROM Patient_info WHERE fProviderID = %1 AND fID IS NOT NULL")
                .arg(PersonProviderID));
        while (s.Step())
            persons.insert(s.ColumnInteger(0));
    }
    // A sorted copy, because stretches are found by comparing each entry with the one before it.
    std::vector<std::pair<qint64, qint64>> before = assignment.Before;
    std::sort(before.begin(), before.end());
    // Deleted persons are replaced before stretches are formed, so neighbouring rows of two
    // different deleted persons become one stretch.
    for (auto& entry : before)
        if (!persons.contains(entry.second))
            entry.second = NotAssignedPatientID;
    return InTransaction(Conn, [&] {
        THistoryRowChange change(Conn, THistoryDayField::Person, static_cast<qint64>(before.size()),
                                 progress);
        const QString to = QString::number(assignment.To);
        int changed = 0;
        // RETURNING gives only rows that really changed, with the person they have now, so the
        // count and the day notes leave out rows the condition passed over. The reset lets the
        // same statement run again with new values.
        const auto sendBack = [&](TSqlStatement& s) {
            while (s.Step()) {
                change.Changed(s.ColumnInteger(0), s.ColumnInteger(1));
                ++changed;
            }
            s.Reset();
        };
        // Results mostly come in stretches of row numbers of one person, as
        // downloads from a person's meter leave them: each stretch goes back
        // in one statement over a range of the table. Persons mixed row by
        // row go back through a table of each row's former person, which
        // the engine reads key by key, finding each row by its number.
        TSqlStatement stretch = Conn.Prepare(
            QStringLiteral("UPDATE Result_Log_His SET fPatientID = ?1 WHERE rowid BETWEEN ?2 AND "
                           "?3 AND fPatientID = %1 RETURNING rowid, fPatientID")
                .arg(to));
        // The table must exist before the statements below that name it can be prepared. It may
        // remain from an earlier undo on this connection, hence IF NOT EXISTS and the emptying
        // after it.
        Conn.Execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS History_Undo "
                                    "(fKey INTEGER PRIMARY KEY, fPerson INTEGER)"));
        Conn.Execute(QStringLiteral("DELETE FROM temp.History_Undo"));
        TSqlStatement insert = Conn.Prepare(
            QStringLiteral("INSERT OR REPLACE INTO temp.History_Undo VALUES (?1, ?2)"));
        const QString listed =
            QStringLiteral("rowid IN (SELECT fKey FROM temp.History_Undo) AND fPatientID = %1")
                .arg(to);
        TSqlStatement back = Conn.Prepare(
            QStringLiteral("UPDATE Result_Log_His SET fPatientID = (SELECT fPerson FROM "
                           "temp.History_Undo WHERE fKey = Result_Log_His.rowid) WHERE %1 "
                           "RETURNING rowid, fPatientID")
                .arg(listed));
        const size_t length = static_cast<size_t>(change.RunLength());
        // Both this length and the piece below must be at least 1 for their loops to advance.
        for (size_t from = 0; from < before.size(); from += length) {
            const size_t end = std::min(before.size(), from + length);
            std::vector<std::pair<size_t, size_t>> stretches; // [first, last] of `before`
            // A stretch ends where the row numbers skip or the person changes. Entries (10, 3),
            // (11, 3), (12, 4), (14, 4) give three stretches: the first two together, then one
            // each. A run's first entry starts a new one in any case.
            for (size_t i = from; i < end; ++i)
                if (i == from || before[i].first != before[i - 1].first + 1 ||
                    before[i].second != before[i - 1].second)
                    stretches.emplace_back(i, i);
                else
                    stretches.back().second = i;
            // Ranges are used when stretches average at least 8 rows: in a run of 1000 entries, up
            // to 125 stretches go this way and 126 go through the table.
            if (stretches.size() * 8 <= end - from) {
                // In pieces, so that the progress hears of a long stretch as
                // it goes.
                const size_t piece = static_cast<size_t>(change.ProgressStep());
                for (const auto& [first, last] : stretches)
                    for (size_t a = first; a <= last; a += piece) {
                        // Positions 0 to 24 with a piece of 10 are cut into 0-9, 10-19 and 20-24.
                        // Row numbers inside a stretch have no gaps, so the BETWEEN below reaches
                        // no row outside the assignment.
                        const size_t b = std::min(last, a + piece - 1);
                        // The same condition as in the `stretch` statement, given while it still
                        // holds; the two must be changed together.
                        change.Changing(
                            QStringLiteral("rowid BETWEEN %1 AND %2 AND fPatientID = %3")
                                .arg(before[a].first)
                                .arg(before[b].first)
                                .arg(to));
                        stretch.BindInteger(0, before[a].second);
                        stretch.BindInteger(1, before[a].first);
                        stretch.BindInteger(2, before[b].first);
                        sendBack(stretch);
                        // Counts the entries gone through, whether or not their rows changed, so
                        // the progress can reach before.size().
                        change.Went(static_cast<qint64>(b - a + 1));
                    }
                continue;
            }
            for (size_t i = from; i < end; ++i) {
                insert.BindInteger(0, before[i].first);
                insert.BindInteger(1, before[i].second);
                insert.Step();
                insert.Reset();
                change.Went();
            }
            // `listed` reads the temporary table and the rows' present person, so this call has to
            // follow the inserts and precede the update.
            change.Changing(listed);
            sendBack(back);
            // Emptied for the next run, whose condition would otherwise take in this run's keys
            // again.
            Conn.Execute(QStringLiteral("DELETE FROM temp.History_Undo"));
        }
        change.Finish();
        return changed;
    });
}

void TPersonStore::SetNote(qint64 key, const QString& note) {
    const QString problem = NoteProblem(note);
    if (!problem.isEmpty())
        throw EPersonRefused(problem);
    TSqlStatement s =
        Conn.Prepare(QStringLiteral("UPDATE Result_Log_His SET fComments = ? WHERE rowid = ?"));
    // A note of blanks alone is stored as NULL, like an empty one; any other is stored as typed,
    // its outer blanks included.
    if (note.trimmed().isEmpty())
        s.BindNull(0);
    else
        s.BindText(0, note);
    s.BindInteger(1, key);
    s.Step();
    // SQLite counts a matched row as changed even when the value is the same, so saving an
    // identical note passes and 0 means that no row has this number.
    if (Conn.Changes() == 0)
        throw EPersonRefused(TranslateText(NoResultText));
}

int TPersonStore::SetMeal(const std::vector<qint64>& keys, TMealRelation meal,
                          const TProgress& progress) {
    return SetMeal(THistoryChosen(Conn, THistoryChoice::Of(keys)), meal, progress);
}

int TPersonStore::SetMeal(const THistoryChosen& chosen, TMealRelation meal,
                          const TProgress& progress) {
    if (chosen.Count() == 0)
        return 0;
    // Unknown becomes NULL, fasting 1 and not fasting 0. The optional goes to change.Changed, and
    // its text form goes into the SQL, where Changing needs a condition without open parameters.
    const std::optional<qint64> fasting =
        meal == TMealRelation::Unknown
            ? std::nullopt
            : std::optional<qint64>(meal == TMealRelation::Fasting ? 1 : 0);
    const QString value = fasting ? QString::number(*fasting) : QStringLiteral("NULL");
    return InTransaction(Conn, [&] {
        THistoryRowChange change(Conn, THistoryDayField::Fasting, chosen.Count(), progress);
        int changed = 0;
        chosen.ForEachRun(change.RunLength(), change.Bulk(), [&](const QString& run, bool sweep) {
            // IS NOT works for all three values: with 1 it selects rows holding 0 or NULL, with
            // NULL the rows that have something to clear. Rows already right are neither written
            // nor counted.
            const QString where = QStringLiteral("(%1) AND fFasting IS NOT %2").arg(run, value);
            change.Changing(where);
            TSqlStatement s =
                Conn.Prepare(QStringLiteral("UPDATE %1 SET fFasting = %2 WHERE %3 RETURNING rowid")
                                 .arg(sweep ? QStringLiteral("Result_Log_His NOT INDEXED")
                                            : QStringLiteral("Result_Log_His"),
                                      value, where));
            // RETURNING reports the changed rows from the update itself. Assign needs a read
            // beforehand to keep the former values; here none are kept.
            while (s.Step()) {
                change.Changed(s.ColumnInteger(0), fasting);
                ++changed;
                change.Went();
            }
        });
        change.Finish();
        return changed;
    });
}
