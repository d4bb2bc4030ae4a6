#include "BackupCommands.h"

#include "Backup.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "DialogService.h"
#include "DownloadSession.h"
#include "Exception.h"
#include "HistoryPage.h"
#include "LogRecovery.h"
#include "MessageBoxes.h"
#include "PassphraseDialog.h"
#include "SafeSave.h"
#include "ScreenCursor.h"
#include "SecretWipe.h"
#include "Settings.h"
#include "StartUp.h"
#include "TrTexts.h"
#include "UnitLog.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

namespace {

const QString CRLF = QStringLiteral("\r\n");

QString DataFolder() {
    return QFileInfo(TDM::DatabaseFilePath()).absolutePath();
}

// The wait cursor for as long as the work takes.
class TBusy {
public:
    TBusy() { SetScreenCursor(TScreenCursor::HourGlass); }
    ~TBusy() { SetScreenCursor(TScreenCursor::Default); }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;
};

QString BackupFilter() {
    return TranslateText(QStringLiteral("TELVO backups (*.telvobackup)"));
}

} // namespace

TBackupCommands::TBackupCommands(QWidget* window, QMenu* fileMenu, QAction* before,
                                 const TDownloadSession& session, THistoryPage& history)
    : QObject(window), Session(session), History(history) {
    fileMenu->insertSeparator(before);
    const auto add = [&](const char* text, const char* name, void (TBackupCommands::*handler)()) {
        QAction* action = new QAction(fileMenu);
        SetTrText(action, text);
        action->setObjectName(QLatin1String(name));
        fileMenu->insertAction(before, action);
        connect(action, &QAction::triggered, this,
                [this, handler] { RunProtected([this, handler] { (this->*handler)(); }); });
        return action;
    };
    mniBackup = add(TR_NOOP("Back &Up..."), "mniBackup", &TBackupCommands::Backup);
    mniRestore = add(TR_NOOP("&Restore..."), "mniRestore", &TBackupCommands::Restore);
    mniRecoverLog = add(TR_NOOP("Reco&ver from Transfer Log..."), "mniRecoverLog",
                        &TBackupCommands::RecoverLog);
    fileMenu->insertSeparator(before);

    ChooseFile = [window](bool save, const QString& title, const QString& proposed,
                          const QString& filter) {
        return save ? QFileDialog::getSaveFileName(window, title, proposed, filter)
                    : QFileDialog::getOpenFileName(window, title, proposed, filter);
    };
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
    const QString proposed = QDir::homePath() + u'/' + ProposedBackupFileName(QDate::currentDate());
    QString file =
        ChooseFile(true, TranslateText(QStringLiteral("Back Up")), proposed, BackupFilter());
    if (file.isEmpty())
        return;
    file = WithExtension(file, BackupExtension);
    std::optional<QString> passphrase = AskPassphrase(true);
    if (!passphrase)
        return;
    const TWipeOnExit wipePassphrase(*passphrase);
    try {
        TBusy busy;
        QString key = DatabasePassword(DataFolder());
        const TWipeOnExit wipeKey(key);
        WriteBackup(TDM::DatabaseFilePath(), key, file, *passphrase);
    } catch (const std::exception& e) {
        ShowError(TranslateText(QStringLiteral("The backup was not written.")) + CRLF +
                  ExceptionMessage(e));
        return;
    }
    ShowInfo(TranslateText(QStringLiteral("The backup was written to %1.")).arg(file));
}

void TBackupCommands::Restore() {
    if (Session.Downloading) {
        ShowInfo(TranslateText(QStringLiteral("A backup cannot be restored while downloading.")));
        return;
    }
    const QString file = ChooseFile(false, TranslateText(QStringLiteral("Restore")),
                                    QDir::homePath(), BackupFilter());
    if (file.isEmpty())
        return;
    std::optional<QString> passphrase = AskPassphrase(false);
    if (!passphrase)
        return;
    const TWipeOnExit wipePassphrase(*passphrase);
    TBackupSummary summary;
    try {
        TBusy busy;
        summary = ReadBackupSummary(file, *passphrase);
    } catch (const std::exception& e) {
        ShowError(ExceptionMessage(e));
        return;
    }
    if (ShowQuestion(
            TranslateText(QStringLiteral("The backup holds %1.")).arg(SummaryText(summary)) + CRLF +
            CRLF +
            TranslateText(QStringLiteral(
                "Restore it in place of the data stored now? The data stored now are "
                "kept as a safety copy in the data folder."))) != IDYES)
        return;
    TRestoreOutcome outcome;
    try {
        TBusy busy;
        outcome = RestoreBackup(file, *passphrase, DataFolder());
    } catch (const std::exception& e) {
        ShowError(
            TranslateText(QStringLiteral("The backup was not restored; nothing was changed.")) +
            CRLF + ExceptionMessage(e));
        return;
    }
    // The connection still has the file that was replaced.
    if (DM && DM->ConnectDatabase(TDM::DatabaseFilePath()))
        History.Refresh();
    emit DataReplaced();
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
    const QString file = ChooseFile(
        false, TranslateText(QStringLiteral("Recover from Transfer Log")), RawLogFilePath(),
        TranslateText(QStringLiteral("Transfer logs (*.txt)")) + QStringLiteral(";;") +
            TranslateText(QStringLiteral("All files (*)")));
    if (file.isEmpty() || !DM)
        return;
    TRecoveryTally tally;
    try {
        TBusy busy;
        tally = RecoverFromLog(DM->adoConn, file);
    } catch (const std::exception& e) {
        ShowError(ExceptionMessage(e));
        return;
    }
    History.Refresh();
    ShowInfo(RecoveryText(tally));
}

QString TBackupCommands::KeepAutomaticCopy() {
    // A transfer whose results are not all stored has told its failure
    // already, and the database does not hold what it received: no copy
    // then, so the one fault is not told twice.
    if (History.NewInLastDownload() <= 0 || DM->PendingResults() > 0)
        return {};
    try {
        MakeAutomaticCopy(DataFolder(), QDateTime::currentDateTime());
        return {};
    } catch (const std::exception& e) {
        return TranslateText(QStringLiteral("The copy of the database kept after each download "
                                            "could not be made.")) +
               u' ' + ExceptionMessage(e);
    }
}
