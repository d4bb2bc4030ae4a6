#include "CommandLine.h"

#include "DataFolderSetup.h"
#include "DialogService.h"
#include "Exception.h"
#include "FileLock.h"
#include "SecretWipe.h"
#include "Settings.h"
#include "Translation.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTextStream>
#include <algorithm>
#include <cstring>

namespace {

const QString PassphraseFileOption = QStringLiteral("--passphrase-file");
// A passphrase is one short line; a file longer than this holds none.
constexpr qint64 MaxPassphraseBytes = 4096;

QString OneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text.trimmed();
}

// Boxes that the shared code shows (a folder that cannot be made, say)
// become lines on standard error: no window is ever shown here. No command
// asks a question, and none may be answered for the user: one that comes
// all the same ends the command, unanswered, as its failure.
class TStandardErrorDialogs final : public IDialogService {
public:
    explicit TStandardErrorDialogs(QTextStream& err) : Err(err) {}
    int MessageBox(const TMessageBox& box) override {
        if (box.Buttons != TMsgButtons::Ok)
            throw Exception(
                TranslateText(QStringLiteral("A question the command line cannot answer: %1"))
                    .arg(OneLine(box.Text)));
        Err << QString(box.Text).replace(QLatin1String("\r\n"), QLatin1String(" ")) << Qt::endl;
        return IDOK;
    }

private:
    QTextStream& Err;
};

class TLockRoleSet {
public:
    explicit TLockRoleSet(const QByteArray& role) : Old(SetLockHolderRole(role)) {}
    ~TLockRoleSet() { SetLockHolderRole(Old); }
    TLockRoleSet(const TLockRoleSet&) = delete;
    TLockRoleSet& operator=(const TLockRoleSet&) = delete;

private:
    QByteArray Old;
};

class TDialogsInstalled {
public:
    explicit TDialogsInstalled(IDialogService* service) : Old(SetDialogService(service)) {}
    ~TDialogsInstalled() { SetDialogService(Old); }
    TDialogsInstalled(const TDialogsInstalled&) = delete;
    TDialogsInstalled& operator=(const TDialogsInstalled&) = delete;

private:
    IDialogService* Old;
};

int UsageError(QTextStream& err, const QString& text) {
    err << QStringLiteral("telvo: ") << OneLine(text)
        << QStringLiteral(" (telvo --help lists the commands)") << Qt::endl;
    return ExitUsage;
}

const TCliCommand* FindCommand(const std::vector<TCliCommand>& commands, const QString& name) {
    for (const TCliCommand& command : commands)
        if (command.Name == name)
            return &command;
    return nullptr;
}

// The caller wipes the line (WipeSecret) once it is used.
QString ReadLine(QIODevice& device, const QString& from) {
    // Read into a buffer of its own: the returning readLine sizes its
    // result down to the line, leaving the passphrase in the buffer it let go.
    QByteArray line(MaxPassphraseBytes + 1, '\0');
    const TWipeOnExit wipeLine(line);
    line.truncate(std::max<qint64>(device.readLine(line.data(), line.size()), 0));
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    QString text = QString::fromUtf8(line);
    if (text.isEmpty())
        throw Exception(TranslateText(QStringLiteral("No passphrase was given on %1")).arg(from));
    return text;
}

} // namespace

bool WantsCommandLine(int argc, char** argv) {
    return argc > 1 && std::strncmp(argv[1], "--", 2) == 0;
}

QString ReadPassphrase(TCliRun& run) {
    if (run.Values.contains(PassphraseFileOption)) {
        const QString path = run.Values.value(PassphraseFileOption);
        QFile file(path);
        // Unbuffered: no buffer of the file's keeps the passphrase.
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw Exception(
                TranslateText(QStringLiteral("Cannot read the passphrase file %1")).arg(path));
        return ReadLine(file, path);
    }
    return ReadLine(run.In, TranslateText(QStringLiteral("standard input")));
}

int RunCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err,
                   QIODevice& in) {
    return RunCommandLine(CliCommands(), arguments, out, err, in);
}

int RunCommandLine(const std::vector<TCliCommand>& commands, const QStringList& arguments,
                   QTextStream& out, QTextStream& err, QIODevice& in) {
    TStandardErrorDialogs dialogs(err);
    TDialogsInstalled installed(&dialogs);
    const TLockRoleSet role{QByteArray(CommandLockRole)};
    const QString name = arguments.value(1);
    const TCliCommand* command = FindCommand(commands, name);
    if (!command)
        return UsageError(err, TranslateText(QStringLiteral("unknown command %1")).arg(name));

    TCliRun run{{}, {}, out, err, in};
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (command->Options.contains(argument)) {
            if (i + 1 >= arguments.size())
                return UsageError(err,
                                  TranslateText(QStringLiteral("%1 needs a value")).arg(argument));
            if (run.Values.contains(argument))
                return UsageError(err,
                                  TranslateText(QStringLiteral("%1 is given twice")).arg(argument));
            run.Values.insert(argument, arguments[++i]);
        } else if (argument.startsWith(QLatin1String("--"))) {
            return UsageError(
                err,
                TranslateText(QStringLiteral("%1 does not take %2")).arg(command->Name, argument));
        } else {
            run.Arguments << argument;
        }
    }
    if (run.Arguments.size() < command->MinArguments ||
        run.Arguments.size() > command->MaxArguments)
        return UsageError(err,
                          TranslateText(QStringLiteral("usage: telvo %1")).arg(command->Usage));
    // Every argument a command takes names a file.
    if (run.Arguments.contains(QString()))
        return UsageError(
            err, TranslateText(QStringLiteral("%1 needs a file name, not an empty argument"))
                     .arg(command->Name));

    try {
        if (command->UsesDataFolder) {
            // Found exactly as the window finds them.
            InitAppPaths();
            if (AppInstalled())
                PrepareUserDataFolder(DataRoot);
        }
        const int status = command->Run(run);
        out.flush();
        return status;
    } catch (const std::exception& e) {
        out.flush();
        err << QStringLiteral("telvo: ") << OneLine(ExceptionMessage(e)) << Qt::endl;
        return ExitFailure;
    }
}
