// Long statements stopped from beside them, and the copy of a database
// that reports how far it is and can be cancelled at any moment.
#include "StatementPoll.h"
#include "Progress.h"
#include "SqlConnection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

const QByteArray Key = QByteArrayLiteral("poll-key-1");
// Long enough for many looks of any poll below.
constexpr int LongInsertRows = 200000;
// One statement that counts from 1 to the limit and inserts each number, so the engine is busy
// long enough to be interrupted in the middle.
const QString LongInsert =
    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                   "%1) INSERT INTO T SELECT i FROM n")
        .arg(LongInsertRows);

class StatementPollTest : public testing::Test {
protected:
    void SetUp() override {
        Connection.Create(Dir.filePath(QStringLiteral("poll.dat")), Key);
        Connection.Execute(QStringLiteral("CREATE TABLE T (x INTEGER)"));
    }
    // A count yields one row, so -1 means the query itself gave none; it matches no expected
    // number.
    qint64 Rows() {
        TSqlStatement s = Connection.Prepare(QStringLiteral("SELECT COUNT(*) FROM T"));
        return s.Step() ? s.ColumnInteger(0) : -1;
    }
    // Declared before the connection and so destroyed after it: the database is closed before its
    // folder is removed.
    QTemporaryDir Dir;
    TSqlConnection Connection;
};

TEST_F(StatementPollTest, AStopInterruptsTheStatementAndRollsItsTransactionBack) {
    // Committed before the poll begins, so this row has to survive the rollback. The row -2 and
    // the part of the long insert already done must not.
    Connection.Execute(QStringLiteral("INSERT INTO T VALUES (-1)"));
    int looks = 0;
    // True means go on. The first four looks allow it and the fifth refuses; the exact count of 5
    // afterwards shows that the question is not put again after a refusal.
    const auto fiveLooks = [&] { return ++looks < 5; };
    TStatementPoll poll(Connection, fiveLooks, 1000);
    EXPECT_THROW(poll.Run([&] {
        Connection.BeginTransaction();
        Connection.Execute(QStringLiteral("INSERT INTO T VALUES (-2)"));
        Connection.Execute(LongInsert);
    }),
                 TCancelled);
    EXPECT_EQ(looks, 5);
    EXPECT_TRUE(poll.Stopped());
    EXPECT_FALSE(Connection.InTransaction());
    // Ended by Run: statements run whole again.
    EXPECT_EQ(Rows(), 1);
    Connection.Execute(LongInsert);
    EXPECT_EQ(Rows(), LongInsertRows + 1);
}

TEST_F(StatementPollTest, WorkThatPassesOverAnInterruptedStatementIsStoppedAllTheSame) {
    const auto stop = [] { return false; };
    TStatementPoll poll(Connection, stop, 1000);
    bool ended = false;
    EXPECT_THROW(poll.Run([&] {
        // The work swallows the interruption and returns normally, so the exception expected here
        // has to come from Run itself, which must remember that a stop was asked for.
        try {
            Connection.Execute(LongInsert);
        } catch (const std::exception&) {
            // As a probe that takes any error for "no".
        }
        ended = true;
    }),
                 TCancelled);
    EXPECT_TRUE(ended);
    // There was no explicit transaction; SQLite undoes the partial work of an interrupted insert
    // by itself.
    EXPECT_EQ(Rows(), 0);
}

TEST_F(StatementPollTest, AnErrorThatIsNoStopPassesUnchanged) {
    const auto goOn = [] { return true; };
    TStatementPoll poll(Connection, goOn, 1000);
    try {
        poll.Run([&] { Connection.Execute(QStringLiteral("SELECT * FROM Missing")); });
        ADD_FAILURE() << "no error";
    } catch (const TCancelled&) {
        ADD_FAILURE() << "taken for a cancel";
    } catch (const std::exception& e) {
        // The engine's own message has to come through, and it names the missing table.
        EXPECT_NE(std::string(e.what()).find("Missing"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(poll.Stopped());
}

TEST_F(StatementPollTest, WhatTheQuestionRaisesComesOutOnceTheStatementHasEnded) {
    // The question is asked while the engine is running, and a C++ exception must not unwind
    // through its C code. It has to be kept until the statement has ended and raised then.
    const auto raise = []() -> bool { throw std::runtime_error("asked badly"); };
    TStatementPoll poll(Connection, raise, 1000);
    EXPECT_THROW(poll.Run([&] { Connection.Execute(LongInsert); }), std::runtime_error);
    EXPECT_EQ(Rows(), 0);
}

TEST_F(StatementPollTest, AnInnerPollStandsInForTheOuterUntilItEnds) {
    int outer = 0;
    int inner = 0;
    // The limit is far above the number of looks expected here, so neither question stops a
    // statement; the counters just show which poll was asked.
    const auto outerLook = [&] { return ++outer < 1000000; };
    TStatementPoll outerPoll(Connection, outerLook, 1000);
    {
        const auto innerLook = [&] { return ++inner < 1000000; };
        TStatementPoll innerPoll(Connection, innerLook, 1000);
        // Run is not used here: a poll watches the connection's statements from its construction
        // on.
        Connection.Execute(LongInsert);
        EXPECT_GT(inner, 0);
        EXPECT_EQ(outer, 0);
        // No question, no poll: the inner one stays in charge.
        TStatementPoll inert(Connection, {}, 1);
        Connection.Execute(LongInsert);
        EXPECT_EQ(outer, 0);
    }
    // Taken after the inner polls have ended. The outer one has to be back in charge for the next
    // statement, and this number must not move again.
    const int innerLooks = inner;
    Connection.Execute(LongInsert);
    EXPECT_GT(outer, 0);
    EXPECT_EQ(inner, innerLooks);
    // Ends the poll ahead of its destructor; the last statement then runs with no question asked.
    outerPoll.End();
    const int outerLooks = outer;
    Connection.Execute(LongInsert);
    EXPECT_EQ(outer, outerLooks);
}

// --- The copy of a database ---------------------------------------------------

struct TCall {
    // Bytes of the copy so far, out of Total, the size of the source in bytes.
    qint64 Done;
    qint64 Total;
};

class ExportProgressTest : public testing::Test {
protected:
    // More than the copy's cache holds, so its file grows while the
    // engine's statement runs, in rows about a history row's size.
    void SetUp() override {
        TSqlConnection c;
        c.Create(SourcePath(), Key);
        c.Execute(QStringLiteral("CREATE TABLE B (x BLOB)"));
        c.Execute(QStringLiteral("CREATE INDEX BX ON B (substr(x, 1, 8))"));
        // 150000 rows of 300 random bytes make about 45 MB before the index and page overhead.
        c.Execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                 "WHERE i < 150000) INSERT INTO B SELECT randomblob(300) FROM n"));
        c.Close();
        Source.OpenBeside(SourcePath(), Key);
        // Page count times page size is the total that the export has to report and return.
        TSqlStatement size = Source.Prepare(QStringLiteral(
            "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()"));
        ASSERT_TRUE(size.Step());
        SourceBytes = size.ColumnInteger(0);
    }
    QString SourcePath() const { return Dir.filePath(QStringLiteral("source.dat")); }
    QString TargetPath() const { return Dir.filePath(QStringLiteral("target.dat")); }
    QByteArray SourceFile() const {
        QFile file(SourcePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden entries are listed too, so a leftover journal or temporary file shows up as well as
    // the target.
    QStringList Files() const {
        return QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Runs a whole export that is never refused and keeps its reports in order. The tests use the
    // list both as a result and as a map of the moments at which to cancel.
    std::vector<TCall> ExportRecorded() {
        std::vector<TCall> calls;
        const qint64 total =
            Source.ExportInto(TargetPath(), Key, CurrentCipherFormat, [&](qint64 done, qint64 all) {
                calls.push_back({done, all});
                return true;
            });
        EXPECT_EQ(total, SourceBytes);
        return calls;
    }
    QTemporaryDir Dir;
    TSqlConnection Source;
    qint64 SourceBytes = 0;
};

TEST_F(ExportProgressTest, CountsTheCopysBytesUpToTheSourcesSize) {
    const std::vector<TCall> calls = ExportRecorded();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().Done, 0);
    EXPECT_EQ(calls.back().Done, SourceBytes);
    int growing = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].Total, SourceBytes) << i;
        if (i > 0) {
            // Equal values in a row are allowed, but the count must not go back.
            EXPECT_GE(calls[i].Done, calls[i - 1].Done) << i;
        }
        if (calls[i].Done > 0 && calls[i].Done < SourceBytes)
            ++growing;
    }
    // Told while the engine's one statement writes, not only around it.
    EXPECT_GT(growing, 10);
    TSqlConnection copy;
    copy.OpenBeside(TargetPath(), Key);
    TSqlStatement rows = copy.Prepare(QStringLiteral("SELECT COUNT(*) FROM B"));
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.ColumnInteger(0), 150000);
}

TEST_F(ExportProgressTest, ACancelAtAnyMomentLeavesNoFileAndTheConnectionAsItWas) {
    // The complete run tells how many reports there are and where the growth begins. Its target is
    // then removed so that the cancelled runs start without one.
    const std::vector<TCall> calls = ExportRecorded();
    ASSERT_TRUE(QFile::remove(TargetPath()));
    size_t growing = 0;
    // Finds the first report strictly between nothing and the whole. The index counts from 0 and
    // the moments from 1, hence growing + 1 below.
    while (growing < calls.size() &&
           (calls[growing].Done == 0 || calls[growing].Done >= SourceBytes))
        ++growing;
    ASSERT_LT(growing, calls.size());
    const QByteArray source = SourceFile();
    const QStringList files = Files();
    struct TMoment {
        const char* Name;
        size_t Call; // counted from 1
    };
    const TMoment moments[] = {
        {"once the total is known", 1},
        {"while the copy grows", growing + 1},
        {"half-way", calls.size() / 2},
        {"once the copy is whole", calls.size()},
    };
    for (const TMoment& moment : moments) {
        SCOPED_TRACE(moment.Name);
        size_t call = 0;
        // With Call = 3 the first two reports are answered true and the third false, so the
        // refusal comes at exactly the chosen report. Even at the last one, with the copy whole,
        // the file has to go.
        EXPECT_THROW(Source.ExportInto(TargetPath(), Key, CurrentCipherFormat,
                                       [&](qint64, qint64) { return ++call < moment.Call; }),
                     TCancelled);
        EXPECT_EQ(call, moment.Call);
        // Neither the target nor a journal may remain, and the source has to be the same byte for
        // byte.
        EXPECT_EQ(Files(), files);
        EXPECT_EQ(SourceFile(), source);
        EXPECT_FALSE(Source.InTransaction());
        // One entry means the main database alone: the target was detached, which the next export
        // on this connection needs.
        TSqlStatement attached =
            Source.Prepare(QStringLiteral("SELECT COUNT(*) FROM pragma_database_list"));
        ASSERT_TRUE(attached.Step());
        EXPECT_EQ(attached.ColumnInteger(0), 1);
    }
    // The connection copies whole again.
    EXPECT_EQ(ExportRecorded().back().Done, SourceBytes);
}

} // namespace
