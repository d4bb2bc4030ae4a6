/*
 * Runs the commands' jobs through one shared runner and shows their progress. The runner and its
 * view are built together on first use; the view makes a dialog when a job starts and drops it
 * when the job ends. RunWindowJob turns an outcome into at most one box per try and a bool, so
 * callers go on only after true.
 */
#include "WindowJobs.h"

#include "DataModule.h"
#include "DatabasePassword.h"
#include "DialogService.h"
#include "JobProgressDialog.h"
#include "MessageBoxes.h"
#include "Translation.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <memory>

namespace {

// The view follows the window that is there when a job starts: tests and
// the History page alone have no main window.
class TWindowView : public TJobProgressView {
public:
    explicit TWindowView(TJobRunner* runner) : Runner(runner) {}
    QPointer<QWidget> Window;

    void JobStarted(const TJobStatus& status) override {
        // The QPointer turns null when its window is destroyed, so the active window then takes
        // over.
        QWidget* parent = Window ? Window.data() : QApplication::activeWindow();
        Dialog = std::make_unique<TJobProgressDialog>(parent, Runner);
        Dialog->setParent(nullptr);
        Dialog->JobStarted(status);
    }
    void ShowProgress(const TJobStatus& status) override {
        if (Dialog)
            Dialog->ShowProgress(status);
    }
    void JobEnded() override {
        if (Dialog)
            Dialog->JobEnded();
        Dialog.reset();
    }

private:
    TJobRunner* Runner;
    std::unique_ptr<TJobProgressDialog> Dialog;
};

struct TJobs {
    TJobRunner Runner;
    // Declared after Runner because it is built from its address.
    TWindowView View{&Runner};
    TJobs() {
        Runner.SetView(&View);
        // DM is looked up at each call, so a database opened after the runner was built is still
        // found.
        Runner.SetDatabase([] { return JobDatabaseOf(DM ? &DM->adoConn : nullptr); });
    }
};

// Created at the first call and never deleted, so the runner's pointer to the view holds until the
// process ends.
TJobs& Jobs() {
    static TJobs* jobs = new TJobs;
    return *jobs;
}

} // namespace

std::shared_ptr<const TJobDatabase> JobDatabaseOf(const TSqlConnection* connection) {
    if (!connection || !connection->Connected())
        return {};
    const QString path = connection->DatabasePath();
    return std::make_shared<const TJobDatabase>(path, DatabaseKey(QFileInfo(path).absolutePath()));
}

TJob JobOn(const TSqlConnection* connection, const QString& title, TJobUnit unit,
           TJobEffect effect) {
    TJob job;
    job.Title = title;
    job.Unit = unit;
    job.Effect = effect;
    job.Database = JobDatabaseOf(connection);
    return job;
}

TJobRunner& WindowJobs() {
    return Jobs().Runner;
}

void SetJobWindow(QWidget* window) {
    Jobs().View.Window = window;
}

bool JobCanStart() {
    const QString why = WindowJobs().Refusal(TJob());
    if (why.isEmpty())
        return true;
    ShowInfo(why);
    return false;
}

bool RunWindowJob(const TJob& job, const QString& failed) {
    for (;;) {
        const TJobOutcome outcome = WindowJobs().Run(job);
        const QString reason =
            failed.isEmpty() ? outcome.Message : failed + QStringLiteral("\r\n") + outcome.Message;
        switch (outcome.Status) {
        case TJobOutcome::Done:
            return true;
        case TJobOutcome::Cancelled:
            return false;
        case TJobOutcome::Refused:
            ShowInfo(outcome.Message);
            return false;
        case TJobOutcome::Failed:
            if (outcome.Busy) {
                // Yes runs the whole job again from its start, so its Work must set its results
                // anew on each try.
                if (ShowQuestion(reason + QStringLiteral("\r\n") +
                                 TranslateText(QStringLiteral("Try again?"))) == IDYES)
                    continue;
                return false;
            }
            ShowError(reason);
            return false;
        }
    }
}
