/*
 * Exercises the person store and the history store on one database: persons own meters by serial
 * number, and a download gives each new result to the owner of its meter or to nobody. Tests save
 * the persons, feed made-up records through Download, whose batch step fills the shared Tally, and
 * read the owners back through Owners, KeysOf and CountOf. On that base they assign results and
 * take that back, delete persons, try saves that must be refused, and set notes and meal
 * relations.
 */
#include "PersonStore.h"
#include "CaseName.h"
#include "DataModule.h"
#include "HistoryStore.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// `count` results of meter `sn`, on days from `first` of May 2013 on.
TFakeRecordQueue MeterResults(const QByteArray& sn, int first, int count) {
    TFakeRecordQueue queue;
    for (int i = first; i < first + count; ++i) {
        // Day i is 1 May plus i - 1 days: first 2 and count 3 give 2, 3 and 4 May, and numbers
        // past 31 run on into June.
        const QDate day = QDate(2013, 5, 1).addDays(i - 1);
        // One record a day, built from the date alone apart from the serial number, so overlapping
        // ranges for a meter repeat the same results. Tests use this to download a result twice.
        TImportRecord r = TypicalRecord(day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1());
        r.SNLine = "SN: " + sn;
        queue.Push(r);
    }
    return queue;
}

// Sets no Id, so Save takes it as a new person. An edit starts from a person read back from the
// store instead.
TPatient Named(const QString& name, QStringList meters = {},
               std::optional<QDate> birth = std::nullopt) {
    TPatient p;
    p.Name = name;
    p.Meters = std::move(meters);
    p.BirthDate = birth;
    return p;
}

class PersonStoreTest : public testing::Test {
protected:
    // The step writes its counts into the fixture's own Tally, which is how Download can return
    // them. Tally is declared after Dm but already exists when the constructor's body runs.
    PersonStoreTest() { Dm.AfterBatchWritten = HistoryBatchStep(Tally); }

    THistoryTally Download(TFakeRecordQueue queue) {
        // Reset first, so that the counts are those of this download alone.
        Tally = {};
        StoreAsDownload(Dm, std::move(queue));
        return Tally;
    }
    // Each result's person by serial number and day, in the history's order.
    std::vector<std::pair<QString, qint64>> Owners() {
        std::vector<std::pair<QString, qint64>> owners;
        for (const THistoryRecord& r : THistoryStore(Dm.adoConn).Records({}, true))
            owners.emplace_back(r.SerialNumber, r.PersonId);
        return owners;
    }
    // Row keys in the order the history lists them; the tests pick rows by position from this
    // list.
    std::vector<qint64> KeysOf(const QString& sn) {
        std::vector<qint64> keys;
        for (const THistoryRecord& r : THistoryStore(Dm.adoConn).Records({}, true))
            if (r.SerialNumber == sn)
                keys.push_back(r.Key);
        return keys;
    }
    // Also takes NotAssignedPatientID, and then counts the results that belong to nobody.
    qint64 CountOf(qint64 person) { return TPersonStore(Dm.adoConn).ResultCount(person); }

    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
    THistoryTally Tally;
    // Built from Dm's connection, so it has to stay declared below Dm.
    TPersonStore Store{Dm.adoConn};
};

TEST_F(PersonStoreTest, EachMetersResultsGoToItsOwnerAndAnUnknownMetersToNobody) {
    // Saved in lower case with blanks around it, this number still has to match the A1234 of the
    // download below, where no result may end up unassigned.
    const qint64 anna = Store.Save(Named(QStringLiteral("Anna"), {QStringLiteral(" a1234 ")}));
    const qint64 ben = Store.Save(Named(QStringLiteral("Ben"), {QStringLiteral("B5678")}));
    const qint64 carl = Store.Save(Named(QStringLiteral("Carl")));
    EXPECT_NE(anna, ben);

    EXPECT_EQ(Download(MeterResults("A1234", 1, 3)).NotAssigned, 0);
    const THistoryTally other = Download(MeterResults("C9", 1, 2));
    EXPECT_EQ(other.New, 2);
    EXPECT_EQ(other.NotAssigned, 2);
    EXPECT_EQ(Download(MeterResults("B5678", 1, 2)).NotAssigned, 0);
    // A result seen again keeps its person and is not counted again.
    const THistoryTally again = Download(MeterResults("C9", 1, 3));
    // Days 1 and 2 were stored by the download before, so day 3 alone is new. That makes three
    // results without a person in the count below.
    EXPECT_EQ(again.New, 1);
    EXPECT_EQ(again.NotAssigned, 1);

    EXPECT_EQ(CountOf(anna), 3);
    EXPECT_EQ(CountOf(ben), 2);
    EXPECT_EQ(CountOf(NotAssignedPatientID), 3);
    for (const THistoryRecord& r : THistoryStore(Dm.adoConn).Records({}, false))
        EXPECT_EQ(r.Person, r.PersonId == anna  ? QStringLiteral("Anna")
                            : r.PersonId == ben ? QStringLiteral("Ben")
                                                : QString());
    // The list keeps the first platform's patient number for every row.
    TSqlStatement list = Dm.adoConn.Prepare(
        QStringLiteral("SELECT count(*) FROM Result_Log WHERE fPatientID <> -1000"));
    ASSERT_TRUE(list.Step());
    EXPECT_EQ(list.ColumnInteger(0), 0);
    // One Step was taken and the statement still stands on its row, so it is ended here before the
    // store is used again on the same connection.
    list.Finalize();
    // The transfer is noted on the owners of the meters only, and no
    // download makes a person.
    EXPECT_TRUE(Store.Person(ben)->LastTransferDate.has_value());
    // The note carries the name TELVO, not Ben's serial number B5678.
    EXPECT_EQ(Store.Person(ben)->LastTransferMeter, QStringLiteral("TELVO"));
    EXPECT_FALSE(Store.Person(carl)->LastTransferDate.has_value());
    EXPECT_EQ(Store.Persons().size(), 3u);
}

// Person is tried against the two the test saves first: Anna Weiß, born 1970-01-02 with meter
// A1234, and Ben, with neither birth date nor meter.
struct TRefusedCase {
    const char* Name;
    TPatient Person;
};

// Adds a parameter to the fixture for this suite alone, so the plain tests of PersonStoreTest stay
// ordinary TEST_F tests.
class RefusedPersonTest : public PersonStoreTest,
                          public testing::WithParamInterface<TRefusedCase> {};

TEST_P(RefusedPersonTest, IsRefusedWithAClearTextAndNothingWritten) {
    Store.Save(Named(QStringLiteral("Anna Weiß"), {QStringLiteral("A1234")}, QDate(1970, 1, 2)));
    Store.Save(Named(QStringLiteral("Ben"), {}, std::nullopt));
    const std::vector<TPatient> before = Store.Persons();
    try {
        Store.Save(GetParam().Person);
        // FAIL leaves the test at once, so the comparison below runs only after a refusal.
        FAIL() << "saved";
    } catch (const EPersonRefused& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    // Names and meters are compared too, not just the number of persons, so a save that stopped
    // halfway would show, for instance one that moved a meter before it was refused.
    const std::vector<TPatient> after = Store.Persons();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].Name, before[i].Name);
        EXPECT_EQ(after[i].Meters, before[i].Meters);
    }
}

// Case and outer blanks do not make a name different, so "anna weiß " with the same birth date is
// Anna again. Two missing birth dates count as the same, which refuses a second Ben. Carl is
// refused for a1234 although B1 is free: one taken meter is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPersonTest,
    testing::Values(TRefusedCase{"EmptyName", Named(QString())},
                    TRefusedCase{"BlankName", Named(QStringLiteral("  \t "))},
                    TRefusedCase{"SameNameAndBirth",
                                 Named(QStringLiteral("anna weiß "), {}, QDate(1970, 1, 2))},
                    TRefusedCase{"SameNameNoBirthEither", Named(QStringLiteral("Ben"))},
                    TRefusedCase{"MeterOfAnother",
                                 Named(QStringLiteral("Carl"),
                                       {QStringLiteral("B1"), QStringLiteral("a1234")})}),
    TCaseName());

TEST_F(PersonStoreTest, KeepsLongAndMixedNamesAndTellsSameNamesApartByBirthDate) {
    // Long enough to show a cut anywhere on the way to the database and back.
    const QString longName = QString(10000, u'x');
    const QString mixed = QStringLiteral("מרים כהן 🙂 Ω");
    const qint64 a = Store.Save(Named(longName));
    const qint64 b = Store.Save(Named(mixed, {}, QDate(1980, 5, 5)));
    // The same name one year apart is accepted; a refusal needs both name and birth date to agree.
    const qint64 c = Store.Save(Named(mixed, {}, QDate(1981, 5, 5)));
    EXPECT_EQ(Store.Person(a)->Name, longName);
    EXPECT_EQ(Store.Person(b)->Name, mixed);
    EXPECT_EQ(Store.Person(c)->BirthDate, QDate(1981, 5, 5));
    // Editing keeps the Id and takes the new details and meters.
    TPatient edited = *Store.Person(b);
    edited.TargetHigh = 5.5;
    // X1 and x1 are one meter, kept in its first spelling, and the blank entry is dropped, so a
    // list of three is read back as one.
    edited.Meters = {QStringLiteral("X1"), QStringLiteral("x1"), QStringLiteral(" ")};
    EXPECT_EQ(Store.Save(edited), b);
    EXPECT_EQ(Store.Person(b)->TargetHigh, 5.5);
    EXPECT_EQ(Store.Person(b)->Meters, QStringList{QStringLiteral("X1")});
    EXPECT_EQ(Store.Persons().size(), 3u);
}

// What the grid and the CSV show as a result's person: namesakes by the
// label the lists give them, everyone else by the name alone.
TEST_F(PersonStoreTest, ResultsNameNamesakesByTheirLabel) {
    // Anna and anna are namesakes despite the capital. Both can be saved because one has a birth
    // date and the other has none.
    Store.Save(Named(QStringLiteral("Anna"), {QStringLiteral("A1")}, QDate(1970, 1, 2)));
    Store.Save(Named(QStringLiteral("anna"), {QStringLiteral("A2")}));
    Store.Save(Named(QStringLiteral("Ben"), {QStringLiteral("B1")}));
    Download(MeterResults("A1", 1, 1));
    Download(MeterResults("A2", 2, 1));
    Download(MeterResults("B1", 3, 1));
    const std::map<QString, QString> expected{{QStringLiteral("A1"), "Anna (born 1970-01-02)"},
                                              {QStringLiteral("A2"), "anna (no birth date)"},
                                              {QStringLiteral("B1"), "Ben"}};
    const THistoryStore history(Dm.adoConn);
    std::map<QString, QString> listed;
    // Each meter has one result here, so the serial number can serve as the key without one row
    // hiding another.
    for (const THistoryRecord& r : history.Records({}, true))
        listed[r.SerialNumber] = r.Person;
    EXPECT_EQ(listed, expected);
    // The second way to read the history hands out UTF-8 bytes instead of records, and has to give
    // the same names.
    std::map<QString, QString> stored;
    history.ForEachStored({}, [&](const THistoryStoredRow& r) {
        stored[QString::fromUtf8(r.SerialNumber)] = QString::fromUtf8(r.Person);
        return true;
    });
    EXPECT_EQ(stored, expected);
}

TEST_F(PersonStoreTest, DeletingAPersonKeepsTheirResultsNotAssignedAndFreesTheirMeters) {
    const qint64 anna = Store.Save(Named(QStringLiteral("Anna"), {QStringLiteral("A1")}));
    Download(MeterResults("A1", 1, 4));
    EXPECT_EQ(Store.ResultCount(anna), 4);
    Store.Delete(anna);
    EXPECT_TRUE(Store.Persons().empty());
    EXPECT_EQ(CountOf(NotAssignedPatientID), 4);
    // The meter is free for someone else, and its next results stay nobody's
    // until then.
    EXPECT_EQ(Download(MeterResults("A1", 5, 1)).NotAssigned, 1);
    // Were A1 still Anna's, this Save would throw EPersonRefused and so fail the test.
    Store.Save(Named(QStringLiteral("Ben"), {QStringLiteral("A1")}));
}

TEST_F(PersonStoreTest, AssignmentIsTakenBackToEachResultsPersonBefore) {
    const qint64 anna = Store.Save(Named(QStringLiteral("Anna"), {QStringLiteral("A1")}));
    const qint64 ben = Store.Save(Named(QStringLiteral("Ben"), {QStringLiteral("B1")}));
    const qint64 carl = Store.Save(Named(QStringLiteral("Carl")));
    Download(MeterResults("A1", 1, 2));
    Download(MeterResults("B1", 1, 2));
    Download(MeterResults("C1", 1, 2));
    const auto before = Owners();

    std::vector<qint64> keys = KeysOf(QStringLiteral("A1"));
    for (qint64 k : KeysOf(QStringLiteral("C1")))
        keys.push_back(k);
    const std::vector<qint64> benKeys = KeysOf(QStringLiteral("B1"));
    keys.push_back(benKeys[0]);
    keys.push_back(benKeys[0]); // named twice, changed once
    TAssignment done = Store.Assign(keys, ben);
    // The six entries are two rows of A1, two of C1 and one B1 row twice. That B1 row is Ben's
    // already and is not noted as changed, which leaves 4; with his own 2 Ben has 6.
    EXPECT_EQ(done.Before.size(), 4u);
    EXPECT_EQ(CountOf(ben), 6);
    EXPECT_EQ(Store.Undo(done), 4);
    EXPECT_EQ(Owners(), before);

    // Results moved on since, or whose person is gone, are handled.
    done = Store.Assign(keys, carl);
    // Five rows went to Carl. One C1 row now moves on to Anna, so Undo must leave it there, and
    // deleting Ben takes away the person to whom the B1 row would return.
    Store.Assign({KeysOf(QStringLiteral("C1"))[0]}, anna);
    Store.Delete(ben);
    EXPECT_EQ(Store.Undo(done), 4);
    // Undo moves 4 of the 5: two A1 rows to Anna, the other C1 row and the B1 row to nobody. Anna
    // has 2 + 1 = 3, and nobody has those two and Ben's other B1 row.
    EXPECT_EQ(CountOf(anna), 3);
    EXPECT_EQ(CountOf(carl), 0);
    EXPECT_EQ(CountOf(NotAssignedPatientID), 3);

    // Rows gone from the history are skipped; a removed one is still moved.
    done = Store.Assign(KeysOf(QStringLiteral("A1")), carl);
    THistoryStore(Dm.adoConn).SetRemoved({KeysOf(QStringLiteral("A1"))[0]}, true);
    Dm.adoConn.Execute(
        QStringLiteral("DELETE FROM Result_Log_His WHERE rowid = %1").arg(done.Before[1].first));
    // Of the two A1 rows, the one marked as removed is taken back and the deleted one is passed
    // over. Anna then has that row and the C1 row from above.
    EXPECT_EQ(Store.Undo(done), 1);
    EXPECT_EQ(CountOf(anna), 2);

    // No person has this Id, so the call must refuse it. An empty list of keys, by contrast, is no
    // error and yields an empty assignment.
    EXPECT_THROW(Store.Assign(keys, 424242), EPersonRefused);
    EXPECT_TRUE(Store.Assign({}, anna).Empty());
}

TEST_F(PersonStoreTest, NoteUpToItsLimitAndMealRelationAreKeptPerResult) {
    Download(MeterResults("A1", 1, 3));
    const std::vector<qint64> keys = KeysOf(QStringLiteral("A1"));
    // 200 characters, of which emoji and right-to-left text.
    const QString note = QStringLiteral("🙂") + QString(198, u'a') + QStringLiteral("ש");
    // The emoji takes two UTF-16 units, so the QString's own size is 201 while the note counts as
    // 200 characters: 1 + 198 + 1.
    ASSERT_EQ(NoteLength(note), 200);
    Store.SetNote(keys[0], note);
    try {
        Store.SetNote(keys[1], note + u'b');
        FAIL() << "201 characters stored";
    } catch (const EPersonRefused& e) {
        // The text has to tell the user the actual length, here 200 + 1.
        EXPECT_TRUE(e.message().contains(QStringLiteral("201"))) << e.message().toStdString();
    }
    // SetMeal returns how many results changed, so the same call again gives 0, and moving one of
    // them to another value gives 1.
    EXPECT_EQ(Store.SetMeal({keys[0], keys[1]}, TMealRelation::Fasting), 2);
    EXPECT_EQ(Store.SetMeal({keys[0], keys[1]}, TMealRelation::Fasting), 0);
    EXPECT_EQ(Store.SetMeal({keys[1]}, TMealRelation::NotFasting), 1);

    std::map<qint64, THistoryRecord> read;
    for (const THistoryRecord& r : THistoryStore(Dm.adoConn).Records({}, false))
        read[r.Key] = r;
    EXPECT_EQ(read[keys[0]].Note, note);
    EXPECT_EQ(read[keys[0]].Meal, TMealRelation::Fasting);
    // The refused note of 201 characters must not be stored in part.
    EXPECT_EQ(read[keys[1]].Note, QString());
    EXPECT_EQ(read[keys[1]].Meal, TMealRelation::NotFasting);
    EXPECT_EQ(read[keys[2]].Meal, TMealRelation::Unknown);

    // A note of blanks clears the earlier one instead of being kept as two spaces.
    Store.SetNote(keys[0], QStringLiteral("  "));
    EXPECT_EQ(THistoryStore(Dm.adoConn).Records({}, false).front().Note, QString());
    EXPECT_THROW(Store.SetNote(999999, QStringLiteral("x")), EPersonRefused);
}

} // namespace
