/*
 * Opens databases of earlier schema versions through TDM, whose construction runs the upgrade, and
 * then checks what became of the rows, persons, meters and indexes. The fixtures put a stored
 * database file in a fresh folder, a test may alter it with Modify, and only then is TDM made.
 * Where the file itself has to be seen, a plain TSqlConnection opens it, because that does not
 * upgrade it. The cases cover an unversioned file, versions 1 and 2, a newer version, a failing
 * step and a newly made database.
 */
#include "DataModule.h"
#include "DatabaseSchema.h"
#include "HistoryDays.h"
#include "HistoryStore.h"
#include "PersonStore.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QFile>
#include <QMap>
#include <gtest/gtest.h>
#include <map>
#include <tuple>

namespace {

// A database made before the schema had a version.
class HistoryUpgradeTest : public testing::Test {
protected:
    // QFile::copy refuses to overwrite, so whatever lies at the path is removed first. The copy
    // can take over read-only permissions from the stored file, and the upgrade has to write,
    // hence the explicit owner rights.
    HistoryUpgradeTest() : Folder(false) {
        QFile::remove(Folder.DatabasePath());
        EXPECT_TRUE(QFile::copy(QStringLiteral(TELVO_HISTORY_TEST_DATA "/schema0.dat"),
                                Folder.DatabasePath()));
        QFile::setPermissions(Folder.DatabasePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    // Gives the first column of the first row. Without a row the result is -1, which can't be
    // mistaken for a count of zero or for schema version 0.
    static qint64 Number(TSqlConnection& c, const QString& sql) {
        TSqlStatement s = c.Prepare(sql);
        return s.Step() ? s.ColumnInteger(0) : -1;
    }
    TStoreFolder Folder;
};

// An upgraded history has every day to read anew before the page's figures
// read the days; then the days give every row.
TEST_F(HistoryUpgradeTest, EveryDayOfAnOlderHistoryIsReadBeforeTheFiguresAre) {
    // The dialog service has to exist before TDM, as opening the database in TDM's constructor may
    // already report an error through it.
    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.adoConn.Connected());
    // The days are counted with the same SQL expression the history uses, over the whole table and
    // without a condition on fRemoved.
    const qint64 days =
        Number(dm.adoConn, QStringLiteral("SELECT count(DISTINCT %1) FROM Result_Log_His")
                               .arg(HistoryDayOf(QStringLiteral("fDate"))));
    // With one day or none the comparisons below would prove little, so the stored file must hold
    // several.
    EXPECT_GT(days, 1);
    EXPECT_EQ(Number(dm.adoConn, QStringLiteral("SELECT count(*) FROM History_Day_Stale")), days);
    ASSERT_TRUE(THistoryDays(dm.adoConn).Refresh());
    EXPECT_EQ(Number(dm.adoConn, QStringLiteral("SELECT count(*) FROM History_Day")), days);
    qint64 facts = 0;
    // The visitor returns true each time so that the walk goes on to the end. The count must equal
    // the whole table, which shows that no row was lost when the days were read.
    THistoryDays(dm.adoConn).ForEach({{}, true}, [&](const THistoryFacts&) {
        ++facts;
        return true;
    });
    EXPECT_EQ(facts, Number(dm.adoConn, QStringLiteral("SELECT count(*) FROM Result_Log_His")));
}

// The five kept rows, 7 to 11, shrink to three and the list's three join them, giving six. The
// refused insert at the end has an empty serial and a NULL time. SQLite treats NULLs in a unique
// index as distinct, so the index can refuse such a repeat only if it compares NULL as a value.
TEST_F(HistoryUpgradeTest, KeepsEveryRowMergesRepeatedResultsAndAddsTheHistory) {
    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.adoConn.Connected());
    EXPECT_EQ(Number(dm.adoConn, QStringLiteral("PRAGMA user_version")), CurrentSchemaVersion);
    EXPECT_EQ(Number(dm.adoConn, QStringLiteral("SELECT count(*) FROM Result_Log")), 3);
    // 7 and 8 are one result downloaded twice, 9 and 10 one result stored
    // once with NULL and once with empty serial and time: the one
    // downloaded first stays. The list's three results, stored before the
    // history existed, join it numbered past its highest fID (11, though
    // its row numbers end at 5), each with its own download moment.
    std::vector<qint64> ids;
    TSqlStatement s = dm.adoConn.Prepare(QStringLiteral(
        "SELECT fID, rowid, fDateTime, fDate, fTELVO_s FROM Result_Log_His WHERE fRemoved = 0 "
        "ORDER BY fID"));
    while (s.Step()) {
        ids.push_back(s.ColumnInteger(0));
        // Only the rows carried over from the list have numbers above 11. Their fID and rowid must
        // agree, while the older rows keep rowids that differ from their fID.
        if (s.ColumnInteger(0) > 11) {
            EXPECT_EQ(s.ColumnInteger(1), s.ColumnInteger(0));
            EXPECT_EQ(s.ColumnText(2), QStringLiteral("2024-01-10 09:00:00.000"));
        }
    }
    s.Finalize();
    EXPECT_EQ(ids, (std::vector<qint64>{7, 9, 11, 12, 13, 14}));
    // Matches each list row with its history row by result date, text and download moment. A wrong
    // download moment on a carried row would lower the count below 3.
    EXPECT_EQ(Number(dm.adoConn,
                     QStringLiteral("SELECT count(*) FROM Result_Log r JOIN Result_Log_His h ON "
                                    "h.fDate = r.fDate AND h.fTELVO_s = r.fTELVO_s AND "
                                    "h.fDateTime = r.fDateTime")),
              3);

    THistoryStore store(dm.adoConn);
    const TPatient patient = store.ReadPatient();
    EXPECT_EQ(patient.Name, QStringLiteral("Zoë Ångström"));
    EXPECT_EQ(patient.TargetLow, 3.0);
    EXPECT_EQ(patient.TargetHigh, 5.0);
    EXPECT_EQ(patient.TargetUnit, QStringLiteral("mmol/L"));

    // The index now holds: the same result again is refused, a new one taken.
    EXPECT_ANY_THROW(dm.adoConn.Execute(QStringLiteral(
        "INSERT INTO Result_Log_His (fID, fDate, fMeterType, fSN, fTELVO_s, fControl_s, "
        "fTime_String) VALUES (20, '2023-05-02 07:00:00.000', 'TELVO', '', "
        "'Cholesterol: 5.0 mmol/L', '', NULL)")));
}

// The steps must work as a whole or not at all. After the failure the version is still 0, all five
// rows are there, repeats included, and no index is left behind, so a later start meets the same
// file again.
TEST_F(HistoryUpgradeTest, AFailingStepLeavesTheFileAsItWasAndTheConnectionFailsAtStepZero) {
    // A column in the way makes the upgrade's first step fail.
    Folder.Modify({QStringLiteral("ALTER TABLE Result_Log_His ADD COLUMN fRemoved TEXT")});
    {
        // The inner block destroys TDM before the file is opened again below. Pending() at 0 shows
        // that the expected error was really reported, not just allowed.
        TScriptedDialogService dialogs;
        dialogs.ExpectText(QStringLiteral("Error"),
                           QStringLiteral("Can't Connect To the Database\r\nDataFile : ") +
                               Folder.DatabasePath() +
                               QStringLiteral("\r\nduplicate column name: fRemoved\r\nStep : 0"));
        TDM dm;
        EXPECT_FALSE(dm.qryCheckDataEntry.Active());
        EXPECT_EQ(dialogs.Pending(), 0);
    }
    // Opened directly, since another TDM would try the upgrade again and blur what the first one
    // left.
    TSqlConnection c;
    c.Open(Folder.DatabasePath(), QByteArrayLiteral("7315RQXbzyK"));
    EXPECT_EQ(Number(c, QStringLiteral("PRAGMA user_version")), 0);
    EXPECT_EQ(Number(c, QStringLiteral("SELECT count(*) FROM Result_Log_His")), 5);
    EXPECT_EQ(Number(c, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index'")),
              0);
}

// The file still has the oldest layout and only claims version 99. Had any step run, the repeated
// results would be merged and the count would no longer be 5.
TEST_F(HistoryUpgradeTest, ANewerDatabaseOpensUntouched) {
    Folder.Modify({QStringLiteral("PRAGMA user_version = 99")});
    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.qryCheckDataEntry.Active());
    EXPECT_EQ(Number(dm.adoConn, QStringLiteral("PRAGMA user_version")), 99);
    EXPECT_EQ(Number(dm.adoConn, QStringLiteral("SELECT count(*) FROM Result_Log_His")), 5);
}

// Each kept result's person, note and meal relation, by its fID.
std::map<qint64, std::tuple<qint64, QString, bool>> Persons(TSqlConnection& c) {
    std::map<qint64, std::tuple<qint64, QString, bool>> rows;
    // The last column is 1 where fFasting is NULL, so true in the tuple means that no meal
    // relation is recorded. A NULL note is read as empty text. Removed rows are read too, as there
    // is no condition on fRemoved.
    TSqlStatement s = c.Prepare(QStringLiteral(
        "SELECT fID, fPatientID, IFNULL(fComments, ''), fFasting IS NULL FROM Result_Log_His"));
    while (s.Step())
        rows[s.ColumnInteger(0)] = {s.ColumnInteger(1), s.ColumnText(2), s.ColumnInteger(3) != 0};
    return rows;
}

TEST_F(HistoryUpgradeTest, KeptResultsAndTheirMetersBecomeTheFirstPersons) {
    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.adoConn.Connected());
    using TRow = std::tuple<qint64, QString, bool>;
    // The three kept, and the list's three carried over before.
    std::map<qint64, TRow> expected;
    // Since Persons() also reads removed rows, the absence of 8 and 10 shows that merged repeats
    // are deleted, not just marked as removed.
    for (qint64 id : {7, 9, 11, 12, 13, 14})
        expected[id] = TRow{1, QString(), true};
    EXPECT_EQ(Persons(dm.adoConn), expected);
    const std::vector<TPatient> persons = TPersonStore(dm.adoConn).Persons();
    ASSERT_EQ(persons.size(), 1u);
    EXPECT_EQ(persons[0].Id, 1);
    EXPECT_EQ(persons[0].Name, QStringLiteral("Zoë Ångström"));
    // Result 9 has no serial number, and it must not add an empty meter to the person.
    EXPECT_EQ(persons[0].Meters, QStringList{QStringLiteral("A1001")});
}

// The upgrade must not make up a person to own the results. They get NotAssignedPatientID, and the
// list of persons stays empty.
TEST_F(HistoryUpgradeTest, WithoutAPersonKeptResultsAreNobodys) {
    Folder.Modify({QStringLiteral("DELETE FROM Patient_info")});
    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.adoConn.Connected());
    for (const auto& [row, values] : Persons(dm.adoConn))
        EXPECT_EQ(std::get<0>(values), NotAssignedPatientID) << row;
    EXPECT_TRUE(TPersonStore(dm.adoConn).Persons().empty());
}

// A database the program left at the version before persons.
class PreviousVersionUpgradeTest : public HistoryUpgradeTest {
protected:
    // The base constructor has already put the unversioned file in place. It has to be removed
    // first, because QFile::copy would otherwise fail and the tests would run on the wrong
    // version.
    PreviousVersionUpgradeTest() {
        QFile::remove(Folder.DatabasePath());
        EXPECT_TRUE(QFile::copy(QStringLiteral(TELVO_HISTORY_TEST_DATA "/schema2.dat"),
                                Folder.DatabasePath()));
        QFile::setPermissions(Folder.DatabasePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
};

TEST_F(PreviousVersionUpgradeTest, LosesNothingAndGivesEveryResultToTheFirstPerson) {
    // Every column of every row before, to compare after.
    // Every column the table had before, of every row, to compare after;
    // the person's column aside.
    QMap<QString, QStringList> columns;
    // Turns each row into one text of name=value fields joined by |. The order by rowid makes a
    // lost, added or renumbered row show up as a difference in the list.
    auto dump = [&columns](TSqlConnection& c, const QString& table) {
        // The column names are read only on a table's first dump, which happens before the
        // upgrade. The second dump reuses them, so columns the upgrade adds don't disturb the
        // comparison. The person's column is left out because the upgrade is meant to change it.
        if (!columns.contains(table)) {
            TSqlStatement info = c.Prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table));
            while (info.Step())
                if (info.ColumnText(1) != QLatin1String("fPatientID"))
                    columns[table] << info.ColumnText(1);
        }
        QStringList rows;
        TSqlStatement s = c.Prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                        .arg(columns[table].join(u','), table));
        while (s.Step()) {
            QStringList fields;
            for (int i = 0; i < s.ColumnCount(); ++i)
                fields << s.ColumnName(i) + u'=' + s.ColumnText(i);
            rows << fields.join(u'|');
        }
        return rows;
    };
    QMap<QString, QStringList> before;
    const QStringList tables{QStringLiteral("Result_Log"), QStringLiteral("Result_Log_His"),
                             QStringLiteral("Patient_info"), QStringLiteral("System_Info")};
    {
        // This connection lives only inside the block, so it is closed before TDM opens the same
        // file for the upgrade.
        TSqlConnection c;
        c.Open(Folder.DatabasePath(), QByteArrayLiteral("7315RQXbzyK"));
        for (const QString& table : tables)
            before[table] = dump(c, table);
    }
    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.adoConn.Connected());
    EXPECT_EQ(Number(dm.adoConn, QStringLiteral("PRAGMA user_version")), CurrentSchemaVersion);
    for (const QString& table : tables)
        EXPECT_EQ(dump(dm.adoConn, table), before[table]) << table.toStdString();
    for (const auto& [row, values] : Persons(dm.adoConn)) {
        EXPECT_EQ(std::get<0>(values), 1) << row;
        EXPECT_TRUE(std::get<2>(values)) << row;
    }
    const std::vector<TPatient> persons = TPersonStore(dm.adoConn).Persons();
    // Both persons were in the file before. The results and both meters still go to the first one
    // alone, and the second, Ben Okafor, gets no meter.
    ASSERT_EQ(persons.size(), 2u);
    EXPECT_EQ(persons[1].Name, QStringLiteral("Ben Okafor"));
    EXPECT_EQ(persons[1].BirthDate, QDate(1950, 3, 4));
    EXPECT_TRUE(persons[1].Meters.isEmpty());
    EXPECT_EQ(persons[0].Meters, (QStringList{QStringLiteral("A1001"), QStringLiteral("B2002")}));
}

// A database of the first history version whose list holds results the
// history lacks: one never copied, one the history holds, one the user
// removed from the history.
TEST(HistoryCarryOverTest, AVersionOneDatabaseGetsTheListsMissingResultsAndNothingElse) {
    TStoreFolder folder;
    QFile::remove(folder.DatabasePath());
    // Makes the tables as version 1 had them, so the rows below are stored before any later step
    // has run.
    CreateResultDatabase(folder.DatabasePath(), QStringLiteral("7315RQXbzyK"), 1);
    // The three value texts below follow this order of columns: the download moment comes first
    // and the date of the result second.
    const QString columns =
        QStringLiteral("fDateTime, fDate, fMeterType, fSN, fTime_String, fTELVO_s, fControl_s");
    const QString missing = QStringLiteral(
        "'2022-02-02 10:00:00.000', '2022-01-03 08:00:00.000', 'TELVO', 'S1', '08:00', 'C 3', ''");
    const QString held = QStringLiteral(
        "'2022-02-01 10:00:00.000', '2022-01-01 08:00:00.000', 'TELVO', 'S1', '08:00', 'C 1', ''");
    const QString removed = QStringLiteral(
        "'2022-02-01 10:00:00.000', '2022-01-02 08:00:00.000', 'TELVO', 'S1', '08:00', 'C 2', ''");
    // The history gets one present and one removed result, numbered 40 and 41. The list then gets
    // the present, the missing and the removed one, in this order, so the missing one is the
    // list's second row.
    folder.Modify({
        QStringLiteral(
            "INSERT INTO Result_Log_His (rowid, fID, %1, fRemoved) VALUES (40, 40, %2, 0)")
            .arg(columns, held),
        QStringLiteral(
            "INSERT INTO Result_Log_His (rowid, fID, %1, fRemoved) VALUES (41, 41, %2, 1)")
            .arg(columns, removed),
        QStringLiteral("INSERT INTO Result_Log (fPatientID, %1) VALUES (-1000, %2)")
            .arg(columns, held),
        QStringLiteral("INSERT INTO Result_Log (fPatientID, %1) VALUES (-1000, %2)")
            .arg(columns, missing),
        QStringLiteral("INSERT INTO Result_Log (fPatientID, %1) VALUES (-1000, %2)")
            .arg(columns, removed),
    });
    // The first opening upgrades the file. The second must find nothing to do: a carry-over that
    // ran again or ignored fRemoved would show up as extra rows below.
    for (int open = 0; open < 2; ++open) {
        TScriptedDialogService dialogs;
        TDM dm;
        ASSERT_TRUE(dm.qryCheckDataEntry.Active());
        EXPECT_EQ(dialogs.Pending(), 0);
    }
    TSqlConnection c;
    c.Open(folder.DatabasePath(), QByteArrayLiteral("7315RQXbzyK"));
    // Read without a condition on fRemoved, so the removed result must still be there with its
    // mark and must not come back as a new row. The carried one is expected at 43, which is the
    // highest number 41 plus its place 2 in the list, so 42 stays unused.
    TSqlStatement s = c.Prepare(QStringLiteral(
        "SELECT rowid, fID, fTELVO_s, fDateTime, fPatientID, fRemoved FROM Result_Log_His "
        "ORDER BY rowid"));
    QStringList rows;
    while (s.Step())
        rows << QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(s.ColumnInteger(0))
                    .arg(s.ColumnInteger(1))
                    .arg(s.ColumnText(2), s.ColumnText(3))
                    .arg(s.ColumnInteger(4))
                    .arg(s.ColumnInteger(5));
    s.Finalize();
    // With no person, every result is nobody's.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("40 40 C 1 2022-02-01 10:00:00.000 -1000 0"),
                                 QStringLiteral("41 41 C 2 2022-02-01 10:00:00.000 -1000 1"),
                                 QStringLiteral("43 43 C 3 2022-02-02 10:00:00.000 -1000 0")}));
    TSqlStatement version = c.Prepare(QStringLiteral("PRAGMA user_version"));
    ASSERT_TRUE(version.Step());
    EXPECT_EQ(version.ColumnInteger(0), CurrentSchemaVersion);
}

TEST(NewDatabaseTest, IsMadeAtTheCurrentVersion) {
    TStoreFolder folder;
    TSqlConnection c;
    c.Open(folder.DatabasePath(), QByteArrayLiteral("7315RQXbzyK"));
    TSqlStatement s = c.Prepare(QStringLiteral("PRAGMA user_version"));
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.ColumnInteger(0), CurrentSchemaVersion);
    s.Finalize();
    // The version number alone would not show that the schema matches it, so the index that
    // refuses repeated results is looked up as well.
    TSqlStatement index =
        c.Prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '%1'")
                      .arg(HistoryResultIndex));
    ASSERT_TRUE(index.Step());
    EXPECT_EQ(index.ColumnInteger(0), 1);
}

} // namespace
