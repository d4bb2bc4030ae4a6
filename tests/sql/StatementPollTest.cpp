// Long statements stopped from beside them.
#include "StatementPoll.h"
#include "Progress.h"
#include "SqlConnection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

const QByteArray Key = QByteArrayLiteral("poll-key-1");
// Long enough for many looks of any poll below.
constexpr int LongInsertRows = 200000;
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
    qint64 Rows() {
        TSqlStatement s = Connection.Prepare(QStringLiteral("SELECT COUNT(*) FROM T"));
        return s.Step() ? s.ColumnInteger(0) : -1;
    }
    QTemporaryDir Dir;
    TSqlConnection Connection;
};

TEST_F(StatementPollTest, AStopInterruptsTheStatementAndRollsItsTransactionBack) {
    Connection.Execute(QStringLiteral("INSERT INTO T VALUES (-1)"));
    int looks = 0;
    TStatementPoll poll(
        Connection, [&] { return ++looks < 5; }, 1000);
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

TEST_F(StatementPollTest, AnErrorThatIsNoStopPassesUnchanged) {
    TStatementPoll poll(
        Connection, [] { return true; }, 1000);
    try {
        poll.Run([&] { Connection.Execute(QStringLiteral("SELECT * FROM Missing")); });
        ADD_FAILURE() << "no error";
    } catch (const TCancelled&) {
        ADD_FAILURE() << "taken for a cancel";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Missing"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(poll.Stopped());
}

TEST_F(StatementPollTest, WhatTheQuestionRaisesComesOutOnceTheStatementHasEnded) {
    TStatementPoll poll(
        Connection, []() -> bool { throw std::runtime_error("asked badly"); }, 1000);
    EXPECT_THROW(poll.Run([&] { Connection.Execute(LongInsert); }), std::runtime_error);
    EXPECT_EQ(Rows(), 0);
}

TEST_F(StatementPollTest, AnInnerPollStandsInForTheOuterUntilItEnds) {
    int outer = 0;
    int inner = 0;
    TStatementPoll outerPoll(
        Connection, [&] { return ++outer < 1000000; }, 1000);
    {
        TStatementPoll innerPoll(
            Connection, [&] { return ++inner < 1000000; }, 1000);
        Connection.Execute(LongInsert);
        EXPECT_GT(inner, 0);
        EXPECT_EQ(outer, 0);
        // No question, no poll: the inner one stays in charge.
        TStatementPoll inert(Connection, {}, 1);
        Connection.Execute(LongInsert);
        EXPECT_EQ(outer, 0);
    }
    const int innerLooks = inner;
    Connection.Execute(LongInsert);
    EXPECT_GT(outer, 0);
    EXPECT_EQ(inner, innerLooks);
    outerPoll.End();
    const int outerLooks = outer;
    Connection.Execute(LongInsert);
    EXPECT_EQ(outer, outerLooks);
}

} // namespace
