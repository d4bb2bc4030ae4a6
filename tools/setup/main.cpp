// telvo-setup [--new-key | --key-stdin] DIR
//
// Creates DIR/VEXADATA/Data/ (private to its owner) and in it a new
// database with the result store's four tables and one System_Info row,
// encrypted with the database password setting (the default, or the key
// file in that folder).
// --new-key writes a key file with a fresh random password first;
// --key-stdin writes one with the first line read from standard input.
// The password is never printed. An existing database is never replaced:
// the tool says so and exits with status 1.

#include "DataFolderSetup.h"
#include "DatabasePassword.h"
#include "Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <iostream>
#include <string>

namespace {

constexpr int ExitCreated = 0;
constexpr int ExitDatabaseExists = 1;
constexpr int ExitFailed = 2;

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
            keyChoice = TKeyChoice::FromText;
        else if (!arg.startsWith(QLatin1String("--")) && dir.isEmpty())
            dir = arg;
        else
            return Usage();
    }
    if (dir.isEmpty())
        return Usage();

    const QString dataFolder = QDir(dir).absoluteFilePath(QStringLiteral("VEXADATA/Data"));
    const QString databasePath = dataFolder + u'/' + QLatin1String(DatabaseFileName);
    TSetupOutcome outcome = TSetupOutcome::Created;
    try {
        QString key = keyChoice == TKeyChoice::FromText ? ReadKeyFromStdin() : QString();
        outcome = CreateDataFolder(dataFolder, keyChoice, key);
        key.fill(u'\0');
    } catch (const std::exception& e) {
        Complain(ExceptionMessage(e));
        return ExitFailed;
    }
    if (outcome == TSetupOutcome::DatabaseExists) {
        Complain(QStringLiteral("%1 already exists; it is left as it is.").arg(databasePath));
        return ExitDatabaseExists;
    }
    if (keyChoice != TKeyChoice::Keep)
        Say(QStringLiteral("Wrote the key file %1 (readable by its owner only).")
                .arg(KeyFilePath(dataFolder)));
    Say(QStringLiteral("Created %1").arg(databasePath));
    return ExitCreated;
}
