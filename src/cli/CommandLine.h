#pragma once

#include "PortDiscovery.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;
class QTextStream;

// The command line: `telvo --COMMAND ...` runs one command against the data
// folder the window uses and ends. Nothing is shown; success exits with 0
// and prints only what the command reports, a failure prints one line on
// standard error and exits with 1 (2 for a usage error).

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// What a command writes into the database's lock file while it holds it,
// so that another command refused the data can tell it from the window.
inline constexpr char CommandLockRole[] = "telvo command";

// What one run of a command gets.
struct TCliRun {
    QStringList Arguments;         // the command's own, without options
    QMap<QString, QString> Values; // options with their values ("--from" -> "2026-01-01")
    QTextStream& Out;
    QTextStream& Err;
    QIODevice& In;
};

// One command of the table. Options take one value each ("--from DAY" or
// "--from=DAY") and may stand anywhere after the command; flags take none.
struct TCliCommand {
    QString Name;        // "--backup"
    QString Usage;       // "--backup FILE [--passphrase-file F]"
    QString Description; // one line for --help
    int MinArguments = 0;
    int MaxArguments = 0;
    QStringList Options; // "--passphrase-file", ...
    // Whether the command needs the data folder and settings found first.
    bool UsesDataFolder = true;
    std::function<int(TCliRun&)> Run;
    QStringList Flags = {}; // "--yes", ...
};

// Every command, in the order --help lists them. Later commands are added
// here, one entry each.
const std::vector<TCliCommand>& CliCommands();

// Whether these arguments ask for the command line rather than the window:
// the first one after the program names a command ("--...", "-h", "-V").
// Decided before anything needs a display.
bool WantsCommandLine(int argc, char** argv);

// Runs the command the arguments name (arguments[0] is the program).
// Never throws.
int RunCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err, QIODevice& in);
// The same over another table of commands (tests bring commands of their own).
int RunCommandLine(const std::vector<TCliCommand>& commands, const QStringList& arguments,
                   QTextStream& out, QTextStream& err, QIODevice& in);

// Every name the parser knows: the commands, their short forms, their
// options and flags (the man page and --help name each).
QStringList CliOptionNames(const std::vector<TCliCommand>& commands);

// A FILE argument of "-": standard output for what a command writes,
// standard input for what it reads.
inline const QString StandardStreamName = QStringLiteral("-");

// How a passphrase is asked: a new one (a backup's) twice, one already
// chosen (a restore's) once.
enum class TPassphraseUse { New, Existing };

// The passphrase of a command: the first line of --passphrase-file when
// given (standard input for "-"); else, when standard input is a terminal,
// asked with a prompt on standard error without echo; else one line of
// standard input. Raises when there is none, or when the two lines of a
// new one differ. The caller wipes it (WipeSecret) once it is used.
QString ReadPassphrase(TCliRun& run, TPassphraseUse use = TPassphraseUse::Existing);

// Where --list-ports and --download find the serial ports; tests bring a
// list of their own (nullptr: this machine's).
void SetCommandPortEnumerator(TComPortEnumerator enumerator);

// The terminal standard input is, when it is one: its descriptor.
std::optional<int> InputTerminal(const QIODevice& in);
