/*
 * Tests the runner that carries out a job on a worker thread while the caller waits in Run with
 * its event loop turning. The work reports through its context, the view is told of start,
 * progress and end, and Run hands back an outcome instead of letting an exception through. Several
 * tests set a timer before calling Run, so that its callback reaches the runner in the middle of a
 * job. The rest cover refusals, calls put off until the runner is idle, the job's own database
 * connection and the progress text.
 */
#include "JobRunner.h"

#include "Exception.h"
#include "SqlConnection.h"
#include "SqlError.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Records what the runner shows, and presses Cancel when told to.
struct TRecordingView : TJobProgressView {
    // Must be set before the job starts if CancelWhenShown is on; otherwise it is not used.
    TJobRunner* Runner = nullptr;
    bool CancelWhenShown = false;
    int Started = 0;
    int Ended = 0;
    std::vector<TJobStatus> Shown;
    void JobStarted(const TJobStatus&) override { ++Started; }
    void ShowProgress(const TJobStatus& status) override {
        Shown.push_back(status);
        if (CancelWhenShown)
            Runner->Cancel();
    }
    void JobEnded() override { ++Ended; }
};

TJob Job(std::function<void(TJobContext&)> work, QString title = QStringLiteral("Working")) {
    TJob job;
    job.Title = std::move(title);
    job.Work = std::move(work);
    return job;
}

// Work that counts to `total` slowly, until it is asked to stop.
void SlowCount(TJobContext& context, qint64 total, std::chrono::milliseconds step) {
    for (qint64 done = 1; done <= total; ++done) {
        std::this_thread::sleep_for(step);
        // The loop has no check of its own for a cancel: Advance is where the work is stopped, by
        // an exception that leaves the loop.
        Advance(context.Progress(), done, total);
    }
}

TEST(JobRunner, RunsTheWorkOnAWorkerWhileTheCallersLoopTurns) {
    TRecordingView view;
    TJobRunner runner(&view);
    // Runner and view refer to each other. The runner takes the view when it is built, so the view
    // gets its pointer afterwards.
    view.Runner = &runner;
    int ticks = 0;
    QTimer ticker;
    // The timer belongs to this thread and fires only while its event loop runs, so the ticks show
    // that Run did not block it. About 80 are possible; asking for more than 20 leaves room for a
    // slow machine.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // Written by the worker and read after Run, which returns only once the work has ended. The
    // other locals captured by reference in these tests rely on the same order.
    Qt::HANDLE workerThread = nullptr;
    const TJobOutcome outcome = runner.Run(Job([&](TJobContext& context) {
        workerThread = QThread::currentThreadId();
        SlowCount(context, 40, 20ms);
    }));
    EXPECT_EQ(outcome.Status, TJobOutcome::Done);
    EXPECT_NE(workerThread, QThread::currentThreadId());
    // 800 ms of work with a timer every 10 ms: the loop ran beside it.
    EXPECT_GT(ticks, 20);
    EXPECT_EQ(view.Started, 1);
    EXPECT_EQ(view.Ended, 1);
    // Stops here when nothing was shown, since front() on an empty vector is undefined.
    ASSERT_FALSE(view.Shown.empty());
    EXPECT_EQ(view.Shown.front().Title, QStringLiteral("Working"));
    // Two displays may show the same count, but it must not go back.
    for (size_t i = 1; i < view.Shown.size(); ++i)
        EXPECT_GE(view.Shown[i].Done, view.Shown[i - 1].Done);
    EXPECT_FALSE(runner.Busy());
}

TEST(JobRunner, ShowsNothingOfAJobThatEndsBeforeTheDelay) {
    TRecordingView view;
    TJobRunner runner(&view);
    EXPECT_TRUE(runner.Run(Job([](TJobContext& context) { SlowCount(context, 3, 1ms); })).Ok());
    EXPECT_TRUE(view.Shown.empty());
    // The end is reported even though no progress was ever shown.
    EXPECT_EQ(view.Ended, 1);
}

struct TEndCase {
    const char* Name;
    std::function<void()> Raise;
    TJobOutcome::TStatus Status;
    // Sets a held database apart from other failures, as the status is Failed for both.
    bool Busy;
    bool HasMessage;
};

TEST(JobRunner, TellsHowTheWorkEnded) {
    // What the work throws on its worker comes back as an outcome: a stop as Cancelled without a
    // message, the rest as Failed with one, including a standard exception that is not the
    // program's own type.
    const TEndCase cases[] = {
        {"failure", [] { throw Exception(QStringLiteral("The disk is full")); },
         TJobOutcome::Failed, false, true},
        {"stopped", [] { throw TCancelled(); }, TJobOutcome::Cancelled, false, false},
        {"database held", [] { throw TDatabaseBusy(QStringLiteral("database is locked")); },
         TJobOutcome::Failed, true, true},
        {"foreign error", [] { throw std::runtime_error("bad"); }, TJobOutcome::Failed, false,
         true},
        {"no exception", [] {}, TJobOutcome::Done, false, false},
    };
    for (const TEndCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Built without a view, which the runner has to accept.
        TJobRunner runner;
        const TJobOutcome outcome = runner.Run(Job([&](TJobContext&) { c.Raise(); }));
        EXPECT_EQ(outcome.Status, c.Status);
        EXPECT_EQ(outcome.Busy, c.Busy);
        EXPECT_EQ(!outcome.Message.isEmpty(), c.HasMessage);
    }
    // The table checks only that there is a message; this checks that its text arrives unchanged.
    TJobRunner runner;
    EXPECT_EQ(
        runner.Run(Job([](TJobContext&) { throw Exception(QStringLiteral("The disk is full")); }))
            .Message,
        QStringLiteral("The disk is full"));
}

TEST(JobRunner, CancelStopsTheWorkWhereItLooksNext) {
    TRecordingView view;
    TJobRunner runner(&view);
    view.Runner = &runner;
    view.CancelWhenShown = true;
    qint64 reached = 0;
    const TJobOutcome outcome = runner.Run(Job([&](TJobContext& context) {
        for (qint64 done = 1; done <= 100000; ++done) {
            std::this_thread::sleep_for(1ms);
            reached = done;
            Advance(context.Progress(), done, 100000);
        }
    }));
    EXPECT_EQ(outcome.Status, TJobOutcome::Cancelled);
    // The full count would take at least 100 seconds at 1 ms a step, so ending below it means the
    // cancel at the first display took hold.
    EXPECT_LT(reached, 100000);
    EXPECT_EQ(view.Ended, 1);
}

TEST(JobRunner, RefusesASecondJobWhileOneRuns) {
    TJobRunner runner;
    std::optional<TJobOutcome> second;
    // Fires inside the first Run, about 50 ms into a job of at least 200 ms, so this is a nested
    // call on a busy runner. It must return at once without running its work.
    QTimer::singleShot(50, [&] {
        bool ran = false;
        second = runner.Run(Job([&](TJobContext&) { ran = true; }, QStringLiteral("Exporting")));
        EXPECT_FALSE(ran);
    });
    EXPECT_TRUE(
        runner
            .Run(Job([](TJobContext& c) { SlowCount(c, 20, 10ms); }, QStringLiteral("Backing up")))
            .Ok());
    // Still empty if the timer had not fired during the job, in which case the checks below would
    // have nothing to look at.
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->Status, TJobOutcome::Refused);
    EXPECT_TRUE(second->Message.contains(QStringLiteral("Backing up")));
}

TEST(JobRunner, RefusesWhatTheGuardRefuses) {
    TJobRunner runner;
    // An empty text lets the job run; anything else refuses it and becomes the outcome's message.
    runner.SetGuard([](const TJob& job) {
        return job.Effect == TJobEffect::ReplacesDatabase ? QStringLiteral("A download is running")
                                                          : QString();
    });
    TJob restore = Job([](TJobContext&) {});
    restore.Effect = TJobEffect::ReplacesDatabase;
    const TJobOutcome refused = runner.Run(restore);
    EXPECT_EQ(refused.Status, TJobOutcome::Refused);
    EXPECT_EQ(refused.Message, QStringLiteral("A download is running"));
    // The guard is still set, but this job keeps the default effect and gets through.
    EXPECT_TRUE(runner.Run(Job([](TJobContext&) {})).Ok());
}

TEST(JobRunner, WhatWaitsForTheJobRunsAfterItsCallerIsDone) {
    TJobRunner runner;
    std::vector<QString> order;
    // Asks at about 20 ms, while the job needs at least 100, so the call has to be put off.
    QTimer::singleShot(20,
                       [&] { runner.WhenIdle([&] { order.push_back(QStringLiteral("idle")); }); });
    runner.Run(Job([](TJobContext& c) { SlowCount(c, 10, 10ms); }));
    order.push_back(QStringLiteral("caller"));
    // Run has returned and its caller has gone on by now; the waiting call comes through the event
    // loop, which has to turn once more. Had it run inside Run, "idle" would stand first.
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("caller"), QStringLiteral("idle")}));
}

// The job's connection is its own, opened beside one the caller holds
// locked, and it is closed before Run returns: the caller can write then.
TEST(JobRunner, EachJobOpensItsOwnConnectionAndClosesIt) {
    // Declared first and so destroyed last, after the window's connection to the file in it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.dat"));
    const QByteArray key(32, 'k');
    TSqlConnection window;
    window.Create(path, key);
    window.Execute(QStringLiteral("CREATE TABLE T (n INTEGER); INSERT INTO T VALUES (7)"));

    TJobRunner runner;
    // The job gets the path and key, not a connection, and opens its own on the same file when it
    // calls Connection().
    runner.SetDatabase([&] { return std::make_shared<const TJobDatabase>(path, key); });
    qint64 read = 0;
    sqlite3* jobHandle = nullptr;
    ASSERT_TRUE(runner
                    .Run(Job([&](TJobContext& context) {
                        TSqlConnection& connection = context.Connection();
                        jobHandle = connection.Handle();
                        TSqlStatement statement =
                            connection.Prepare(QStringLiteral("SELECT n FROM T"));
                        // Inside the lambda a failed ASSERT leaves only the work, not the test;
                        // the check of read below then shows it.
                        ASSERT_TRUE(statement.Step());
                        read = statement.ColumnInteger(0);
                        connection.Execute(QStringLiteral("UPDATE T SET n = 8"));
                    }))
                    .Ok());
    EXPECT_EQ(read, 7);
    // The job's handle is only compared, not used: its connection is closed by now.
    EXPECT_NE(jobHandle, window.Handle());
    // This cannot begin while another connection is in the middle of writing, so it also shows
    // that the job's UPDATE is finished.
    window.Execute(QStringLiteral("BEGIN EXCLUSIVE; UPDATE T SET n = 9; COMMIT"));
    TSqlStatement statement = window.Prepare(QStringLiteral("SELECT n FROM T"));
    ASSERT_TRUE(statement.Step());
    EXPECT_EQ(statement.ColumnInteger(0), 9);
}

TEST(JobRunner, AJobWithoutADatabaseFailsWhenItAsksForOne) {
    TJobRunner runner;
    // No SetDatabase was called, so Connection() throws, and that ends the job like any other
    // failure.
    const TJobOutcome outcome = runner.Run(Job([](TJobContext& c) { c.Connection(); }));
    EXPECT_EQ(outcome.Status, TJobOutcome::Failed);
    EXPECT_FALSE(outcome.Message.isEmpty());
}

TEST(ProgressText, SaysHowFarInTheJobsUnit) {
    // A total of 0 means the end is not known, and the "of" part is left out. Bytes are shown in
    // units of 1024 * 1024 with one decimal: 3 * 1024 * 1024 / 2 gives 1.5.
    struct TCase {
        TJobUnit Unit;
        qint64 Done, Total;
        const char* Expected;
    } cases[] = {
        {TJobUnit::Results, 12345, 1000000, "12,345 of 1,000,000 results"},
        {TJobUnit::Results, 12, 0, "12 results"},
        {TJobUnit::Pages, 3, 521, "Page 3 of 521"},
        {TJobUnit::Bytes, 3 * 1024 * 1024 / 2, 10 * 1024 * 1024, "1.5 of 10.0 MB"},
    };
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const TCase& c : cases) {
        TJobStatus status;
        status.Unit = c.Unit;
        status.Done = c.Done;
        status.Total = c.Total;
        EXPECT_EQ(ProgressText(status), QString::fromLatin1(c.Expected));
    }
    // The grouping sign follows the default locale, a dot here and a comma above, while the words
    // stay English. Unit is left at its default, which reads as results.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TJobStatus status;
    status.Done = 12345;
    status.Total = 1000000;
    EXPECT_EQ(ProgressText(status), QStringLiteral("12.345 of 1.000.000 results"));
    // The default locale holds for the whole process, so it is set to the C locale for the tests
    // that run after this one.
    QLocale::setDefault(QLocale::c());
}

} // namespace
