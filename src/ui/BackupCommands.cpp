/*
 * Puts backup, restore and log recovery into a menu and runs each as a job. A command first checks
 * that it may start, then asks for a file and, for a backup or a restore, a passphrase; a
 * cancelled question ends it before any work is done. The work is a lambda that fills the
 * command's locals by reference, and the command reads them once the job has reported success.
 * After a restore or a recovery the history page is refreshed, so it shows what the database now
 * holds. The automatic copy asks nothing and hands its failure back as text.
 */
#include "BackupCommands.h"

#include "Backup.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "DialogService.h"
#include "DownloadSession.h"
#include "Exception.h"
#include "HistoryDays.h"
#include "HistoryPage.h"
#include "JobTitles.h"
#include "LogRecovery.h"
#include "MessageBoxes.h"
#include "PassphraseDialog.h"
#include "SafeSave.h"
#include "SecretWipe.h"
#include "Settings.h"
#include "StartUp.h"
#include "TrTexts.h"
#include "UnitLog.h"
#include "WindowJobs.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Worked out from the database path at each call, so the key, the restore and the automatic copy
// all use the folder the database file lies in: /data/results.db gives /data.
QString DataFolder() {
    return QFileInfo(TDM::DatabaseFilePath()).absolutePath();
}

// The work of a command as a job beside the window; see RunWindowJob.
bool RunJob(const QString& title, TJobUnit unit, TJobEffect effect,
            std::function<void(TJobContext&)> work, const QString& failed = {}) {
    TJob job = JobOn(nullptr, title, unit, effect);
    job.Work = std::move(work);
    // The work captures its caller's locals by reference, so this call must not return while the
    // work can still run.
    return RunWindowJob(job, failed);
}

QString BackupFilter() {
    return TranslateText(QStringLiteral("TELVO backups (*.telvobackup)"));
}

} // namespace

TBackupCommands::TBackupCommands(QWidget* window, QMenu* fileMenu, QAction* before,
                                 const TDownloadSession& session, THistoryPage& history)
    : QObject(window), Session(session), History(history) {
    fileMenu->insertSeparator(before);
    // Each new item goes in before the same action, so the menu shows them in the order of the
    // calls below, between the two separators.
    const auto add = [&](const char* text, const char* name, void (TBackupCommands::*handler)()) {
        QAction* action = new QAction(fileMenu);
        SetTrText(action, text);
        action->setObjectName(QLatin1String(name));
        fileMenu->insertAction(before, action);
        // The handler is captured by value in both lambdas, because the slot runs long after this
        // helper has returned.
        connect(action, &QAction::triggered, this,
                [this, handler] { RunProtected([this, handler] { (this->*handler)(); }); });
        return action;
    };
    mniBackup = add(TR_NOOP("Back &Up..."), "mniBackup", &TBackupCommands::Backup);
    mniRestore = add(TR_NOOP("&Restore..."), "mniRestore", &TBackupCommands::Restore);
    mniRecoverLog = add(TR_NOOP("Reco&ver from Transfer Log..."), "mniRecoverLog",
                        &TBackupCommands::RecoverLog);
    fileMenu->insertSeparator(before);

    // The window pointer is copied, since the function outlives the constructor. Qt's file dialogs
    // give an empty string when cancelled, which the commands take as a no.
    ChooseFile = [window](bool save, const QString& title, const QString& proposed,
                          const QString& filter) {
        return save ? QFileDialog::getSaveFileName(window, title, proposed, filter)
                    : QFileDialog::getOpenFileName(window, title, proposed, filter);
    };
    // A cancelled dialog gives nullopt, which keeps it distinct from whatever text an accepted one
    // returns.
    AskPassphrase = [window](bool newBackup) -> std::optional<QString> {
        TPassphraseDialog dialog(newBackup ? TPassphraseDialog::TMode::NewBackup
                                           : TPassphraseDialog::TMode::OpenBackup,
                                 window);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.Passphrase();
    };
}

void TBackupCommands::Backup() {
    if (!JobCanStart())
        return;
    const QString proposed = QDir::homePath() + u'/' + ProposedBackupFileName(QDate::currentDate());
    QString file =
        ChooseFile(true, TranslateText(QStringLiteral("Back Up")), proposed, BackupFilter());
    if (file.isEmpty())
        return;
    file = WithExtension(file, BackupExtension);
    std::optional<QString> passphrase = AskPassphrase(true);
    if (!passphrase)
        return;
    // Declared after the passphrase and so destroyed before it, on each way out below, including a
    // failed job.
    const TWipeOnExit wipePassphrase(*passphrase);
    if (!RunJob(
            JobTitle::Backup(), TJobUnit::Bytes, TJobEffect::ReadsDatabase,
            [&](TJobContext& context) {
                // The key is fetched within the work and lives no longer than it; the guard after
                // it also runs when WriteBackup throws.
                QString key = DatabasePassword(DataFolder());
                const TWipeOnExit wipeKey(key);
                WriteBackup(TDM::DatabaseFilePath(), key, file, *passphrase, context.Progress());
            },
            TranslateText(QStringLiteral("The backup was not written."))))
        return;
    ShowInfo(TranslateText(QStringLiteral("The backup was written to %1.")).arg(file));
}

// Takes two jobs: the first reads the backup so that the question can say what it holds, the
// second replaces the database. If the first fails, the question is not asked and the stored data
// stay as they are.
void TBackupCommands::Restore() {
    // Tested before JobCanStart, so during a download the user gets this reason.
    if (Session.Downloading) {
        ShowInfo(TranslateText(QStringLiteral("A backup cannot be restored while downloading.")));
        return;
    }
    if (!JobCanStart())
        return;
    const QString file = ChooseFile(false, TranslateText(QStringLiteral("Restore")),
                                    QDir::homePath(), BackupFilter());
    if (file.isEmpty())
        return;
    std::optional<QString> passphrase = AskPassphrase(false);
    if (!passphrase)
        return;
    const TWipeOnExit wipePassphrase(*passphrase);
    TBackupSummary summary;
    if (!RunJob(JobTitle::Restore(), TJobUnit::Bytes, TJobEffect::ReadsDatabase,
                [&](TJobContext& context) {
                    context.Step(TranslateText(QStringLiteral("Checking the backup")));
                    summary = ReadBackupSummary(file, *passphrase, context.Progress());
                }))
        return;
    // An answer other than Yes ends the command here, before the job that replaces the database.
    if (ShowQuestion(
            TranslateText(QStringLiteral("The backup holds %1.")).arg(SummaryText(summary)) + CRLF +
            CRLF +
            TranslateText(QStringLiteral(
                "Restore it in place of the data stored now? The data stored now are "
                "kept as a safety copy in the data folder."))) != IDYES)
        return;
    TRestoreOutcome outcome;
    if (!RunJob(
            JobTitle::Restore(), TJobUnit::Bytes, TJobEffect::ReplacesDatabase,
            [&](TJobContext& context) {
                outcome = RestoreBackup(file, *passphrase, DataFolder(), context.Progress());
            },
            TranslateText(QStringLiteral("The backup was not restored; nothing was changed."))))
        return;
    // The connection still has the file that was replaced.
    if (DM && DM->ConnectDatabase(TDM::DatabaseFilePath()))
        History.Refresh();
    // Sent whether or not the reconnection succeeded, as the file has been replaced either way,
    // and before the message, so listeners hear of it first.
    emit DataReplaced();
    // An empty SafetyCopy leaves no path to name, so the message then stays at this one sentence.
    QString text = TranslateText(QStringLiteral("The backup was restored."));
    if (!outcome.SafetyCopy.isEmpty())
        text += CRLF + TranslateText(QStringLiteral("The data it replaced are kept in %1."))
                           .arg(outcome.SafetyCopy);
    ShowInfo(text);
}

void TBackupCommands::RecoverLog() {
    if (Session.Downloading) {
        ShowInfo(TranslateText(QStringLiteral(
            "Results cannot be recovered from the transfer log while downloading.")));
        return;
    }
    if (!JobCanStart())
        return;
    // The dialog opens at the program's own transfer log; ";;" is what Qt expects between two file
    // filters.
    const QString file = ChooseFile(
        false, TranslateText(QStringLiteral("Recover from Transfer Log")), RawLogFilePath(),
        TranslateText(QStringLiteral("Transfer logs (*.txt)")) + QStringLiteral(";;") +
            TranslateText(QStringLiteral("All files (*)")));
    if (file.isEmpty() || !DM)
        return;
    TRecoveryTally tally;
    if (!RunJob(JobTitle::Recovery(), TJobUnit::Results, TJobEffect::WritesDatabase,
                [&](TJobContext& context) {
                    tally = RecoverFromLog(context.Connection(), file, context.Progress());
                    // The days the recovered results fall on, brought up to
                    // date here rather than when the page next reads them.
                    THistoryDays(context.Connection()).Refresh();
                }))
        return;
    // Reached only after a successful job, when the results and their days are both written.
    History.Refresh();
    ShowInfo(RecoveryText(tally));
}

// With no new results the first test ends the method before DM is touched; otherwise DM must
// exist. Five new results with two still pending make no copy, five with none pending make one.
QString TBackupCommands::KeepAutomaticCopy() {
    // A transfer whose results are not all stored has told its failure
    // already, and the database does not hold what it received: no copy
    // then, so the one fault is not told twice.
    if (History.NewInLastDownload() <= 0 || DM->PendingResults() > 0)
        return {};
    TJob job = JobOn(nullptr, JobTitle::AutomaticCopy(), TJobUnit::Bytes);
    job.Work = [](TJobContext& context) {
        MakeAutomaticCopy(DataFolder(), QDateTime::currentDateTime(), context.Progress());
    };
    // Run on the runner directly, because its status tells a cancelled copy from a failed one,
    // where RunJob gives just a bool.
    const TJobOutcome outcome = WindowJobs().Run(std::move(job));
    // A copy the user cancelled is no failure to tell.
    if (outcome.Status == TJobOutcome::Done || outcome.Status == TJobOutcome::Cancelled)
        return {};
    // Returned rather than shown, so the caller decides how to tell it.
    return TranslateText(QStringLiteral("The copy of the database kept after each download "
                                        "could not be made.")) +
           u' ' + outcome.Message;
}
