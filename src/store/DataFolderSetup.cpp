/*
 * Creates a data folder and an encrypted database in it, and leaves alone a database that is
 * already there. CreateDataFolder looks for the database, makes the folder, settles the key file,
 * builds the database under a temporary name and links it to its final one. The key file comes
 * before the database because the password is read back from the folder.
 */
#include "DataFolderSetup.h"
#include "OwnerFile.h"

#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "Exception.h"
#include "SecretWipe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every missing level is made private: the results are health data.
void MakeDataFolder(const QString& dataFolder) {
    if (!CreateOwnerFolders(dataFolder))
        throw Exception(
            QStringLiteral("cannot create the folder %1: %2").arg(dataFolder, SystemError(errno)));
}

// exists() follows a symbolic link and is false when its target is gone, so isSymLink makes a
// dangling link count as a database too.
bool DatabaseThere(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

TSetupOutcome CreateDataFolder(const QString& dataFolder, TKeyChoice keyChoice, QString key) {
    const QString databasePath = dataFolder + u'/' + QLatin1String(DatabaseFileName);
    if (DatabaseThere(databasePath))
        return TSetupOutcome::DatabaseExists;
    MakeDataFolder(dataFolder);

    const TWipeOnExit wipeKey(key);
    // Stays false for Keep, so the clean-up below leaves a key file alone that this call did not
    // write.
    bool wroteKey = false;
    try {
        if (keyChoice != TKeyChoice::Keep) {
            if (keyChoice == TKeyChoice::New)
                key = GenerateDatabasePassword();
            WriteKeyFile(dataFolder, key);
            WipeSecret(key);
            wroteKey = true;
        }
        // Read back from the folder whatever the choice was, so the database is encrypted with the
        // password that ConnectDatabase will find there later.
        QString password = DatabasePassword(dataFolder);
        const TWipeOnExit wipePassword(password);

        // Built under a name of its own and put in place only when complete,
        // without ever replacing a database that appeared meanwhile.
        const QString partial =
            databasePath + QStringLiteral(".setup-%1").arg(QCoreApplication::applicationPid());
        QFile::remove(partial);
        CreateResultDatabase(partial, password);
        WipeSecret(password);
        const QByteArray from = QFile::encodeName(partial);
        const QByteArray to = QFile::encodeName(databasePath);
        // link() fails with EEXIST when the name is taken, where rename() would replace the file
        // silently.
        if (::link(from.constData(), to.constData()) != 0) {
            // Saved at once, since the unlink below may change errno.
            const int error = errno;
            ::unlink(from.constData());
            if (error == EEXIST) {
                if (wroteKey)
                    QFile::remove(KeyFilePath(dataFolder));
                return TSetupOutcome::DatabaseExists;
            }
            throw Exception(
                QStringLiteral("cannot create %1: %2").arg(databasePath, SystemError(error)));
        }
        ::unlink(from.constData());
    } catch (...) {
        if (wroteKey)
            QFile::remove(KeyFilePath(dataFolder));
        throw;
    }
    return TSetupOutcome::Created;
}

bool PrepareUserDataFolder(const QString& dataRoot) {
    return CreateDataFolder(dataRoot + QStringLiteral("/Data"), TKeyChoice::New) ==
           TSetupOutcome::Created;
}
