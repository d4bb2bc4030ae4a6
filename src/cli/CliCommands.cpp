/*
 * Runs the command line's data commands and holds the table that describes all commands. Each
 * table entry ties an option name to its usage, its limits on arguments and options, and the
 * function to run; that function takes a TCliRun with the arguments and option values and writes
 * its result to run.Out. Commands return ExitOk or raise an Exception, so a failure is never a
 * return value here. The ones that touch data share one shape: check options and persons, open the
 * database or take the lock, do the long work inside RunJob, then turn the returned status into an
 * error or a summary. Download, ListPorts and ListPeople appear in the table but are defined in
 * CliDownload.cpp.
 */
#include "Backup.h"
#include "CliSupport.h"
#include "CommandLine.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "Exception.h"
#include "FhirExport.h"
#include "FileLock.h"
#include "HistoryCsv.h"
#include "HistoryImport.h"
#include "HistoryStore.h"
#include "JobRunner.h"
#include "JobTitles.h"
#include "LogRecovery.h"
#include "PersonStore.h"
#include "SecretWipe.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "TerminalProgress.h"
#include "Translation.h"
#include "UnitLog.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

const QString DayFormat = QStringLiteral("yyyy-MM-dd");

// An absent option gives an invalid QDate, which callers read as "no limit". An option that is
// present must hold a real day: 30 February raises, and so does an empty value, so a mistyped
// limit can never widen the period silently.
QDate DayOption(const TCliRun& run, const QString& option) {
    if (!run.Values.contains(option))
        return {};
    const QDate day = QDate::fromString(run.Values.value(option), DayFormat);
    if (!day.isValid())
        throw Exception(TranslateText(QStringLiteral("%1 needs a date as YYYY-MM-DD, not %2"))
                            .arg(option, run.Values.value(option)));
    return day;
}

const QString PersonOption = QStringLiteral("--person");

// The labels of some are made against the full list persons, because a label depends on who else
// shares the name. Passing the shorter list for both would be right only when it is the full list,
// as in Person.
QString QuotedLabels(const std::vector<TPatient>& some, const std::vector<TPatient>& persons) {
    QStringList labels;
    for (const TPatient& p : some)
        labels << u'"' + PersonLabel(p, persons) + u'"';
    return labels.join(QLatin1String(", "));
}

// The person a --person names: their name, or with namesakes the name with
// the birth date as the window lists it.
qint64 PersonOf(TSqlConnection& connection, const QString& name) {
    const std::vector<TPatient> persons = TPersonStore(connection).Persons();
    // An unambiguous match wins at once. Only when there is none are the namesakes collected, to
    // tell "several are called this" from "no one is". The error for several lists labels in the
    // form that --person accepts.
    if (const std::optional<qint64> person = PersonNamed(name, persons))
        return *person;
    const std::vector<TPatient> namesakes = PersonsCalled(name, persons);
    // The count goes in by its own arg call and fills %1; the two texts then fill %2 and %3 in a
    // single call. Chaining the texts one by one would let a name that contains a marker such as
    // %3 be filled in by the next call.
    if (namesakes.size() > 1)
        throw Exception(TranslateText(QStringLiteral("%1 persons are called %2: %3"))
                            .arg(namesakes.size())
                            .arg(name, QuotedLabels(namesakes, persons)));
    throw Exception(TranslateText(QStringLiteral("No person is called %1")).arg(name));
}

// RequireDatabase comes before the passphrase, so that a failure there ends the command before the
// user is asked to type anything.
int Backup(TCliRun& run) {
    RequireDatabase();
    QString passphrase = ReadPassphrase(run, TPassphraseUse::New);
    // Declared after the string it refers to, and so destroyed before it, whether the function
    // returns or an exception leaves it. Keep each guard directly below its string: anything that
    // raises in between would skip the wipe.
    const TWipeOnExit wipePassphrase(passphrase);
    QString key = DatabasePassword(DataFolder());
    const TWipeOnExit wipeKey(key);
    RunJob(JobTitle::Backup(), TJobUnit::Bytes, [&](TJobContext& context) {
        // Arguments[0] is read without a check here and in the other commands that take a FILE;
        // they rely on the table's minimum of one argument.
        WriteBackup(TDM::DatabaseFilePath(), key, run.Arguments[0], passphrase, context.Progress());
    });
    return ExitOk;
}

// Unlike the other commands on the data, this one does not call RequireDatabase and opens no
// connection: it works on the data folder under the exclusive lock alone.
int Restore(TCliRun& run) {
    QString passphrase = ReadPassphrase(run);
    const TWipeOnExit wipePassphrase(passphrase);
    // Held for the whole restore: the window cannot open the database
    // meanwhile, and a running window makes the restore refuse.
    TExclusiveFileLock lock;
    if (!lock.Acquire(LockFile())) {
        // The reason is asked for only after the lock was not obtained. An empty reason means no
        // refusal explains it, so the message names the lock file instead.
        const QString reason = RefusalReason();
        throw Exception(reason.isEmpty() ? TranslateText(QStringLiteral("Cannot create the lock "
                                                                        "file %1"))
                                               .arg(LockFile())
                                         : reason);
    }
    // Filled by reference inside the job and read straight after it, so this relies on RunJob
    // returning only when the body has run. The tallies, previews and save results of the other
    // commands depend on the same order.
    TRestoreOutcome outcome;
    RunJob(JobTitle::Restore(), TJobUnit::Bytes, [&](TJobContext& context) {
        outcome = RestoreBackup(run.Arguments[0], passphrase, DataFolder(), context.Progress());
    });
    run.Out << TranslateText(QStringLiteral("Restored: %1")).arg(SummaryText(outcome.Summary))
            << Qt::endl;
    if (!outcome.SafetyCopy.isEmpty())
        run.Out << TranslateText(QStringLiteral("The data replaced are kept in %1"))
                       .arg(outcome.SafetyCopy)
                << Qt::endl;
    return ExitOk;
}

// The log is optional: without an argument the program's own raw log is read, with one the given
// file. The table allows zero or one argument to match.
int RecoverLog(TCliRun& run) {
    RequireDatabase();
    const QString log = run.Arguments.isEmpty() ? RawLogFilePath() : run.Arguments[0];
    TSqlConnection connection;
    OpenForWriting(connection);
    TRecoveryTally tally;
    RunJob(JobTitle::Recovery(), TJobUnit::Results, [&](TJobContext& context) {
        tally = RecoverFromLog(connection, log, context.Progress());
    });
    run.Out << RecoveryText(tally) << Qt::endl;
    return ExitOk;
}

THistoryPeriod PeriodOptions(const TCliRun& run) {
    THistoryPeriod period;
    // The default of the field stays when the option is missing, so either end of the period can
    // be left open: --from alone reaches from that day onwards.
    if (const QDate from = DayOption(run, QStringLiteral("--from")); from.isValid())
        period.From = from;
    if (const QDate to = DayOption(run, QStringLiteral("--to")); to.isValid())
        period.To = to;
    return period;
}

// A save's failure as the one line the command line reports.
void RaiseUnlessSaved(const TSaveResult& saved, const QString& file) {
    // Detail changes its meaning with the status: for FolderNotWritable and IsFolder it is the
    // path to name, for Failed it is the reason, and the other cases do not use it. There is no
    // default case, so a compiler that warns about unhandled enumerators points at a status added
    // later; without a case of its own it would pass as saved.
    switch (saved.Status) {
    case TSaveStatus::Saved:
        break;
    case TSaveStatus::NoResults:
        throw Exception(
            TranslateText(QStringLiteral("No results in that period; %1 was not written"))
                .arg(file));
    case TSaveStatus::FileInUse:
        throw Exception(TranslateText(QStringLiteral("%1 is in use by another program")).arg(file));
    case TSaveStatus::FolderNotWritable:
        throw Exception(
            TranslateText(QStringLiteral("The folder %1 cannot be written")).arg(saved.Detail));
    case TSaveStatus::IsFolder:
        throw Exception(TranslateText(QStringLiteral("%1 is a folder")).arg(saved.Detail));
    case TSaveStatus::Failed:
        throw Exception(
            TranslateText(QStringLiteral("Cannot write %1: %2")).arg(file, saved.Detail));
    }
}

int ExportCsv(TCliRun& run) {
    // The dates are checked before the connection is opened, so a bad one fails without touching
    // the database.
    const THistoryPeriod period = PeriodOptions(run);
    TSqlConnection connection;
    OpenForReading(connection);
    THistoryFilter filter;
    filter.Period = period;
    // Without --person the filter names no one and the results of everyone are exported. Person,
    // used for FHIR and the import, instead insists on a single person.
    if (run.Values.contains(PersonOption))
        filter.Person = PersonOf(connection, run.Values.value(PersonOption));
    // Made after the name was resolved, so an unknown person is reported before any output is set
    // up. File() is where the data are written, Name() is what messages call it.
    const TCommandOutput output(run.Arguments[0], HistoryCsv::Extension);
    // Streamed as the window streams it: a history of any length is
    // written through a few blocks of memory, never held whole.
    const THistoryStore store(connection);
    const qint64 count = store.Count(filter);
    // NoResults always raises, so nothing below runs with a count of zero.
    if (count == 0)
        RaiseUnlessSaved({TSaveStatus::NoResults, {}}, output.Name());
    TSaveResult saved;
    RunJob(JobTitle::ExportCsv(), TJobUnit::Results, [&](TJobContext& context) {
        saved = HistoryCsv::StreamCsv(
            output.File(),
            [&](const THistoryStoredVisitor& visitor) {
                // The writer drives the loop: StreamCsv passes in its visitor and the store calls
                // it for the stored results that match the filter, the same filter the count was
                // taken with.
                return store.ForEachStored(filter, visitor);
            },
            count, context.Progress());
    });
    RaiseUnlessSaved(saved, output.Name());
    // Only after the status was checked, so that a failed save is never delivered.
    output.Deliver(run.Out);
    return ExitOk;
}

// The person --person names; without it the only person, or no one when
// there is none. With several the command does not guess whose results are
// meant: it names the choices.
TFhirPerson Person(TSqlConnection& connection, const TCliRun& run) {
    TPatient patient;
    if (run.Values.contains(PersonOption)) {
        patient =
            *TPersonStore(connection).Person(PersonOf(connection, run.Values.value(PersonOption)));
    } else {
        const std::vector<TPatient> persons = TPersonStore(connection).Persons();
        // Two or more persons without --person raise; exactly one is taken; with none, patient
        // stays as it was constructed.
        if (persons.size() > 1)
            throw Exception(
                TranslateText(QStringLiteral("%1 persons are kept; name one with --person: %2"))
                    .arg(persons.size())
                    .arg(QuotedLabels(persons, persons)));
        if (!persons.empty())
            patient = persons.front();
    }
    TFhirPerson person;
    // The id is copied only if there is one, so with no person kept the result keeps its default
    // Id.
    if (patient.Id)
        person.Id = *patient.Id;
    person.Name = patient.Name;
    person.BirthDate = patient.BirthDate;
    return person;
}

int ExportFhir(TCliRun& run) {
    TSqlConnection connection;
    OpenForReading(connection);
    TFhirRequest request;
    // The options are read after the database is opened, in contrast to ExportCsv, and no count is
    // taken first: an export without results is recognised by the status that WriteBundle returns.
    request.Period = PeriodOptions(run);
    request.Person = Person(connection, run);
    request.Limits = Fhir::StoredMeterLimits(connection);
    const TCommandOutput output(run.Arguments[0], Fhir::Extension);
    TSaveResult saved;
    RunJob(JobTitle::ExportFhir(), TJobUnit::Results, [&](TJobContext& context) {
        saved = Fhir::WriteBundle(connection, output.File(), request, context.Progress());
    });
    RaiseUnlessSaved(saved, output.Name());
    output.Deliver(run.Out);
    return ExitOk;
}

// Imports the good rows and says what it did; the rows with a problem are
// listed on standard output, one line each, so a script sees them.
int ImportCsv(TCliRun& run) {
    // The file first: one that cannot be read never has the database
    // opened for writing.
    const TCommandInput input(run.Arguments[0], run.In);
    const QString path = input.Name();
    QFile file(input.File());
    if (const QString refused = OpenImportFile(input.File(), file); !refused.isEmpty())
        throw Exception(TranslateText(QStringLiteral("Cannot read %1: %2")).arg(path, refused));
    RequireDatabase();
    TSqlConnection connection;
    OpenForWriting(connection);
    // Settled before the file is read through, so a choice between several persons is reported
    // without a long preview first.
    const TFhirPerson person = Person(connection, run);
    TImportPreview preview;
    // First of two passes over the same open file. This one classifies the rows and yields the
    // digest that the second is given.
    RunJob(JobTitle::ReadImport(), TJobUnit::Bytes, [&](TJobContext& context) {
        preview = PreviewImport(connection, file, context.Progress());
    });
    if (preview.FileProblem != TFileProblem::None)
        throw Exception(FileProblemText(preview.FileProblem));
    // The preview has moved the read position, and StoreImport reads the same QFile again; without
    // the rewind it would not begin at the first row.
    file.seek(0);
    // A file is recorded by its name without folders, so /data/june.csv becomes june.csv. Standard
    // input has no such path, and its display name is used as it is.
    const QString source =
        run.Arguments[0] == StandardStreamName ? path : QFileInfo(path).fileName();
    TImportOutcome outcome;
    RunJob(JobTitle::Import(), TJobUnit::Bytes, [&](TJobContext& context) {
        outcome =
            StoreImport(connection, file, source, person.Id, preview.Digest, context.Progress());
    });
    // The two passes must see the same content, as the counts printed below come partly from the
    // preview and partly from the import.
    if (outcome.Status == TImportOutcome::TStatus::FileChanged)
        throw Exception(TranslateText(QStringLiteral("%1 changed while it was read")).arg(path));
    if (outcome.Status != TImportOutcome::TStatus::Imported)
        throw Exception(FileProblemText(TFileProblem::Unreadable));
    // Printed only once the import has succeeded. Listed may also hold rows without a problem, and
    // these are passed over.
    for (const TPreviewRow& row : preview.Listed)
        if (row.Problem != TRowProblem::None)
            run.Out << TranslateText(QStringLiteral("Line %1: %2"))
                           .arg(row.Line)
                           .arg(RowProblemText(row.Problem))
                    << Qt::endl;
    // Added comes from the import, the other counts from the preview. Ten rows might give 6 new, 2
    // known and 1 left out, with 1 repeating another. The line is left open here so that the
    // repeats can follow on it; the Qt::endl after them closes it.
    run.Out << TranslateText(QStringLiteral("Imported: %1 new, %2 already in the history, %3 left "
                                            "out"))
                   .arg(outcome.Added)
                   .arg(preview.Known)
                   .arg(preview.WithProblems());
    // The counts add up to the file's rows: those the file repeats too.
    if (preview.Repeated > 0)
        run.Out << ", "
                << TranslateText(QStringLiteral("%1 repeat another row of the file"))
                       .arg(preview.Repeated);
    run.Out << Qt::endl;
    return ExitOk;
}

int Help(TCliRun& run) {
    run.Out << TranslateText(QStringLiteral("Usage: telvo [--COMMAND ...]")) << Qt::endl;
    run.Out << TranslateText(QStringLiteral("Without a command the window starts.")) << Qt::endl
            << Qt::endl;
    // Walks the same table that holds the commands, so a new entry shows up here without further
    // work, in table order.
    for (const TCliCommand& command : CliCommands())
        run.Out << QStringLiteral("  telvo ") << command.Usage << Qt::endl
                << QStringLiteral("      ") << command.Description << Qt::endl;
    run.Out
        << Qt::endl
        << TranslateText(QStringLiteral(
               "A passphrase is read from standard input (one line) or from --passphrase-file "
               "F, never from an argument."))
        << Qt::endl
        << TranslateText(QStringLiteral(
               "On a terminal it is asked without echo, twice for a new backup. An option's "
               "value may follow it or be joined to it with an equals sign; FILE \"-\" is standard "
               "output for an export, standard input for the import."))
        << Qt::endl
        << TranslateText(QStringLiteral(
               "Exit status: 0 done, 1 failed or refused (one line on standard error), 2 "
               "wrong arguments."))
        << Qt::endl;
    return ExitOk;
}

// TELVO_VERSION has to be a macro that expands to a string literal, since QStringLiteral accepts
// nothing else.
int Version(TCliRun& run) {
    run.Out << QStringLiteral("telvo %1").arg(QStringLiteral(TELVO_VERSION)) << Qt::endl;
    return ExitOk;
}

} // namespace

const std::vector<TCliCommand>& CliCommands() {
    // Built once, at the first call, and kept. The descriptions are translated at that moment, so
    // the language must be set before then; a later change would not reach them. Help calls this
    // function only when it runs, not while the table is being built, so the two do not recurse.
    static const std::vector<TCliCommand> commands = [] {
        const QString passphrase = QStringLiteral("--passphrase-file");
        std::vector<TCliCommand> list;
        // The fields are positional: name, usage, description, fewest and most arguments, options
        // that take a value, a bool that is false just for --help and --version, and the function.
        // An option a command reads must be listed in its entry as well as in the usage text.
        list.push_back({QStringLiteral("--backup"),
                        QStringLiteral("--backup FILE [--passphrase-file F]"),
                        TranslateText(QStringLiteral(
                            "Writes a backup of all data, encrypted with a passphrase.")),
                        1,
                        1,
                        {passphrase},
                        true,
                        Backup});
        list.push_back({QStringLiteral("--restore"),
                        QStringLiteral("--restore FILE [--passphrase-file F]"),
                        TranslateText(QStringLiteral(
                            "Replaces the data with a backup's; the data replaced are kept as a "
                            "safety copy. Refused while the window is open.")),
                        1,
                        1,
                        {passphrase},
                        true,
                        Restore});
        list.push_back({QStringLiteral("--recover-log"),
                        QStringLiteral("--recover-log [LOG]"),
                        TranslateText(QStringLiteral(
                            "Adds to the history the results of the transfer log (or LOG) that "
                            "it lacks. Refused while the window is open.")),
                        0,
                        1,
                        {},
                        true,
                        RecoverLog});
        list.push_back({QStringLiteral("--export-csv"),
                        QStringLiteral("--export-csv FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD] "
                                       "[--person NAME]"),
                        TranslateText(QStringLiteral(
                            "Writes the history's results as CSV; one person's with --person.")),
                        1,
                        1,
                        {QStringLiteral("--from"), QStringLiteral("--to"), PersonOption},
                        true,
                        ExportCsv});
        list.push_back(
            {QStringLiteral("--export-fhir"),
             QStringLiteral(
                 "--export-fhir FILE [--person NAME] [--from YYYY-MM-DD] [--to YYYY-MM-DD]"),
             TranslateText(QStringLiteral(
                 "Writes a person's results as a FHIR R4 Bundle for a clinic's system.")),
             1,
             1,
             {QStringLiteral("--person"), QStringLiteral("--from"), QStringLiteral("--to")},
             true,
             ExportFhir});
        list.push_back({QStringLiteral("--import-csv"),
                        QStringLiteral("--import-csv FILE [--person NAME]"),
                        TranslateText(QStringLiteral(
                            "Adds the results of a CSV file to the history; rows it holds "
                            "already and rows with a problem are left out. Refused while the "
                            "window is open.")),
                        1,
                        1,
                        {QStringLiteral("--person")},
                        true,
                        ImportCsv});
        // The one entry with the last field filled: --yes is a flag without a value, so it stands
        // apart from the options that take one, and that list is empty here.
        list.push_back({QStringLiteral("--download"),
                        QStringLiteral("--download [--yes]"),
                        TranslateText(QStringLiteral(
                            "Reads the meter into the list and the history as Download does; "
                            "--yes answers its question. Refused while the window is open.")),
                        0,
                        0,
                        {},
                        true,
                        Download,
                        {QStringLiteral("--yes")}});
        list.push_back(
            {QStringLiteral("--list-ports"),
             QStringLiteral("--list-ports"),
             TranslateText(QStringLiteral("Lists the serial ports found, with their COM numbers.")),
             0,
             0,
             {},
             true,
             ListPorts});
        list.push_back({QStringLiteral("--list-people"),
                        QStringLiteral("--list-people"),
                        TranslateText(QStringLiteral(
                            "Lists the people of the history, one a line, as --person takes "
                            "them.")),
                        0,
                        0,
                        {},
                        true,
                        ListPeople});
        // The name is the long form alone; -h, like -V below, occurs in this table only as usage
        // text.
        list.push_back({QStringLiteral("--help"),
                        QStringLiteral("-h, --help"),
                        TranslateText(QStringLiteral("Lists the commands.")),
                        0,
                        0,
                        {},
                        false,
                        Help});
        list.push_back({QStringLiteral("--version"),
                        QStringLiteral("-V, --version"),
                        TranslateText(QStringLiteral("Prints the program's version.")),
                        0,
                        0,
                        {},
                        false,
                        Version});
        return list;
    }();
    return commands;
}
