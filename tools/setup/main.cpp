// telvo-setup [--new-key | --key-stdin] DIR
//
// Creates DIR/VEXADATA/Data/ and in it a new database with the result
// store's four tables and one System_Info row, encrypted with the database
// password setting (the default, or the key file in that folder).
// --new-key writes a key file with a fresh random password first;
// --key-stdin writes one with the first line read from standard input.
// The password is never printed. An existing database is never replaced:
// the tool says so and exits with status 1.

#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "Exception.h"
#include "OwnerFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

constexpr int ExitCreated = 0;
constexpr int ExitDatabaseExists = 1;
constexpr int ExitFailed = 2;

enum class TKeyChoice { Keep, New, FromStdin };

void Say(const QString& text) {
    std::cout << text.toLocal8Bit().constData() << std::endl;
}

void Complain(const QString& text) {
    std::cerr << "telvo-setup: " << text.toLocal8Bit().constData() << std::endl;
}

int Usage() {
    Complain(QStringLiteral("usage: telvo-setup [--new-key | --key-stdin] DIR"));
    return ExitFailed;
}

QString ReadKeyFromStdin() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString key = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return key;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TKeyChoice keyChoice = TKeyChoice::Keep;
    QString dir;
    const QStringList args = app.arguments().mid(1);
    for (const QString& arg : args) {
        if (arg == QLatin1String("--new-key") && keyChoice == TKeyChoice::Keep)
            keyChoice = TKeyChoice::New;
        else if (arg == QLatin1String("--key-stdin") && keyChoice == TKeyChoice::Keep)
            keyChoice = TKeyChoice::FromStdin;
        else if (!arg.startsWith(QLatin1String("--")) && dir.isEmpty())
            dir = arg;
        else
            return Usage();
    }
    if (dir.isEmpty())
        return Usage();

    const QString dataFolder = QDir(dir).absoluteFilePath(QStringLiteral("VEXADATA/Data"));
    const QString databasePath = dataFolder + u'/' + QLatin1String(DatabaseFileName);
    if (QFileInfo::exists(databasePath) || QFileInfo(databasePath).isSymLink()) {
        Complain(QStringLiteral("%1 already exists; it is left as it is.").arg(databasePath));
        return ExitDatabaseExists;
    }
    // The data folders will hold results in clear text (the transfer log):
    // the levels made here are their owner's alone.
    const QString dataRoot = QFileInfo(dataFolder).absolutePath();
    if (!QDir().mkpath(QFileInfo(dataRoot).absolutePath()) ||
        (!CreateOwnerFolder(dataRoot) && errno != EEXIST) ||
        (!CreateOwnerFolder(dataFolder) && errno != EEXIST) || !QFileInfo(dataFolder).isDir()) {
        Complain(QStringLiteral("cannot create the folder %1").arg(dataFolder));
        return ExitFailed;
    }

    bool wroteKey = false;
    try {
        if (keyChoice != TKeyChoice::Keep) {
            QString key =
                keyChoice == TKeyChoice::New ? GenerateDatabasePassword() : ReadKeyFromStdin();
            WriteKeyFile(dataFolder, key);
            key.fill(u'\0');
            wroteKey = true;
        }
        QString password = DatabasePassword(dataFolder);

        // Built under a name of its own and put in place only when complete,
        // without ever replacing a database that appeared meanwhile.
        const QString partial =
            databasePath + QStringLiteral(".setup-%1").arg(QCoreApplication::applicationPid());
        QFile::remove(partial);
        try {
            CreateResultDatabase(partial, password);
        } catch (...) {
            password.fill(u'\0');
            throw;
        }
        password.fill(u'\0');
        const QByteArray from = QFile::encodeName(partial);
        const QByteArray to = QFile::encodeName(databasePath);
        if (::link(from.constData(), to.constData()) != 0) {
            const int error = errno;
            ::unlink(from.constData());
            if (error == EEXIST) {
                Complain(
                    QStringLiteral("%1 already exists; it is left as it is.").arg(databasePath));
                if (wroteKey)
                    QFile::remove(KeyFilePath(dataFolder));
                return ExitDatabaseExists;
            }
            throw Exception(QStringLiteral("cannot create %1: %2")
                                .arg(databasePath, QString::fromLocal8Bit(std::strerror(error))));
        }
        ::unlink(from.constData());
    } catch (const std::exception& e) {
        if (wroteKey)
            QFile::remove(KeyFilePath(dataFolder));
        Complain(ExceptionMessage(e));
        return ExitFailed;
    }

    if (wroteKey)
        Say(QStringLiteral("Wrote the key file %1 (readable by its owner only).")
                .arg(KeyFilePath(dataFolder)));
    Say(QStringLiteral("Created %1").arg(databasePath));
    return ExitCreated;
}
