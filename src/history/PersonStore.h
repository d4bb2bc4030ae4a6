#pragma once

#include "Exception.h"
#include "HistoryChoice.h"
#include "HistoryRecord.h"
#include "Progress.h"

#include <QHash>
#include <QString>
#include <utility>
#include <vector>

class TSqlConnection;
class TSqlStatement;

// The longest note a result takes, in characters (code points).
inline constexpr int NoteLimit = 200;
// The note's length as the user counts it: an emoji is one character.
int NoteLength(const QString& note);
// Why a note cannot be kept, translated; empty when it fits.
QString NoteProblem(const QString& note);

// A change to the persons or to a result the user is told about: the
// message says what is wrong, translated. Nothing was written.
class EPersonRefused : public Exception {
public:
    using Exception::Exception;
};

// One "Assign to..." as it was done, so that it can be taken back: the
// results that changed person and the person each had before.
struct TAssignment {
    qint64 To = NotAssignedPatientID;
    std::vector<std::pair<qint64, qint64>> Before; // row number, fPatientID it had
    bool Empty() const { return Before.empty(); }
};

// The history columns a result's person, note and meal relation are read
// from, in this order, and the reading of them.
inline const QString PersonColumns = QStringLiteral("fPatientID, fComments, fFasting");
void ReadPersonColumns(const TSqlStatement& s, int first, const QHash<qint64, QString>& names,
                       THistoryRecord& record);
// How a person is named in lists: the name, and the birth date where
// another person has the same name.
QString PersonLabel(const TPatient& person, const std::vector<TPatient>& persons);
// The person whose label is `name`; none when no one's is.
std::optional<qint64> PersonNamed(const QString& name, const std::vector<TPatient>& persons);
// The persons whose name is `name` (blanks around it and case aside), in
// the order of `persons`: the namesakes a bare name leaves open.
std::vector<TPatient> PersonsCalled(const QString& name, const std::vector<TPatient>& persons);
// The meal relation as the grid and the report show it, translated; empty
// when unknown.
QString MealText(TMealRelation meal);
// Every person's label (PersonLabel) by fID.
QHash<qint64, QString> PersonNames(TSqlConnection& connection);

// The persons (Patient_info rows of fProviderID -1000), the meters they
// own, and whose each history result is, with its note and meal relation.
// Every change is one transaction; a refused one writes nothing.
class TPersonStore {
public:
    explicit TPersonStore(TSqlConnection& connection) : Conn(connection) {}

    // In the order they were made; the first is the one the program knew
    // before it knew several.
    std::vector<TPatient> Persons() const;
    std::optional<TPatient> Person(qint64 id) const;

    // Stores a new person (no Id) or the details and meters of a stored
    // one; returns its Id. Refuses an empty name, a name and birth date
    // another person has, and a meter another person owns. The transfer
    // columns are left as they are.
    qint64 Save(const TPatient& person);
    // Save, with a refusal given back as its text (empty when stored) and
    // the Id in `saved`.
    QString TrySave(const TPatient& person, std::optional<qint64>* saved = nullptr);
    // How many history results are this person's (removed ones included).
    qint64 ResultCount(qint64 id) const;
    // Removes the person; their results become not assigned, their meters
    // nobody's. No result is deleted.
    void Delete(qint64 id);

    // Gives the results of these row numbers to the person (or to nobody
    // with NotAssignedPatientID); results already theirs are left out of
    // what it returns. Refuses a person that is not stored.
    //
    // This and the other commands on many results below are each one
    // transaction on this store's connection alone, so that they run as a
    // job on a worker with a connection of its own; they tell `progress`
    // how many of the results they have gone through, and a progress that
    // answers false leaves the database as it was (rows, day summaries,
    // indexes) and raises TCancelled. A change of much of the history keeps
    // the day summaries current itself; one of a few marks the days it
    // touched for THistoryDays::Refresh (see THistoryRowChange).
    TAssignment Assign(const std::vector<qint64>& keys, qint64 personId,
                       const TProgress& progress = {});
    // The same for the chosen results, which must have been chosen on this
    // store's connection.
    TAssignment Assign(const THistoryChosen& chosen, qint64 personId,
                       const TProgress& progress = {});
    // Takes an assignment back: each result that still belongs where it
    // was put returns to its person before (to nobody when that person was
    // deleted since). Returns how many results changed.
    int Undo(const TAssignment& assignment, const TProgress& progress = {});

    // The note of one result; empty clears it. Refuses more than NoteLimit.
    void SetNote(qint64 key, const QString& note);
    // The meal relation of these results; returns how many changed.
    int SetMeal(const std::vector<qint64>& keys, TMealRelation meal,
                const TProgress& progress = {});
    int SetMeal(const THistoryChosen& chosen, TMealRelation meal, const TProgress& progress = {});

private:
    void CheckPerson(const TPatient& person) const;
    TSqlConnection& Conn;
};
