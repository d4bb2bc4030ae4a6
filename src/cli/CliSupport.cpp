/*
 * Runs a command's long work as a job that Ctrl+C can cancel, takes the database for reading or
 * writing, and passes standard input and output through temporary files. A signal handler sets one
 * flag and a timer on the job's thread turns it into a cancel. Opening is tried first and
 * explained afterwards: only when it fails, or yields a read-only connection for a writer, are the
 * lock file and the folder's permissions consulted. A command writes to File() of its output and
 * calls Deliver last. Failures leave as exceptions with translated text.
 */
#include "CliSupport.h"

#include "CommandLine.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "Exception.h"
#include "FileLock.h"
#include "SafeSave.h"
#include "SqlConnection.h"
#include "TerminalProgress.h"
#include "Translation.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

std::atomic<bool> Interrupted{false};
// A signal handler may touch only lock-free atomics: with a hidden lock, a signal landing while
// that lock is held would hang the process.
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteInterrupt(int) {
    Interrupted.store(true);
}

// While a command's work runs, Ctrl+C asks it to stop as Cancel does in
// the window, so that it leaves nothing half done; a second Ctrl+C, once
// the handler is gone, ends the process as usual.
class TInterruptCancels {
public:
    explicit TInterruptCancels(TJobRunner& runner) {
        // A press left over from an earlier job would otherwise cancel this one at the first poll.
        Interrupted.store(false);
        struct sigaction action = {};
        action.sa_handler = NoteInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &Previous);
        // Cancel is called from the timer because a handler may run hardly any ordinary code. The
        // exchange clears the flag as it reads it, so a press is passed on once. The timer fires
        // only while an event loop runs on this thread.
        QObject::connect(&Poll, &QTimer::timeout, [&runner] {
            if (Interrupted.exchange(false))
                runner.Cancel();
        });
        Poll.start(TJobRunner::PollInterval);
    }
    // The former action returns before Poll is destroyed, so no press is noted that nobody would
    // read.
    ~TInterruptCancels() { sigaction(SIGINT, &Previous, nullptr); }
    TInterruptCancels(const TInterruptCancels&) = delete;
    TInterruptCancels& operator=(const TInterruptCancels&) = delete;

private:
    struct sigaction Previous = {};
    QTimer Poll;
};

// Copied a block at a time: a history of any length passes through a few
// blocks of memory.
constexpr qint64 CopyBlockBytes = 64 * 1024;

// The folder and its contents are removed when the returned pointer is destroyed, so the owner
// must outlive every use of a path inside it.
std::unique_ptr<QTemporaryDir> TemporaryFolder() {
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        throw Exception(TranslateText(QStringLiteral("Cannot create a temporary folder: %1"))
                            .arg(folder->errorString()));
    return folder;
}

bool Writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace

void RunJob(const QString& title, TJobUnit unit, std::function<void(TJobContext&)> work) {
    TTerminalProgress view;
    TJobRunner runner(&view);
    // Declared after the runner, so destroyed before it: the timer's lambda holds a reference to
    // the runner. The runner in turn goes before the view it points to.
    const TInterruptCancels interrupt(runner);
    TJob job;
    job.Title = title;
    job.Unit = unit;
    job.Work = std::move(work);
    const TJobOutcome outcome = runner.Run(std::move(job));
    if (outcome.Status == TJobOutcome::Cancelled)
        throw Exception(TranslateText(QStringLiteral("Cancelled: nothing was written or changed")));
    if (!outcome.Ok())
        throw Exception(outcome.Message);
}

QString DataFolder() {
    return QFileInfo(TDM::DatabaseFilePath()).absolutePath();
}

QByteArray DatabaseKey() {
    return DatabaseKey(DataFolder());
}

void RequireDatabase() {
    const QString path = TDM::DatabaseFilePath();
    if (!QFileInfo(path).isFile())
        throw Exception(TranslateText(QStringLiteral("There is no database at %1")).arg(path));
}

QString LockFile() {
    return TSqlConnection::LockFilePath(TDM::DatabaseFilePath());
}

// The lock is asked about first, so a held database is reported as such even in a folder that
// cannot be written. A database file that does not exist yet is no reason; then only the folder
// counts.
QString RefusalReason() {
    if (const std::optional<QByteArray> holder = LockHolderRole(LockFile())) {
        // Any role other than a command's, whatever its text, is reported as the window.
        if (*holder == CommandLockRole)
            return TranslateText(
                QStringLiteral("Another telvo command is using the data; try again"));
        return TranslateText(QStringLiteral(
            "The database is open in the TELVO window; close the window and try again"));
    }
    if (!Writable(DataFolder()))
        return TranslateText(QStringLiteral("The data folder %1 cannot be written"))
            .arg(DataFolder());
    if (QFileInfo::exists(TDM::DatabaseFilePath()) && !Writable(TDM::DatabaseFilePath()))
        return TranslateText(QStringLiteral("The database %1 cannot be written"))
            .arg(TDM::DatabaseFilePath());
    return {};
}

void OpenForReading(TSqlConnection& connection) {
    RequireDatabase();
    QByteArray key = DatabaseKey();
    try {
        connection.Open(TDM::DatabaseFilePath(), key);
        UpgradeSchema(connection);
    } catch (const Exception&) {
        // Still connected means that Open worked and UpgradeSchema failed, which opening beside
        // another holder would not cure. The same holds when no known reason explains the failure,
        // so both pass the first exception on.
        if (connection.Connected() || RefusalReason().isEmpty()) {
            key.fill('\0');
            throw;
        }
        connection.OpenBeside(TDM::DatabaseFilePath(), key);
    }
    key.fill('\0');
}

// Unlike OpenForReading this does not call RequireDatabase and has no second way in: a refusal
// ends the command.
void OpenForWriting(TSqlConnection& connection) {
    QByteArray key = DatabaseKey();
    try {
        connection.Open(TDM::DatabaseFilePath(), key);
    } catch (const Exception&) {
        // Wiped before either throw below leaves the function. The known reason replaces the
        // engine's message; without one the original exception goes on.
        key.fill('\0');
        const QString reason = RefusalReason();
        if (reason.isEmpty())
            throw;
        throw Exception(reason);
    }
    key.fill('\0');
    // The engine opens a file it may not write for reading alone.
    if (connection.ReadOnly()) {
        // Closed before RefusalReason looks at the lock file, so that this connection has no part
        // in the answer.
        connection.Close();
        const QString reason = RefusalReason();
        throw Exception(reason.isEmpty()
                            ? TranslateText(QStringLiteral("The database %1 cannot be written"))
                                  .arg(TDM::DatabaseFilePath())
                            : reason);
    }
    // Reached only with a writable connection, since the upgrade may change the database.
    UpgradeSchema(connection);
}

TCommandOutput::TCommandOutput(const QString& argument, const QString& extension) {
    if (argument != StandardStreamName) {
        // Temporary stays null for a named file, and Deliver takes that as its sign to do nothing.
        Path = WithExtension(argument, extension);
        Shown = Path;
        return;
    }
    Temporary = TemporaryFolder();
    Path = Temporary->filePath(QStringLiteral("output") + extension);
    Shown = TranslateText(QStringLiteral("standard output"));
}

void TCommandOutput::Deliver(QTextStream& out) const {
    if (!Temporary)
        return;
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            TranslateText(QStringLiteral("Cannot write %1: %2")).arg(Shown, file.errorString()));
    // The files are UTF-8, and a character may be split between blocks.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder keeps state between blocks: when "é" (C3 A9) is cut after C3, that byte waits
    // for A9 at the start of the next block.
    while (!file.atEnd()) {
        const QByteArray block = file.read(CopyBlockBytes);
        if (block.isEmpty())
            break;
        out << decoder.decode(block);
    }
    // Text still in the stream's buffer has not failed yet; only after the flush does the status
    // speak for all of it.
    out.flush();
    if (out.status() != QTextStream::Ok)
        throw Exception(TranslateText(QStringLiteral("Cannot write %1: %2"))
                            .arg(Shown, TranslateText(QStringLiteral("it was closed"))));
}

TCommandInput::TCommandInput(const QString& argument, QIODevice& in) {
    if (argument != StandardStreamName) {
        Path = argument;
        Shown = argument;
        return;
    }
    Temporary = TemporaryFolder();
    Path = Temporary->filePath(QStringLiteral("input.csv"));
    Shown = TranslateText(QStringLiteral("standard input"));
    QFile copy(Path);
    if (!copy.open(QIODevice::WriteOnly))
        throw Exception(
            TranslateText(QStringLiteral("Cannot write %1: %2")).arg(Path, copy.errorString()));
    // Standard input is read unbuffered and blocks until bytes come: a
    // read of none is its end.
    QByteArray block(CopyBlockBytes, '\0');
    for (;;) {
        // A read may return fewer bytes than asked, so the count and not the block's size says how
        // much to write.
        const qint64 read = in.read(block.data(), block.size());
        if (read < 0)
            throw Exception(
                TranslateText(QStringLiteral("Cannot read %1: %2")).arg(Shown, in.errorString()));
        if (read == 0)
            break;
        if (copy.write(block.constData(), read) != read)
            throw Exception(
                TranslateText(QStringLiteral("Cannot write %1: %2")).arg(Path, copy.errorString()));
    }
    // QFile buffers its writes. A full disk may show only here, and the closing destructor could
    // not report it.
    if (!copy.flush())
        throw Exception(
            TranslateText(QStringLiteral("Cannot write %1: %2")).arg(Path, copy.errorString()));
}
