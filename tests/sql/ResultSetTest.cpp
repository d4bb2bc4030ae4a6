/*
 * A result set runs a parameterised query, holds the rows in memory, and collects appended rows
 * until UpdateBatch writes them in one transaction. The tests look at both sides: what the set
 * shows through RecordCount and FieldAt, and what the engine has stored, read with separate
 * statements on the same connection. They also cover calculated fields, sorting, change signals,
 * conversion errors and closing. Errors are compared by their full text in many places, so
 * rewording a message breaks tests here.
 */
#include "ResultSet.h"
#include "Exception.h"
#include "SqlConnection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QByteArray Key = QByteArrayLiteral("result-set-key");

class ResultSetTest : public testing::Test {
protected:
    void SetUp() override {
        Conn.Create(Dir.path() + QStringLiteral("/rs.dat"), Key);
        // The table is built for the cases below. The CHECK lets a test make one chosen row fail
        // by giving it 5000. SQLite does not enforce the size in TEXT(5), so longer texts can be
        // stored. The default on fNote shows whether an unset field was left out of the insert.
        // AUTOINCREMENT makes new keys go on from the highest one used so far.
        Conn.Execute(QStringLiteral(
            "CREATE TABLE Log (fID INTEGER PRIMARY KEY AUTOINCREMENT, fPatientID INTEGER, "
            "fDate DATETIME, fValue DOUBLE CHECK (fValue IS NULL OR fValue <> 5000), "
            "fText TEXT(5), fNote TEXT(10) DEFAULT 'dflt')"));
    }

    // Stores rows directly, past the result set. The argument is pasted in as written, so it must
    // be one or more complete value lists in the column order given here.
    void Insert(const QString& values) {
        Conn.Execute(
            QStringLiteral("INSERT INTO Log (fID, fPatientID, fDate, fValue, fText) VALUES ") +
            values);
    }

    // Rows of patient -1000 within the date range, or all of them when the
    // range switch is "0".
    void SetUpQuery(TResultSet& q, const QString& useRange = QStringLiteral("0")) {
        q.SetConnection(&Conn);
        q.SetSQL({QStringLiteral("Select * from Log Where "), QStringLiteral("(fPatientID = :P)"),
                  QStringLiteral("AND ((fDate >= :S AND fDate <= :E) OR (:U = 0))")});
        // The parameters are added in the order in which they appear in the SQL. The dates are day
        // counts: 2.0 is 1900-01-01 and 73051.0 is 2100-01-01.
        q.AddParameter(QStringLiteral("P"), TFieldType::Integer, -1000);
        q.AddParameter(QStringLiteral("S"), TFieldType::DateTime, 2.0);
        q.AddParameter(QStringLiteral("E"), TFieldType::DateTime, 73051.0);
        // The switch is declared as text while the SQL compares it with the number 0. SQLite does
        // not treat '0' and 0 as equal without a conversion, and the tests that pass "0" depend on
        // the set making the two match.
        q.AddParameter(QStringLiteral("U"), TFieldType::Text, useRange);
    }

    // Asks the engine rather than the set, so rows still pending are not counted. As it uses the
    // same connection, it would see rows of a transaction left open.
    qint64 CountInDatabase() {
        TSqlStatement s = Conn.Prepare(QStringLiteral("SELECT count(*) FROM Log"));
        s.Step();
        return s.ColumnInteger(0);
    }

    // Leaves one posted row that is pending, not stored. fID stays unset because the engine
    // assigns it, and fNote stays unset so that its default applies. 41401.5 is noon on
    // 2013-05-07.
    static void AppendRow(TResultSet& q, double value, const QString& text) {
        q.Append();
        q.FieldByName(QStringLiteral("fPatientID")).SetAsInteger(-1000);
        q.FieldByName(QStringLiteral("fValue")).SetAsFloat(value);
        q.FieldByName(QStringLiteral("fText")).SetAsString(text);
        q.FieldByName(QStringLiteral("fDate")).SetAsDateTime(41401.5);
        q.Post();
    }

    // Returns the message of what was thrown, or an empty text if nothing was. A test that expects
    // success or failure can thus check for emptiness alone.
    static QString ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // Declared before the connection so that it is destroyed after it: the database is closed
    // before its folder is deleted.
    QTemporaryDir Dir;
    TSqlConnection Conn;
};

TEST_F(ResultSetTest, SelectsByPositionalParameters) {
    Insert(QStringLiteral("(1, -1000, '2013-05-07 10:00:00.000', 1, 'a'), "
                          "(2, -1000, '2200-01-01 00:00:00.000', 2, 'b'), "
                          "(3, 0, '2013-05-07 10:00:00.000', 3, 'c'), "
                          "(4, -1000, '1950-06-01 00:00:00.000', 4, 'd')"));
    // Row 3 belongs to another patient and never matches. With the switch at "0" rows 1, 2 and 4
    // remain; with "1" the date range also drops row 2, which lies in 2200.
    const struct {
        const char* UseRange;
        int Rows;
    } cases[] = {{"0", 3}, {"1", 2}};
    for (const auto& c : cases) {
        TResultSet q(QStringLiteral("q"));
        SetUpQuery(q, QString::fromLatin1(c.UseRange));
        q.Open();
        EXPECT_EQ(q.RecordCount(), c.Rows) << c.UseRange;
        // The name is in capitals on purpose: field lookup ignores case.
        for (int r = 0; r < q.RecordCount(); ++r)
            EXPECT_EQ(q.FieldAt(r, QStringLiteral("FPATIENTID")).AsInteger(), -1000);
    }
}

TEST_F(ResultSetTest, AStoredFieldMissingFromTheResultFailsTheOpen) {
    TResultSet q(QStringLiteral("qryX"));
    SetUpQuery(q);
    // The last flag marks a calculated field. fGone is declared as stored, yet the table has no
    // such column, so opening has to fail and leave the set inactive.
    q.SetFieldDefs({{QStringLiteral("fID"), TFieldType::Integer, true, false},
                    {QStringLiteral("fGone"), TFieldType::Float, false, false}});
    EXPECT_EQ(ErrorOf([&] { q.Open(); }), QStringLiteral("qryX: Field 'fGone' not found"));
    EXPECT_FALSE(q.Active());
}

TEST_F(ResultSetTest, PostedRowsStayPendingUntilOneBatchWritesThem) {
    // The stored key 7 fixes the keys to come: the two appended rows must get 8 and 9.
    Insert(QStringLiteral("(7, -1000, '2013-05-07 10:00:00.000', 1, 'a')"));
    TResultSet q(QStringLiteral("q"));
    SetUpQuery(q);
    q.Open();
    AppendRow(q, 5.2, QStringLiteral("Cholesterol: 5.2 mmol/L"));
    // A cancelled row must leave no trace, neither in the record count nor among the pending rows.
    q.Append();
    q.FieldByName(QStringLiteral("fText")).SetAsString(QStringLiteral("dropped"));
    q.Cancel();
    AppendRow(q, 6.1, QStringLiteral("second"));

    // One row read plus two posted ones make three in the set, while the database still holds one.
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.PendingCount(), 2);
    EXPECT_EQ(CountInDatabase(), 1);

    q.UpdateBatch();
    EXPECT_EQ(q.PendingCount(), 0);
    EXPECT_EQ(CountInDatabase(), 3);
    // Keys come back from the engine, in the order the rows were stored.
    EXPECT_EQ(q.FieldAt(1, QStringLiteral("fID")).AsInteger(), 8);
    EXPECT_EQ(q.FieldAt(2, QStringLiteral("fID")).AsInteger(), 9);

    TSqlStatement s =
        Conn.Prepare(QStringLiteral("SELECT fText, fDate, fValue, fNote FROM Log WHERE fID = 8"));
    ASSERT_TRUE(s.Step());
    // A text longer than its declared size is kept whole.
    EXPECT_EQ(s.ColumnText(0), QStringLiteral("Cholesterol: 5.2 mmol/L"));
    EXPECT_EQ(s.ColumnText(1), QStringLiteral("2013-05-07 12:00:00.000"));
    EXPECT_DOUBLE_EQ(s.ColumnFloat(2), 5.2);
    // A field the row never set is left to the table's default.
    EXPECT_EQ(s.ColumnText(3), QStringLiteral("dflt"));
}

TEST_F(ResultSetTest, AFailedBatchWritesNothingAndKeepsItsRows) {
    TResultSet q(QStringLiteral("q"));
    SetUpQuery(q);
    q.Open();
    AppendRow(q, 1, QStringLiteral("ok"));
    // The row that breaks the CHECK stands between two good ones, so neither writing up to the
    // error nor skipping the bad row would pass.
    AppendRow(q, 5000, QStringLiteral("too big"));
    AppendRow(q, 2, QStringLiteral("ok"));
    EXPECT_TRUE(ErrorOf([&] { q.UpdateBatch(); }).contains(QStringLiteral("constraint failed")));
    EXPECT_EQ(CountInDatabase(), 0);
    // The rows stay pending so that the caller can try again, and the transaction must be over, or
    // later statements would run inside it.
    EXPECT_EQ(q.PendingCount(), 3);
    EXPECT_FALSE(Conn.InTransaction());
}

TEST_F(ResultSetTest, BatchStepsRunInTheBatchTransactionAndAStepThatFailsUndoesIt) {
    Insert(QStringLiteral("(7, -1000, '2013-05-07 10:00:00.000', 1, 'old')"));
    TResultSet q(QStringLiteral("q"));
    SetUpQuery(q);
    q.Open();
    AppendRow(q, 1, QStringLiteral("new"));
    std::vector<qint64> seen;
    // The first step takes no argument. The second receives the keys of the rows just inserted, so
    // it runs after them but before the commit, and by throwing it can still undo the whole batch.
    const TResultSet::TBatchSteps failing{
        [&] { Conn.Execute(QStringLiteral("DELETE FROM Log WHERE fText = 'old'")); },
        [&](const std::vector<qint64>& keys) {
            seen = keys;
            throw Exception(QStringLiteral("step failed"));
        }};
    EXPECT_EQ(ErrorOf([&] { q.UpdateBatch(failing); }), QStringLiteral("step failed"));
    // Key 7 is taken, so the new row was given 8 before the failure undid it.
    EXPECT_EQ(seen, std::vector<qint64>{8});
    EXPECT_EQ(CountInDatabase(), 1); // the old row is back, the new one not written
    EXPECT_EQ(q.PendingCount(), 1);

    // The second try uses the row that was kept. Either step may be null. One row deleted and one
    // written leave the count at 1.
    q.UpdateBatch(
        {[&] { Conn.Execute(QStringLiteral("DELETE FROM Log WHERE fText = 'old'")); }, nullptr});
    EXPECT_EQ(CountInDatabase(), 1);
    EXPECT_EQ(q.PendingCount(), 0);
}

TEST_F(ResultSetTest, CalculatedFieldsComeFromTheHandler) {
    Insert(QStringLiteral("(1, -1000, NULL, 1, 'a'), (2, -1000, NULL, 2, 'b')"));
    TResultSet q(QStringLiteral("q"));
    SetUpQuery(q);
    // Only the calculated field is defined, yet fText can still be read: the definitions add to
    // the query's columns and do not replace them.
    q.SetFieldDefs({{QStringLiteral("fShown"), TFieldType::Text, false, true}});
    // While the handler runs, FieldByName refers to the row being calculated, and the calculated
    // field can be written.
    q.SetOnCalcFields([](TResultSet& ds) {
        ds.FieldByName(QStringLiteral("fShown"))
            .SetAsString(ds.FieldByName(QStringLiteral("fText")).AsString() + u'!');
    });
    q.Open();
    EXPECT_EQ(q.FieldAt(0, QStringLiteral("fShown")).AsString(), QStringLiteral("a!"));
    EXPECT_EQ(q.FieldAt(1, QStringLiteral("fShown")).AsString(), QStringLiteral("b!"));
    EXPECT_TRUE(q.FieldAt(0, QStringLiteral("fShown")).IsCalculated());

    q.Append();
    q.FieldByName(QStringLiteral("fText")).SetAsString(QStringLiteral("new"));
    // The calculated value follows the edit at once, before the row is posted.
    EXPECT_EQ(q.FieldByName(QStringLiteral("fShown")).AsString(), QStringLiteral("new!"));
    q.Post();
    EXPECT_EQ(q.FieldAt(2, QStringLiteral("fShown")).AsString(), QStringLiteral("new!"));
    // Outside the handler a calculated field is not writable.
    q.Append();
    EXPECT_FALSE(ErrorOf([&] {
                     q.FieldByName(QStringLiteral("fShown")).SetAsString(QStringLiteral("x"));
                 }).isEmpty());
    q.Cancel();
}

TEST_F(ResultSetTest, SortsByTheKeyWithUnwrittenRowsLast) {
    Insert(QStringLiteral(
        "(5, -1000, NULL, 5, 'e'), (2, -1000, NULL, 2, 'b'), (9, -1000, NULL, 9, 'i')"));
    TResultSet q(QStringLiteral("q"));
    SetUpQuery(q);
    // Replaces the SQL set by the helper, while the parameters it added stay in use. The query's
    // own order, by falling fValue, is what the set has to return to later.
    q.SetSQL({QStringLiteral("Select * from Log Where (fPatientID = :P) AND ((fDate >= :S AND "
                             "fDate <= :E) OR (:U = 0)) ORDER BY fValue DESC")});
    q.Open();
    // Lists the keys in the order shown, with -1 for a row that has no key because it is not yet
    // written.
    auto keys = [&] {
        QList<qint64> k;
        for (int r = 0; r < q.RecordCount(); ++r)
            k << (q.FieldAt(r, QStringLiteral("fID")).IsNull()
                      ? -1
                      : q.FieldAt(r, QStringLiteral("fID")).AsInteger());
        return k;
    };
    EXPECT_EQ(keys(), (QList<qint64>{9, 5, 2}));
    q.SetSort(QStringLiteral("FID"));
    EXPECT_EQ(keys(), (QList<qint64>{2, 5, 9}));
    AppendRow(q, 1, QStringLiteral("x"));
    AppendRow(q, 1, QStringLiteral("y"));
    // Unwritten rows have no key to sort by, so they stand at the end in the order they were
    // appended.
    EXPECT_EQ(keys(), (QList<qint64>{2, 5, 9, -1, -1}));
    EXPECT_EQ(q.FieldAt(4, QStringLiteral("fText")).AsString(), QStringLiteral("y"));
    q.UpdateBatch();
    // Once written, the rows have the keys 10 and 11, following the highest stored key 9.
    EXPECT_EQ(keys(), (QList<qint64>{2, 5, 9, 10, 11}));
    q.SetSort(QStringLiteral("fid DESC"));
    EXPECT_EQ(keys(), (QList<qint64>{11, 10, 9, 5, 2}));
    q.SetSort(QString());
    // Without a sort the query's order returns. The rows added since were not part of that query
    // and follow at the end.
    EXPECT_EQ(keys(), (QList<qint64>{9, 5, 2, 10, 11}));
    EXPECT_FALSE(ErrorOf([&] { q.SetSort(QStringLiteral("fNothing")); }).isEmpty());
}

TEST_F(ResultSetTest, ASuspendedViewHearsOneChangeWhenResumed) {
    TResultSet q(QStringLiteral("q"));
    SetUpQuery(q);
    q.Open();
    int changes = 0;
    QObject::connect(&q, &TResultSet::Changed, [&changes] { ++changes; });
    q.DisableControls();
    // Calls to DisableControls are counted, so one EnableControls is not enough to lift two of
    // them.
    q.DisableControls();
    AppendRow(q, 1, QStringLiteral("a"));
    AppendRow(q, 2, QStringLiteral("b"));
    q.UpdateBatch();
    q.EnableControls();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(q.ControlsDisabled());
    q.EnableControls();
    // Two posts and a batch were held back and arrive as a single signal.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(q.ControlsDisabled());
    AppendRow(q, 3, QStringLiteral("c"));
    // With signals on again, the whole append, from Append to Post, raises just one.
    EXPECT_EQ(changes, 2);
}

TEST_F(ResultSetTest, RequeryShowsWhatAStatementChanged) {
    Insert(QStringLiteral("(1, -1000, NULL, 1, 'a'), (2, -1000, NULL, 2, 'b')"));
    TResultSet q(QStringLiteral("q"));
    SetUpQuery(q);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    TResultSet update(QStringLiteral("qryUpdate"));
    update.SetConnection(&Conn);
    update.SetSQL({QStringLiteral("Delete From log")});
    // ExecSQL returns the number of rows the statement changed. The open set works on its own
    // copy, so it shows both rows until it is queried again.
    EXPECT_EQ(update.ExecSQL(), 2);
    EXPECT_EQ(q.RecordCount(), 2);
    q.Requery();
    EXPECT_EQ(q.RecordCount(), 0);
    EXPECT_TRUE(q.IsEmpty());
}

TEST_F(ResultSetTest, AValueThatDoesNotFitItsFieldRaisesOnlyWhenRead) {
    // SQLite keeps a text that does not look like a number even in a numeric column, so such
    // values can really be in the file. Opening must succeed, and the text must remain readable as
    // it is.
    Conn.Execute(QStringLiteral(
        "INSERT INTO Log (fPatientID, fValue, fDate) VALUES (-1000, 'abc', 'soon')"));
    TResultSet q(QStringLiteral("q"));
    SetUpQuery(q);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldAt(0, QStringLiteral("fValue")).AsString(), QStringLiteral("abc"));
    EXPECT_EQ(ErrorOf([&] { q.FieldAt(0, QStringLiteral("fValue")).AsFloat(); }),
              QStringLiteral("'abc' is not a valid floating point value"));
    EXPECT_EQ(ErrorOf([&] { q.FieldAt(0, QStringLiteral("fDate")).AsDateTime(); }),
              QStringLiteral("'soon' is not a valid date and time"));
    EXPECT_TRUE(q.FieldAt(0, QStringLiteral("fText")).IsNull());
    EXPECT_EQ(q.FieldAt(0, QStringLiteral("fText")).AsString(), QString());

    q.Append();
    // Writing is stricter than reading: a value that does not fit is refused as it is set, not at
    // Post.
    EXPECT_EQ(
        ErrorOf([&] { q.FieldByName(QStringLiteral("fValue")).SetAsString(QStringLiteral("x")); }),
        QStringLiteral("'x' is not a valid floating point value"));
    // The key field is protected even though this test gives no field definitions.
    EXPECT_EQ(ErrorOf([&] { q.FieldByName(QStringLiteral("fID")).SetAsInteger(3); }),
              QStringLiteral("q: Field 'fID' cannot be modified"));
    q.Cancel();
    EXPECT_EQ(ErrorOf([&] { q.FieldByName(QStringLiteral("fNothing")); }),
              QStringLiteral("q: Field 'fNothing' not found"));
}

TEST_F(ResultSetTest, AReadOnlySetRefusesNewRows) {
    TResultSet q(QStringLiteral("qryHis"));
    SetUpQuery(q);
    q.SetReadOnly(true);
    q.Open();
    EXPECT_EQ(ErrorOf([&] { q.Append(); }),
              QStringLiteral("qryHis: Cannot modify a read-only dataset"));
}

TEST_F(ResultSetTest, ClosingTheConnectionClosesItsSets) {
    TResultSet q(QStringLiteral("q"));
    SetUpQuery(q);
    q.Open();
    // The unwritten row neither prevents the close nor survives it.
    AppendRow(q, 1, QStringLiteral("a"));
    Conn.Close();
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.RecordCount(), 0);
}

} // namespace
