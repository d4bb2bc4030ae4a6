#pragma once

#include "Progress.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TSqlConnection;

// What a job's figures count.
enum class TJobUnit { Results, Pages, Bytes };

// What a job does to the data, which decides what may run beside it.
enum class TJobEffect {
    ReadsDatabase,   // exports, reports: the data stays as it is
    WritesDatabase,  // imports, assignments: rows change in one transaction
    ReplacesDatabase // restore: the file itself is replaced; nothing may have it open
};

// Where a job opens its own connection: the database the window has open,
// with its key. The key is wiped when the last copy of it goes.
struct TJobDatabase {
    QString Path;
    QByteArray Key;
    TJobDatabase() = default;
    TJobDatabase(QString path, QByteArray key);
    ~TJobDatabase();
    TJobDatabase(const TJobDatabase&) = delete;
    TJobDatabase& operator=(const TJobDatabase&) = delete;
};

// What the work of a job sees, on its worker: how it tells how far it is,
// whether it is asked to stop, and a connection of its own.
class TJobContext {
public:
    TJobContext(std::shared_ptr<const TJobDatabase> database, const std::atomic<bool>& cancel);
    ~TJobContext();
    TJobContext(const TJobContext&) = delete;
    TJobContext& operator=(const TJobContext&) = delete;

    // The progress the layers below take: it keeps the figures for the
    // view and answers false once Cancel was asked.
    const TProgress& Progress() const { return ProgressFunction; }
    // A new line under the job's title ("Checking the backup"), for work
    // of several steps; the figures start again.
    void Step(const QString& text);

    // The job's own connection to the database, opened beside the window's
    // on first use (a key derivation; a job that needs none pays nothing).
    // Raises a translated reason when the database cannot be opened.
    TSqlConnection& Connection();
    // Closes it, on the worker, once the work has ended.
    void CloseConnection();

    // Read by the runner's thread while the work runs.
    qint64 Done() const { return DoneCount.load(); }
    qint64 Total() const { return TotalCount.load(); }
    QString StepText() const;

private:
    std::shared_ptr<const TJobDatabase> Database;
    const std::atomic<bool>& Cancel;
    std::atomic<qint64> DoneCount{0};
    std::atomic<qint64> TotalCount{0};
    mutable QMutex StepLock;
    QString CurrentStep;
    TProgress ProgressFunction;
    std::unique_ptr<TSqlConnection> OwnConnection;
};

// One piece of long work: what the user is told it is, what it counts,
// what it does to the data and the work itself, which runs on a worker and
// raises (an Exception with the user's words, or TCancelled) when it fails
// or stops. Whatever it produces it leaves in variables of the caller's,
// who reads them once the runner says it is done.
struct TJob {
    QString Title; // translated: "Backing up the data"
    TJobUnit Unit = TJobUnit::Results;
    TJobEffect Effect = TJobEffect::ReadsDatabase;
    std::function<void(TJobContext&)> Work;
    // Where the job's connection opens when not where the runner says (a
    // page that reads a database of its own).
    std::shared_ptr<const TJobDatabase> Database;
};

// How a job ended.
struct TJobOutcome {
    enum TStatus { Done, Cancelled, Failed, Refused };
    TStatus Status = Done;
    QString Message; // Failed: the reason; Refused: why it could not start
    // Failed because another connection held the database: worth trying
    // again once that program is done.
    bool Busy = false;
    bool Ok() const { return Status == Done; }
};

// What a view shows of a running job.
struct TJobStatus {
    QString Title;
    QString Step;
    qint64 Done = 0;
    qint64 Total = 0; // 0: not known yet
    TJobUnit Unit = TJobUnit::Results;
};

// "12,345 of 1,000,000 results", in the current language and the
// program's number format; "12,345 results" while the total is unknown.
QString ProgressText(const TJobStatus& status);
