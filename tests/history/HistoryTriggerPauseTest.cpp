/*
 * Checks that a history trigger taken down by a pause is back in the schema, text unchanged, once
 * the pause's scope has ended. The parameterized test lets a step inside the pause throw, ends the
 * surrounding transaction in one of three ways, and then writes rows to see the trigger fire
 * again. A second test takes the plain route through Resume and a commit.
 */
#include "HistoryTriggerPause.h"
#include "DataModule.h"
#include "DatabaseSchema.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// How the work between the pause and Resume ends: a step fails and the
// exception leaves the pause's scope, with the caller's transaction then
// rolled back, committed all the same (the caller went on without the
// failed step), or with no transaction around it at all.
enum class TAround { RolledBack, Committed, NoTransaction };

struct TPauseCase {
    const char* Name;
    TAround Around;
    // A pointer, so filling the table of cases takes just the name's address and does not read a
    // QString that may be initialised later, if another source file defines it.
    const QString* Trigger;
};

class HistoryTriggerPauseTest : public testing::TestWithParam<TPauseCase> {
protected:
    // SQLite keeps the CREATE TRIGGER text, so comparing it shows more than that a trigger of that
    // name exists. Empty means there is none.
    QString TriggerSql(const QString& name) {
        TSqlStatement s = Dm.adoConn.Prepare(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?"));
        s.BindText(0, name);
        return s.Step() ? s.ColumnText(0) : QString();
    }
    // -1 stands for no row, which no count can equal.
    qint64 Number(const QString& sql) {
        TSqlStatement s = Dm.adoConn.Prepare(sql);
        return s.Step() ? s.ColumnInteger(0) : -1;
    }

    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
};

TEST_P(HistoryTriggerPauseTest, AFailedStepLeavesTheTriggerInPlace) {
    const TPauseCase& c = GetParam();
    TSqlConnection& conn = Dm.adoConn;
    conn.Execute(QStringLiteral("INSERT INTO Result_Log_His (rowid, fID, fDate, fTELVO_s) VALUES "
                                "(1, 1, '2024-03-01 08:00:00.000', 'Cholesterol: 5.2 mmol/L')"));
    const QString before = TriggerSql(*c.Trigger);
    // Without this, two empty texts would pass the comparison at the end.
    ASSERT_FALSE(before.isEmpty());

    if (c.Around != TAround::NoTransaction)
        conn.BeginTransaction();
    // The table lacks no_such_column, so the UPDATE throws and Resume is not reached: putting the
    // trigger back is left to the unwinding of the pause.
    EXPECT_THROW(
        {
            THistoryTriggerPause pause(conn, *c.Trigger);
            EXPECT_TRUE(TriggerSql(*c.Trigger).isEmpty());
            pause.MarkStale(QStringLiteral("rowid = 1"));
            conn.Execute(QStringLiteral("UPDATE Result_Log_His SET no_such_column = 1"));
            pause.Resume();
        },
        std::exception);
    if (c.Around == TAround::RolledBack)
        conn.Rollback();
    else if (c.Around == TAround::Committed)
        conn.Commit();

    EXPECT_FALSE(conn.InTransaction());
    EXPECT_EQ(TriggerSql(*c.Trigger), before);
    // And it runs again: a new row and a changed one note their days.
    conn.Execute(QStringLiteral("DELETE FROM %1").arg(HistoryStaleDayTable));
    conn.Execute(QStringLiteral("INSERT INTO Result_Log_His (rowid, fID, fDate, fTELVO_s) VALUES "
                                "(2, 2, '2024-04-02 08:00:00.000', 'Cholesterol: 6.1 mmol/L')"));
    conn.Execute(QStringLiteral("UPDATE Result_Log_His SET fPatientID = 7 WHERE rowid = 1"));
    // Each case looks for the day that its own trigger notes: 2 April from the inserted row, 1
    // March from the changed row 1.
    const QString noted = *c.Trigger == HistoryDayInsertTrigger ? QStringLiteral("2024-04-02")
                                                                : QStringLiteral("2024-03-01");
    EXPECT_EQ(Number(QStringLiteral("SELECT count(*) FROM %1 WHERE fDay = '%2'")
                         .arg(HistoryStaleDayTable, noted)),
              1);
}

// Resume puts the trigger back once; the end of the scope then leaves it.
TEST_F(HistoryTriggerPauseTest, ResumedTriggerIsLeftAsItIs) {
    // GetParam must not be called here: a TEST_F has no parameter, though the fixture could take
    // one.
    TSqlConnection& conn = Dm.adoConn;
    const QString before = TriggerSql(HistoryDayUpdateTrigger);
    conn.BeginTransaction();
    {
        THistoryTriggerPause pause(conn, HistoryDayUpdateTrigger);
        pause.Resume();
    }
    conn.Commit();
    EXPECT_EQ(TriggerSql(HistoryDayUpdateTrigger), before);
}

const TPauseCase PauseCases[] = {
    {"InsertRolledBack", TAround::RolledBack, &HistoryDayInsertTrigger},
    {"InsertCommitted", TAround::Committed, &HistoryDayInsertTrigger},
    {"InsertNoTransaction", TAround::NoTransaction, &HistoryDayInsertTrigger},
    {"UpdateRolledBack", TAround::RolledBack, &HistoryDayUpdateTrigger},
    {"UpdateCommitted", TAround::Committed, &HistoryDayUpdateTrigger},
    {"UpdateNoTransaction", TAround::NoTransaction, &HistoryDayUpdateTrigger},
};

INSTANTIATE_TEST_SUITE_P(Ends, HistoryTriggerPauseTest, testing::ValuesIn(PauseCases),
                         [](const testing::TestParamInfo<TPauseCase>& info) {
                             // GoogleTest needs these names unique and made of letters, digits and
                             // underscores.
                             return std::string(info.param.Name);
                         });

} // namespace
