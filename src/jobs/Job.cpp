/*
 * Gives work on a worker thread its progress figures, stop signal and database connection, and
 * words the figures for a view. The work reports through ProgressFunction, which stores into
 * atomics that another thread can poll; the step text is a QString, so a mutex guards it instead.
 * The connection is made on first use, and CloseConnection drops it.
 */
#include "Job.h"

#include "Exception.h"
#include "SecretWipe.h"
#include "ShownNumbers.h"
#include "SqlConnection.h"
#include "Translation.h"

#include <QLocale>

TJobDatabase::TJobDatabase(QString path, QByteArray key)
    : Path(std::move(path)), Key(std::move(key)) {}

TJobDatabase::~TJobDatabase() {
    WipeSecret(Key);
}

// The cancel flag is kept by reference, so it must outlive the context.
TJobContext::TJobContext(std::shared_ptr<const TJobDatabase> database,
                         const std::atomic<bool>& cancel)
    : Database(std::move(database)), Cancel(cancel) {
    // Capturing this is sound because the context can be neither copied nor moved. The two stores
    // are separate, so a reader may briefly see a new count beside the old total.
    ProgressFunction = [this](qint64 done, qint64 total) {
        DoneCount.store(done, std::memory_order_relaxed);
        TotalCount.store(total, std::memory_order_relaxed);
        return !Cancel.load(std::memory_order_relaxed);
    };
}

// The connection goes on the worker that used it, before the job is said
// to have ended; this is only the last resort.
TJobContext::~TJobContext() = default;

void TJobContext::Step(const QString& text) {
    {
        QMutexLocker locker(&StepLock);
        CurrentStep = text;
    }
    DoneCount.store(0);
    TotalCount.store(0);
}

QString TJobContext::StepText() const {
    QMutexLocker locker(&StepLock);
    return CurrentStep;
}

TSqlConnection& TJobContext::Connection() {
    if (!OwnConnection) {
        if (!Database || Database->Path.isEmpty())
            throw Exception(TranslateText(QStringLiteral("There is no database to work on.")));
        // Held in a local until OpenBeside succeeds: a failed open leaves OwnConnection empty, and
        // the next call tries again.
        auto connection = std::make_unique<TSqlConnection>();
        connection->OpenBeside(Database->Path, Database->Key);
        OwnConnection = std::move(connection);
    }
    return *OwnConnection;
}

void TJobContext::CloseConnection() {
    OwnConnection.reset();
}

QString ProgressText(const TJobStatus& status) {
    const QLocale locale;
    if (status.Unit == TJobUnit::Bytes) {
        // Whole megabytes: a byte count moving by the thousand says nothing.
        const auto megabytes = [&](qint64 bytes) {
            return ShownDecimal(static_cast<double>(bytes) / (1024.0 * 1024.0), 1);
        };
        if (status.Total > 0)
            return TranslateText(QStringLiteral("%1 of %2 MB"))
                .arg(megabytes(status.Done), megabytes(status.Total));
        return TranslateText(QStringLiteral("%1 MB")).arg(megabytes(status.Done));
    }
    const QString done = locale.toString(status.Done);
    const QString total = locale.toString(status.Total);
    if (status.Unit == TJobUnit::Pages) {
        if (status.Total > 0)
            return TranslateText(QStringLiteral("Page %1 of %2")).arg(done, total);
        return TranslateText(QStringLiteral("Page %1")).arg(done);
    }
    if (status.Total > 0)
        return TranslateText(QStringLiteral("%1 of %2 results")).arg(done, total);
    return TranslateText(QStringLiteral("%1 results")).arg(done);
}
