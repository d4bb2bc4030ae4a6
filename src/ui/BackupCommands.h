#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;
class TDownloadSession;
class THistoryPage;

// The File menu's items that keep the results safe: a backup with a
// passphrase, its restore, the recovery from the transfer log, and the copy
// kept after each download that stored new results.
class TBackupCommands : public QObject {
    Q_OBJECT
public:
    // The items go into `fileMenu` before `before`; `window` owns the
    // dialogs. A restore or a recovery waits while `session` downloads.
    TBackupCommands(QWidget* window, QMenu* fileMenu, QAction* before,
                    const TDownloadSession& session, THistoryPage& history);

    void Backup();
    void Restore();
    void RecoverLog();
    // After a download that stored all it received, new results among
    // them: a copy in the data folder. Returns why it failed, else empty.
    QString KeepAutomaticCopy();

    QAction* BackupAction() const { return mniBackup; }
    QAction* RestoreAction() const { return mniRestore; }
    QAction* RecoverLogAction() const { return mniRecoverLog; }

    // The file and passphrase dialogs of those items; tests answer them.
    std::function<QString(bool save, const QString& title, const QString& proposed,
                          const QString& filter)>
        ChooseFile;
    std::function<std::optional<QString>(bool newBackup)> AskPassphrase;

signals:
    // A restore put other data in place of the ones shown.
    void DataReplaced();

private:
    const TDownloadSession& Session;
    THistoryPage& History;
    QAction* mniBackup = nullptr;
    QAction* mniRestore = nullptr;
    QAction* mniRecoverLog = nullptr;
};
