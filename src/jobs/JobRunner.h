#pragma once

#include "Job.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;
class QTimer;

// Shows a running job: the window's progress dialog, the command line's
// line on standard error. Called on the runner's thread only.
class TJobProgressView {
public:
    virtual ~TJobProgressView() = default;
    // The job has started; nothing is shown yet (most jobs end first).
    virtual void JobStarted(const TJobStatus& status) = 0;
    // The job has run past the runner's delay, and then each time its
    // figures move: show it, with Cancel.
    virtual void ShowProgress(const TJobStatus& status) = 0;
    // The job ended (done, cancelled or failed); the outcome is the
    // caller's to tell.
    virtual void JobEnded() = 0;
};

// Runs one job at a time on a worker thread of its own, while the thread
// that asked keeps its event loop turning (the window repaints; the
// command line's terminal sees the figures). A second job, or a job while
// something else has the data (a download), is refused with a reason, never
// raced.
class TJobRunner : public QObject {
    Q_OBJECT
public:
    // How long a job runs before its progress is shown.
    static constexpr std::chrono::milliseconds ShowDelay{500};
    // How often the figures are read from the worker.
    static constexpr std::chrono::milliseconds PollInterval{50};

    explicit TJobRunner(TJobProgressView* view = nullptr, QObject* parent = nullptr);
    ~TJobRunner() override;

    void SetView(TJobProgressView* view) { View = view; }
    TJobProgressView* CurrentView() const { return View; }
    // Where the jobs open their connections; read when a job starts, so it
    // follows the database the window has open.
    void SetDatabase(std::function<std::shared_ptr<const TJobDatabase>()> database);
    // Says why a job cannot start now besides a job running (a download
    // is under way); empty when it can.
    void SetGuard(std::function<QString(const TJob&)> guard);

    // Why `job` cannot start now; empty when it can.
    QString Refusal(const TJob& job) const;
    // Runs the job and returns when it has ended, turning the caller's
    // event loop meanwhile. Nothing is shown of the outcome here.
    TJobOutcome Run(TJob job);
    // Asks the running job to stop; it ends as soon as its work looks.
    void Cancel();
    bool Busy() const { return Running; }
    // The running job's title; empty when none runs.
    QString RunningTitle() const;
    // Calls `then` once no job runs any more (at once when none does),
    // from the event loop: what waits for a job (closing the window) is
    // done after the job's caller has told its outcome.
    void WhenIdle(std::function<void()> then);

signals:
    void JobStarted();
    void JobEnded();

private:
    void Poll();
    TJobStatus Status() const;

    TJobProgressView* View = nullptr;
    std::function<std::shared_ptr<const TJobDatabase>()> DatabaseSource;
    std::function<QString(const TJob&)> Guard;
    bool Running = false;
    bool Shown = false;
    TJob Current;
    std::atomic<bool> CancelAsked{false};
    std::unique_ptr<TJobContext> Context;
    std::chrono::steady_clock::time_point StartedAt;
    qint64 LastDone = -1;
    qint64 LastTotal = -1;
    QString LastStep;
    QTimer* PollTimer = nullptr;
    std::vector<std::function<void()>> IdleWaiters;
};

// "%1 is still running. Wait until it has ended.", translated.
QString JobRunningText(const QString& title);
