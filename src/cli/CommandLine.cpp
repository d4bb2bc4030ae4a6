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
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

const QString PassphraseFileOption = QStringLiteral("--passphrase-file");
// The short forms people type from habit.
const QList<std::pair<QString, QString>> ShortForms = {
    {QStringLiteral("-h"), QStringLiteral("--help")},
    {QStringLiteral("-V"), QStringLiteral("--version")}};
// A passphrase is one short line; a file longer than this holds none.
constexpr qint64 MaxPassphraseBytes = 4096;

QString OneLine(QString text) {
    // The pair is replaced first, so that "a\r\nb" becomes "a b"; replaced singly, the two
    // characters would leave two spaces.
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

// Puts a dialog service in place for one scope and the previous one back at its end. It cannot be
// copied, since a copy would restore the old service a second time.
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

// The terminal's settings while its echo is off, for the signal that ends
// the process meanwhile: the shell is not left typing blind.
termios SavedTerminal = {};
volatile std::sig_atomic_t SavedTerminalFd = -1;
constexpr int RestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreTerminalAndEnd(int signal) {
    if (SavedTerminalFd >= 0)
        ::tcsetattr(SavedTerminalFd, TCSANOW, &SavedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// What is typed is not shown while this lives; the line end still is, so
// the next prompt starts on a line of its own.
class TEchoOff {
public:
    explicit TEchoOff(int fd) : Fd(fd) {
        if (::tcgetattr(fd, &Saved) != 0)
            return;
        SavedTerminal = Saved;
        SavedTerminalFd = fd;
        for (std::size_t i = 0; i < std::size(RestoredSignals); ++i) {
            struct sigaction action = {};
            action.sa_handler = RestoreTerminalAndEnd;
            sigemptyset(&action.sa_mask);
            sigaction(RestoredSignals[i], &action, &Previous[i]);
        }
        termios quiet = Saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~TEchoOff() {
        if (SavedTerminalFd < 0)
            return;
        ::tcsetattr(Fd, TCSANOW, &Saved);
        SavedTerminalFd = -1;
        for (std::size_t i = 0; i < std::size(RestoredSignals); ++i)
            sigaction(RestoredSignals[i], &Previous[i], nullptr);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    int Fd;
    termios Saved = {};
    struct sigaction Previous[std::size(RestoredSignals)] = {};
};

// The echo goes off before the prompt shows: what is typed at once after
// it is never shown.
QString AskOnTerminal(TCliRun& run, int fd, const QString& prompt) {
    const TEchoOff quiet(fd);
    run.Err << prompt << Qt::flush;
    return ReadLine(run.In, TranslateText(QStringLiteral("standard input")));
}

// Splits "--name=value"; no value when there is no "=".
std::pair<QString, std::optional<QString>> NameAndValue(const QString& argument) {
    const qsizetype equals = argument.indexOf(u'=');
    if (!argument.startsWith(QLatin1String("--")) || equals < 0)
        return {argument, std::nullopt};
    return {argument.left(equals), argument.mid(equals + 1)};
}

} // namespace

bool WantsCommandLine(int argc, char** argv) {
    if (argc <= 1)
        return false;
    for (const auto& [shortForm, longForm] : ShortForms)
        if (QString::fromLocal8Bit(argv[1]) == shortForm)
            return true;
    return std::strncmp(argv[1], "--", 2) == 0;
}

QStringList CliOptionNames(const std::vector<TCliCommand>& commands) {
    QStringList names;
    for (const auto& [shortForm, longForm] : ShortForms)
        names << shortForm;
    for (const TCliCommand& command : commands)
        names << command.Name << command.Options << command.Flags;
    names.removeDuplicates();
    return names;
}

std::optional<int> InputTerminal(const QIODevice& in) {
    const auto* file = qobject_cast<const QFile*>(&in);
    if (!file || file->handle() < 0 || ::isatty(file->handle()) != 1)
        return std::nullopt;
    return file->handle();
}

QString ReadPassphrase(TCliRun& run, TPassphraseUse use) {
    if (run.Values.contains(PassphraseFileOption) &&
        run.Values.value(PassphraseFileOption) == StandardStreamName)
        return ReadLine(run.In, TranslateText(QStringLiteral("standard input")));
    if (!run.Values.contains(PassphraseFileOption)) {
        if (const std::optional<int> terminal = InputTerminal(run.In)) {
            QString passphrase =
                AskOnTerminal(run, *terminal, TranslateText(QStringLiteral("Passphrase:")) + u' ');
            if (use == TPassphraseUse::Existing)
                return passphrase;
            const TWipeOnExit wipeFirst(passphrase);
            QString again = AskOnTerminal(
                run, *terminal, TranslateText(QStringLiteral("The same passphrase again:")) + u' ');
            const TWipeOnExit wipeAgain(again);
            if (again != passphrase)
                throw Exception(TranslateText(
                    QStringLiteral("The two passphrases differ; nothing was written")));
            return SecretCopy(passphrase);
        }
    }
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
    QString name = arguments.value(1);
    for (const auto& [shortForm, longForm] : ShortForms)
        if (name == shortForm)
            name = longForm;
    // "--export-csv=FILE": the value is the command's first argument.
    const auto [commandName, commandValue] = NameAndValue(name);
    const TCliCommand* command = FindCommand(commands, commandName);
    if (!command)
        return UsageError(err,
                          TranslateText(QStringLiteral("unknown command %1")).arg(commandName));

    TCliRun run{{}, {}, out, err, in};
    if (commandValue) {
        if (command->MaxArguments == 0)
            return UsageError(
                err, TranslateText(QStringLiteral("%1 takes no value")).arg(command->Name));
        run.Arguments << *commandValue;
    }
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const auto [option, value] = NameAndValue(arguments[i]);
        if (command->Options.contains(option)) {
            if (!value && i + 1 >= arguments.size())
                return UsageError(err,
                                  TranslateText(QStringLiteral("%1 needs a value")).arg(option));
            if (run.Values.contains(option))
                return UsageError(err,
                                  TranslateText(QStringLiteral("%1 is given twice")).arg(option));
            run.Values.insert(option, value ? *value : arguments[++i]);
        } else if (command->Flags.contains(option)) {
            if (value)
                return UsageError(err,
                                  TranslateText(QStringLiteral("%1 takes no value")).arg(option));
            run.Values.insert(option, QString());
        } else if (option.startsWith(QLatin1String("--"))) {
            return UsageError(
                err,
                TranslateText(QStringLiteral("%1 does not take %2")).arg(command->Name, option));
        } else {
            run.Arguments << arguments[i];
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
