/*
 * Runs one job at a time on its own thread while the caller waits in a nested event loop, so Run
 * returns only once the job has ended, yet timers and painting go on. Run asks Refusal, builds the
 * context, starts the worker and joins it. Meanwhile Poll passes the context's figures to the
 * view, and Cancel sets a flag the work sees through its progress function.
 */
#include "JobRunner.h"

#include "Exception.h"
#include "SqlError.h"
#include "Translation.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

QString JobRunningText(const QString& title) {
    return TranslateText(QStringLiteral("%1 is still running. Wait until it has ended."))
        .arg(title);
}

TJobRunner::TJobRunner(TJobProgressView* view, QObject* parent)
    : QObject(parent), View(view), PollTimer(new QTimer(this)) {
    PollTimer->setInterval(PollInterval);
    connect(PollTimer, &QTimer::timeout, this, &TJobRunner::Poll);
}

TJobRunner::~TJobRunner() = default;

void TJobRunner::SetDatabase(std::function<std::shared_ptr<const TJobDatabase>()> database) {
    DatabaseSource = std::move(database);
}

void TJobRunner::SetGuard(std::function<QString(const TJob&)> guard) {
    Guard = std::move(guard);
}

QString TJobRunner::Refusal(const TJob& job) const {
    // Checked before the guard: the nested loop can deliver a command that calls Run again, which
    // would overwrite the Current and Context the worker's job depends on.
    if (Running)
        return JobRunningText(Current.Title);
    if (Guard)
        return Guard(job);
    return {};
}

QString TJobRunner::RunningTitle() const {
    return Running ? Current.Title : QString();
}

TJobOutcome TJobRunner::Run(TJob job) {
    TJobOutcome outcome;
    if (const QString why = Refusal(job); !why.isEmpty()) {
        outcome.Status = TJobOutcome::Refused;
        outcome.Message = why;
        return outcome;
    }
    std::function<void(TJobContext&)> work = std::move(job.Work);
    Current = std::move(job);
    Running = true;
    Shown = false;
    LastDone = LastTotal = -1;
    LastStep.clear();
    // A cancel left from the job before would stop this one at its first progress call.
    CancelAsked.store(false);
    try {
        std::shared_ptr<const TJobDatabase> database = Current.Database;
        if (!database && DatabaseSource)
            database = DatabaseSource();
        Context = std::make_unique<TJobContext>(std::move(database), CancelAsked);
    } catch (const std::exception& e) {
        // Without this, every later job would be refused as if this one still ran. No started or
        // ended signal is sent on this path.
        Running = false;
        outcome.Status = TJobOutcome::Failed;
        outcome.Message = ExceptionMessage(e);
        return outcome;
    }

    TJobContext& context = *Context;
    // The outcome is written on the worker and read here after the
    // thread is joined.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // An exception leaving the thread's function would end the program, so each one becomes an
        // outcome here. The first matching handler wins, so the particular types stand before
        // std::exception.
        try {
            work(context);
            outcome.Status = TJobOutcome::Done;
        } catch (const TCancelled&) {
            outcome.Status = TJobOutcome::Cancelled;
        } catch (const TDatabaseBusy&) {
            outcome.Status = TJobOutcome::Failed;
            outcome.Busy = true;
            outcome.Message = TranslateText(QStringLiteral(
                "The database is in use by another program. Try again when it has finished."));
        } catch (const std::exception& e) {
            outcome.Status = TJobOutcome::Failed;
            outcome.Message = ExceptionMessage(e);
        } catch (...) {
            outcome.Status = TJobOutcome::Failed;
            outcome.Message = TranslateText(QStringLiteral("An unexpected error occurred."));
        }
        // Closed where it was used, and before the window reads the data
        // the job changed.
        try {
            // A failure to close is dropped, so the outcome already set for the work stands.
            context.CloseConnection();
        } catch (...) {
        }
    }));
    QEventLoop loop;
    // Queued, so a thread that finishes before loop.exec() begins still ends the loop: the quit
    // waits in this thread's event queue, whereas a direct call made too early would be lost.
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    StartedAt = std::chrono::steady_clock::now();
    if (View)
        View->JobStarted(Status());
    emit JobStarted();
    PollTimer->start();
    thread->start();
    // Input stays with the view (a modal dialog, a blocked window); the
    // loop only repaints and runs timers and the view's Cancel.
    loop.exec();
    // The finished signal comes shortly before the thread has really ended. The join must precede
    // the context's reset and the thread object's destruction.
    thread->wait();
    PollTimer->stop();
    if (View)
        View->JobEnded();
    Context.reset();
    // The key of the job's database goes now, not with the next job.
    Current.Database.reset();
    // Cleared before JobEnded goes out, so a slot may start the next job at once.
    Running = false;
    Shown = false;
    emit JobEnded();
    if (!IdleWaiters.empty()) {
        std::vector<std::function<void()>> waiters;
        // The list is emptied first, and the waiters are posted rather than called, so they run
        // from the event loop and not inside this function.
        waiters.swap(IdleWaiters);
        for (auto& waiter : waiters)
            QTimer::singleShot(0, this, std::move(waiter));
    }
    return outcome;
}

void TJobRunner::Cancel() {
    // Only asks: work that ends without looking at the flag again still ends as Done.
    if (Running)
        CancelAsked.store(true);
}

void TJobRunner::WhenIdle(std::function<void()> then) {
    if (!Running) {
        QTimer::singleShot(0, this, std::move(then));
        return;
    }
    IdleWaiters.push_back(std::move(then));
}

TJobStatus TJobRunner::Status() const {
    TJobStatus status;
    status.Title = Current.Title;
    status.Unit = Current.Unit;
    if (Context) {
        status.Step = Context->StepText();
        status.Done = Context->Done();
        status.Total = Context->Total();
    }
    return status;
}

void TJobRunner::Poll() {
    if (!Running || !View)
        return;
    if (!Shown && std::chrono::steady_clock::now() - StartedAt < ShowDelay)
        return;
    const TJobStatus status = Status();
    // Once shown, the view hears only of changes: two polls that both find 20 of 100 in the same
    // step make one call.
    if (Shown && status.Done == LastDone && status.Total == LastTotal && status.Step == LastStep)
        return;
    Shown = true;
    LastDone = status.Done;
    LastTotal = status.Total;
    LastStep = status.Step;
    View->ShowProgress(status);
}
