// The command line as a script meets it: exit codes, one line on standard
// error for a failure, the passphrase from standard input or a file, and
// the window's database lock respected.
#include "CommandLine.h"
#include "BackupTestSupport.h"
#include "CaseName.h"
#include "CliTestSupport.h"
#include "DataFolderSetup.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "SqlConnection.h"
#include "StoreTestSupport.h"
#include "SysfsFixture.h"
#include "SysfsSerialPorts.h"
#include "TestSecret.h"
#include "UnitHBMeter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTextStream>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Says is looked for anywhere in the error line, so a case gives only the part that tells its
// mistake from the others.
struct TUsageCase {
    const char* Name;
    QStringList Arguments;
    const char* Says;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TUsageCase. Without it a failed case would be shown as the raw bytes of the struct.
void PrintTo(const TUsageCase& c, std::ostream* os) {
    *os << c.Name;
}

// CommandLine already derives from testing::Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class UsageError : public CommandLine, public testing::WithParamInterface<TUsageCase> {};

// Run gives each case the default standard input, a usable passphrase, so a missing passphrase
// cannot be what makes the command fail.
TEST_P(UsageError, ExitsWithTwoAndSaysWhatIsWrong) {
    ExpectOneLineOfFailure(Run(GetParam().Arguments), ExitUsage, GetParam().Says);
}

// The file names are bare and do not go through Path(), so a command that got past its argument
// check would work in the current directory. MissingFile and EmptyFileName differ: no argument at
// all brings the usage line, while an argument that is there but empty brings a message of its
// own.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    testing::Values(
        TUsageCase{"UnknownCommand", {QStringLiteral("--frobnicate")}, "unknown command"},
        TUsageCase{"MissingFile", {QStringLiteral("--backup")}, "usage: telvo --backup FILE"},
        TUsageCase{"TwoFiles", {QStringLiteral("--restore"), "a", "b"}, "usage: telvo --restore"},
        TUsageCase{"OptionOfAnotherCommand",
                   {QStringLiteral("--backup"), "a", QStringLiteral("--from"), "2026-01-01"},
                   "--backup does not take --from"},
        TUsageCase{"OptionWithoutValue",
                   {QStringLiteral("--export-csv"), "a", QStringLiteral("--to")},
                   "--to needs a value"},
        TUsageCase{
            "EmptyFileName", {QStringLiteral("--backup"), QString()}, "--backup needs a file name"},
        TUsageCase{"PassphraseAsAnArgument",
                   {QStringLiteral("--backup"), "a", QStringLiteral("--passphrase"), "secret"},
                   "does not take --passphrase"}),
    TCaseName());

// The usages come from CliCommands(), the same table Run passes on, so a command added to the
// table is checked here without a change to the test.
TEST_F(CommandLine, HelpListsEveryCommandWithItsUsage) {
    const TRun run = Run({QStringLiteral("--help")});
    EXPECT_EQ(run.Status, ExitOk);
    for (const TCliCommand& command : CliCommands())
        EXPECT_TRUE(run.Out.contains(command.Usage)) << command.Usage.toStdString();
    EXPECT_TRUE(run.Err.isEmpty());
}

// The backup gets its passphrase from a file and an empty standard input, the restore from the
// default standard input. The restore can succeed only if both ways arrive at the same passphrase,
// with the line feed at the end treated alike.
TEST_F(CommandLine, BacksUpWithAPassphraseFileAndRestoresWithStandardInput) {
    Folder.App.WriteFile(QStringLiteral("pass"), Passphrase + "\n");
    const TRun backup = Run({QStringLiteral("--backup"), Path("b.telvobackup"),
                             QStringLiteral("--passphrase-file"), Path("pass")},
                            QByteArray());
    EXPECT_EQ(backup.Status, ExitOk) << backup.Err.toStdString();
    EXPECT_TRUE(backup.Out.isEmpty());
    // Taken before the deletion below, this is the state the restore has to bring back.
    const TDatabaseDump before =
        DumpDatabase(Folder.DatabasePath(), DatabasePassword(Folder.DataFolder()));

    // Empties the history so that the database differs from the backup; a restore that did nothing
    // would then fail the comparison at the end.
    Folder.Modify({QStringLiteral("DELETE FROM Result_Log_His")});
    const TRun restore = Run({QStringLiteral("--restore"), Path("b.telvobackup")});
    EXPECT_EQ(restore.Status, ExitOk) << restore.Err.toStdString();
    EXPECT_TRUE(restore.Out.startsWith(QStringLiteral("Restored: 3 results in the history")))
        << restore.Out.toStdString();
    EXPECT_TRUE(restore.Out.contains(QStringLiteral("before restore")))
        << restore.Out.toStdString();
    // The restored database is opened with the key noted before the restore, so a restore that
    // left it under another key would fail here too. Only the tables are compared, not the
    // version.
    EXPECT_EQ(DumpDatabase(Folder.DatabasePath(), before.Key).Tables, before.Tables);
}

TEST_F(CommandLine, RefusalsExitWithOneAndOneLine) {
    // The restores below need a backup that exists and is sound, so that the passphrase is the one
    // thing wrong with them.
    ASSERT_EQ(Run({QStringLiteral("--backup"), Path("b.telvobackup")}).Status, ExitOk);
    const QByteArray database = Database();
    ExpectOneLineOfFailure(
        Run({QStringLiteral("--restore"), Path("b.telvobackup")}, "not the passphrase\n"),
        ExitFailure, "passphrase is wrong");
    ExpectOneLineOfFailure(Run({QStringLiteral("--restore"), Path("b.telvobackup")}, ""),
                           ExitFailure, "No passphrase");
    // "short" has 5 characters, under the 8 a new backup asks for.
    ExpectOneLineOfFailure(Run({QStringLiteral("--backup"), Path("c.telvobackup")}, "short\n"),
                           ExitFailure, "at least 8 characters");
    ExpectOneLineOfFailure(Run({QStringLiteral("--recover-log"), Path("no such log")}), ExitFailure,
                           "no such log");
    // The date is refused for its form: "May 1" is not written as year, month and day in digits.
    ExpectOneLineOfFailure(
        Run({QStringLiteral("--export-csv"), Path("r.csv"), QStringLiteral("--from"), "May 1"}),
        ExitFailure, "YYYY-MM-DD");
    // One comparison of the file's bytes after the last refusal covers them all: had one of the
    // commands changed the database, it would show here.
    EXPECT_EQ(Database(), database);
}

TEST_F(CommandLine, BesideTheWindowBackupAndExportWorkAndRestoreAndRecoveryRefuse) {
    // Made before the window opens, so that the restore below has a valid file and the right
    // passphrase and can only be refused for the lock.
    ASSERT_EQ(Run({QStringLiteral("--backup"), Path("b.telvobackup")}).Status, ExitOk);
    // The window's data module holds the database and its lock.
    const auto dm = std::make_unique<TDM>();
    // Without an open connection nothing would hold the lock, and the refusals below would be
    // tested against no window at all.
    ASSERT_TRUE(dm->adoConn.Connected());
    // Read after the data module has opened the database, so that anything written on opening is
    // not taken for the work of a refused command.
    const QByteArray database = Database();

    ExpectOneLineOfFailure(Run({QStringLiteral("--restore"), Path("b.telvobackup")}), ExitFailure,
                           "open in the TELVO window");
    ExpectOneLineOfFailure(Run({QStringLiteral("--recover-log")}), ExitFailure,
                           "open in the TELVO window");
    EXPECT_EQ(Database(), database);

    EXPECT_EQ(Run({QStringLiteral("--backup"), Path("c.telvobackup")}).Status, ExitOk);
    // The file is named "r" and read back as "r.csv": the command adds the ending. The period
    // starts after the result of 2013-05-07, which leaves those of 2020-11-30 and 2024-02-29.
    const TRun csv = Run({QStringLiteral("--export-csv"), Path("r"), QStringLiteral("--from"),
                          QStringLiteral("2014-01-01")});
    EXPECT_EQ(csv.Status, ExitOk) << csv.Err.toStdString();
    // Trimming drops the line break at the end of the file; without it split would return an empty
    // last element and the count would be one too high.
    const QList<QByteArray> lines =
        Folder.App.ReadFile(QStringLiteral("r.csv")).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3); // the header and two results of the period
    // The first row after the header is the older of the two, so this also checks that the export
    // runs from old to new.
    EXPECT_TRUE(lines[1].startsWith("2020-11-30"));
}

TEST_F(CommandLine, ExportForOnePersonHoldsTheirResultsAndNoOneElses) {
    // Two persons named Anna, one with a birth date and one without, and Ben between them. Results
    // 1 and 3 go to the first Anna, result 2 to the second and none to Ben, so each of the three
    // history rows has an owner and a row in the wrong export changes a count.
    Folder.Modify({
        QStringLiteral("INSERT INTO Patient_info (fID, fProviderID, fFullName) VALUES (5, -1000, "
                       "'Anna'), (6, -1000, 'Ben'), (7, -1000, 'Anna')"),
        QStringLiteral("UPDATE Patient_info SET fBirthDate = '1970-01-02 00:00:00.000' WHERE fID "
                       "= 7"),
        QStringLiteral("UPDATE Result_Log_His SET fPatientID = 5 WHERE fID IN (1, 3)"),
        QStringLiteral("UPDATE Result_Log_His SET fPatientID = 7 WHERE fID = 2"),
    });
    struct TCase {
        QString Person;
        int Lines; // the header and the person's results
    } cases[] = {{QStringLiteral("Anna (no birth date)"), 3},
                 {QStringLiteral("Anna (born 1970-01-02)"), 2}};
    // Both exports go to p.csv, so the second must replace the first: the file goes from 3 lines
    // to 2, where appending would leave 5.
    for (const TCase& c : cases) {
        const TRun run = Run(
            {QStringLiteral("--export-csv"), Path("p.csv"), QStringLiteral("--person"), c.Person});
        ASSERT_EQ(run.Status, ExitOk) << run.Err.toStdString();
        // Splitting at the line feed alone would leave a carriage return on each line that has
        // one, which is why the header is trimmed again before its end is compared.
        const QList<QByteArray> lines =
            Folder.App.ReadFile(QStringLiteral("p.csv")).trimmed().split('\n');
        ASSERT_EQ(lines.size(), c.Lines) << c.Person.toStdString();
        // The person is not the last column, so its value has a comma on both sides. The loop
        // below searches with both commas and thereby matches the whole field, not a part of a
        // longer name.
        EXPECT_TRUE(
            lines[0].trimmed().endsWith(",person,fasting,note,cholesterol_line,control_line"));
        // The person column tells the namesakes apart as --person does.
        for (qsizetype i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].contains((u',' + c.Person + u',').toUtf8()))
                << lines[i].toStdString();
    }
    // A person without results writes nothing; a name no one has is
    // refused, and so is one that two persons share, naming them.
    ExpectOneLineOfFailure(Run({QStringLiteral("--export-csv"), Path("b.csv"),
                                QStringLiteral("--person"), QStringLiteral("Ben")}),
                           ExitFailure, "No results");
    for (const char* name : {"Carl", ""})
        ExpectOneLineOfFailure(Run({QStringLiteral("--export-csv"), Path("c.csv"),
                                    QStringLiteral("--person"), QString::fromUtf8(name)}),
                               ExitFailure, "No person is called");
    // A bare "Anna" fits two persons, so the command does not choose. Its message lists them in
    // the very form that --person accepted in the cases above, ready to be used in the next call.
    ExpectOneLineOfFailure(Run({QStringLiteral("--export-csv"), Path("c.csv"),
                                QStringLiteral("--person"), QStringLiteral("Anna")}),
                           ExitFailure,
                           "2 persons are called Anna: \"Anna (no birth date)\", \"Anna (born "
                           "1970-01-02)\"");
    // The refused exports were given names other than p.csv, which exists by now, so a file found
    // here could only come from one of them.
    EXPECT_FALSE(QFile::exists(Path("b.csv")));
    EXPECT_FALSE(QFile::exists(Path("c.csv")));
}

// The exchange commands: a FHIR Bundle of the period, the CSV import with
// the rows it leaves out listed, and both refusing what they must.
TEST_F(CommandLine, ExportsFhirAndImportsCsv) {
    // The results are the first person's, as an upgrade leaves them.
    Folder.Modify({QStringLiteral("UPDATE Result_Log_His SET fPatientID = 1")});
    // The period takes in the whole of 2013, which holds just the result of 2013-05-07, hence the
    // single Observation below. As with CSV, the command adds the ending, here ".json".
    const TRun fhir =
        Run({QStringLiteral("--export-fhir"), Path("clinic"), QStringLiteral("--from"),
             QStringLiteral("2013-01-01"), QStringLiteral("--to"), QStringLiteral("2013-12-31")});
    EXPECT_EQ(fhir.Status, ExitOk) << fhir.Err.toStdString();
    EXPECT_TRUE(fhir.Out.isEmpty());
    const QByteArray bundle = Folder.App.ReadFile(QStringLiteral("clinic.json"));
    // The count is made on the raw bytes, so it depends on JSON written without a space after the
    // colon; indented output would give 0.
    EXPECT_EQ(bundle.count("\"resourceType\":\"Observation\""), 1) << bundle.constData();
    EXPECT_TRUE(bundle.contains("\"code\":\"14647-2\""));
    ExpectOneLineOfFailure(Run({QStringLiteral("--export-fhir"), Path("none"),
                                QStringLiteral("--from"), QStringLiteral("2030-01-01")}),
                           ExitFailure, "No results in that period");
    ExpectOneLineOfFailure(Run({QStringLiteral("--export-fhir"), Path("none"),
                                QStringLiteral("--person"), QStringLiteral("Nobody")}),
                           ExitFailure, "No person is called Nobody");
    // Both refused exports above were given this name, so one check serves for the two.
    EXPECT_FALSE(QFile::exists(Path("none.json")));

    Folder.App.WriteFile(QStringLiteral("lab.csv"),
                         "date;time;cholesterol;cholesterol_unit;control;control_unit;meter_type;"
                         "serial_number\r\n"
                         "2013-05-07;14:05;5,2;mmol/L;5,1;mmol/L;TELVO;SN 1\r\n"
                         "2021-01-02;09:00;212;mg/dL;;;Lab;\r\n"
                         "03/04/2021;09:00;5,4;mmol/L;;;Lab;\r\n"
                         "2021-01-03;09:00;5,4;mmol/L;;;Lab;\r\n");
    const TRun import = Run({QStringLiteral("--import-csv"), Path("lab.csv")});
    // A row left out does not make the import a failure: the status is still ExitOk, and the row
    // is reported on standard output.
    EXPECT_EQ(import.Status, ExitOk) << import.Err.toStdString();
    // The tally accounts for each of the four rows: 2 new, 1 known and 1 left out.
    EXPECT_EQ(import.Out, QStringLiteral("Line 4: Ambiguous date: day and month could be either "
                                         "way\nImported: 2 new, 1 already in the history, 1 "
                                         "left out\n"));
    // Opened only after the import, which would be refused while the window holds the database.
    // From here on it serves both to query the history and as the open window for the checks
    // below.
    const auto dm = std::make_unique<TDM>();
    TSqlStatement count = dm->adoConn.Prepare(
        QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fSource = 'lab.csv'"));
    ASSERT_TRUE(count.Step());
    // The two new rows carry the file's name without its folder. The row that was already in the
    // history is not counted, so its source was not overwritten.
    EXPECT_EQ(count.ColumnInteger(0), 2);
    // Beside the window the import refuses; the export still works.
    ExpectOneLineOfFailure(Run({QStringLiteral("--import-csv"), Path("lab.csv")}), ExitFailure,
                           "open in the TELVO window");
    EXPECT_EQ(Run({QStringLiteral("--export-fhir"), Path("again")}).Status, ExitOk);
}

// A CSV named onto a folder is a failure that says so, never a success.
TEST_F(CommandLine, ExportCsvOntoAFolderFails) {
    // The command is given "r" and adds the ending, so it meets the folder only under the full
    // name "r.csv".
    ASSERT_TRUE(QDir().mkpath(Path("r.csv")));
    ExpectOneLineOfFailure(Run({QStringLiteral("--export-csv"), Path("r")}), ExitFailure,
                           "r.csv is a folder");
    // The folder must stay empty as well: a file put inside it, even a temporary one, would fail
    // here.
    EXPECT_TRUE(QDir(Path("r.csv")).isEmpty());
}

// The tally adds up to the file's rows: a row the file repeats is added
// once and counted as such, a row the result rule refuses is listed.
TEST_F(CommandLine, ImportTallyAddsUpToTheFilesRows) {
    Folder.App.WriteFile(QStringLiteral("repeated.csv"),
                         "date,time,cholesterol,cholesterol_unit\r\n"
                         "2021-01-02,09:00,5.2,mmol/L\r\n"
                         "2021-01-02,09:00,5.2,mmol/L\r\n"
                         "2021-01-02,09:00,5.2,mmol/L\r\n"
                         "2021-01-02,25:61,5.2,mmol/L\r\n");
    const TRun import = Run({QStringLiteral("--import-csv"), Path("repeated.csv")});
    EXPECT_EQ(import.Status, ExitOk) << import.Err.toStdString();
    // 1 new, 0 known, 1 left out and 2 repeats make 4. The repeats are kept apart from "already in
    // the history", and their part of the line appears only when there are some: the import of
    // lab.csv above ends at "left out".
    EXPECT_EQ(import.Out, QStringLiteral("Line 5: Not a time of day\nImported: 1 new, 0 already "
                                         "in the history, 1 left out, 2 repeat another row of "
                                         "the file\n"));
}

// The program itself: a command needs no display, and a second run of
// restore waits for nobody while another holds the database.
TEST(CommandLineProgram, RunsWithoutADisplayAndExitsWithTheRightStatus) {
    // The path depends on TELVO_BUILD_DIR. If it is not set, the path starts at /src, the program
    // does not start, and the test fails at waitForFinished.
    const QString program =
        qEnvironmentVariable("TELVO_BUILD_DIR") + QStringLiteral("/src/app/telvo");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, since a test run often sets it to a platform such as offscreen,
    // under which a program that wrongly needs a display would start all the same.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    struct TCase {
        QStringList Arguments;
        int Status;
        const char* Out;
        const char* Err;
    };
    // Out may stand anywhere in the standard output, so for --help one usage line is enough; Err
    // has to be the beginning of standard error.
    const TCase cases[] = {
        {{QStringLiteral("--version")}, ExitOk, "telvo ", ""},
        {{QStringLiteral("--help")}, ExitOk, "telvo --recover-log [LOG]", ""},
        {{QStringLiteral("--nonsense")}, ExitUsage, "", "telvo: unknown command --nonsense"},
    };
    for (const TCase& c : cases) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, c.Arguments);
        // Returns false if the program did not start or has not ended within 30 seconds, so a
        // command that hangs fails the test and does not block it. The exit code below has a
        // meaning only once the process has finished.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), c.Status);
        EXPECT_TRUE(process.readAllStandardOutput().contains(c.Out));
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(err.startsWith(c.Err)) << err.toStdString();
    }
}

} // namespace

namespace {

// A command that took a passphrase or opened the database keeps no copy of
// the passphrase or the database's key once it is done: neither in a
// string it let go without wiping, nor in a buffer of the files it read.
struct TSecretCase {
    const char* Name;
    // Options as they are typed, and file names without a folder: the test puts each name into the
    // fixture's folder before the run.
    QStringList Arguments;
    // When false the command gets an empty standard input, so it must take the passphrase from a
    // file or need none.
    bool PassphraseOnStandardInput;
    bool BackupFirst; // the command reads a backup that a run before wrote
    int Status;       // an empty history has nothing to export
};

void PrintTo(const TSecretCase& c, std::ostream* os) {
    *os << c.Name;
}

// Not derived from CommandLine, whose passphrase is a constant that stays in memory for the whole
// run. Inside this class the name Passphrase means the member, which hides that constant.
class CommandSecrets : public testing::TestWithParam<TSecretCase> {
protected:
    // A database keyed by a key file that holds a secret of its own; the
    // fixture makes no copy of either secret it does not wipe.
    void SetUp() override {
        // The key file has to be there before the folder is created, because TKeyChoice::Keep
        // makes the database with the key it finds. A failed assertion in SetUp keeps GoogleTest
        // from running the test body, so no search is made with a secret that was not put in
        // place.
        ASSERT_TRUE(Key.WriteFile(KeyFilePath(Folder.DataFolder())));
        ASSERT_EQ(CreateDataFolder(Folder.DataFolder(), TKeyChoice::Keep), TSetupOutcome::Created);
        ASSERT_TRUE(Passphrase.WriteFile(Path("pass")));
    }
    // Standard output and standard error go to the same string, so a wrong status is reported with
    // everything the command wrote.
    void Run(const QStringList& arguments, bool passphraseOnInput, int expected = ExitOk) {
        QString output;
        QTextStream out(&output);
        QTextStream err(&output);
        // The line made in a buffer of its final size: a buffer grown or a
        // sum's temporary would let go of a copy of the passphrase unwiped.
        QByteArray secret = passphraseOnInput ? Passphrase.Utf8() : QByteArray();
        QByteArray bytes;
        if (passphraseOnInput) {
            // One byte more than the secret, for the line feed, so that neither append has to move
            // the text to a larger block.
            bytes.reserve(secret.size() + 1);
            bytes.append(secret);
            bytes.append('\n');
        }
        // Wiped before the command runs; from here on the line in bytes is the copy this function
        // still has to account for.
        WipeTestCopy(secret);
        // QBuffer works on bytes itself through the pointer and takes no copy, so wiping bytes
        // later wipes what the command read from.
        QBuffer in(&bytes);
        // As the program opens its standard input.
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const int status =
            RunCommandLine(QStringList{QStringLiteral("telvo")} + arguments, out, err, in);
        // Closed first, because the array under a QBuffer must not be changed while the buffer is
        // open.
        in.close();
        WipeTestCopy(bytes);
        EXPECT_EQ(status, expected) << output.toStdString();
    }
    QString Path(const char* name) const { return Folder.App.Path(QLatin1String(name)); }

    // SetUp creates the data folder itself, once the key file is written, and expects the outcome
    // Created.
    TStoreFolder Folder{false};
    TTestSecret Key;
    TTestSecret Passphrase;
};

TEST_P(CommandSecrets, LeaveNoCopyOfThePassphraseOrTheKey) {
    const TSecretCase& c = GetParam();
    // Restore needs a file to read. This run takes the same passphrase from standard input, so it
    // too must leave nothing behind, which the next two checks make sure of.
    if (c.BackupFirst)
        Run({QStringLiteral("--backup"), Path("b.telvobackup")}, true);
    // A copy left by the setup or by the backup before would otherwise be blamed on the command
    // under test.
    ASSERT_FALSE(Key.LeftInMemory()) << "before the command";
    ASSERT_FALSE(Passphrase.LeftInMemory()) << "before the command";
    QStringList arguments;
    // The cases are built before a fixture and its folder exist, so they cannot hold full paths.
    // "--backup" is passed on as it is, while "b.telvobackup" becomes a path in this test's
    // folder; a file name beginning with a dash would be taken for an option.
    for (const QString& argument : c.Arguments)
        arguments << (argument.startsWith(u'-') ? argument : Path(qPrintable(argument)));
    // The status is checked as well, so a command that stopped early for another reason does not
    // pass just because it never read a secret.
    Run(arguments, c.PassphraseOnStandardInput, c.Status);
    EXPECT_FALSE(Key.LeftInMemory()) << "the database's key";
    EXPECT_FALSE(Passphrase.LeftInMemory()) << "the passphrase";
}

// The first two cases differ only in where the passphrase comes from. ExportCsv takes no
// passphrase and ends with ExitFailure, since the new database has no results, but it has to open
// the database to learn that and so still handles the key.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandSecrets,
    testing::Values(TSecretCase{"BackupWithAPassphraseFile",
                                {QStringLiteral("--backup"), QStringLiteral("b.telvobackup"),
                                 QStringLiteral("--passphrase-file"), QStringLiteral("pass")},
                                false,
                                false,
                                ExitOk},
                    TSecretCase{"BackupWithStandardInput",
                                {QStringLiteral("--backup"), QStringLiteral("b.telvobackup")},
                                true,
                                false,
                                ExitOk},
                    TSecretCase{"Restore",
                                {QStringLiteral("--restore"), QStringLiteral("b.telvobackup")},
                                true,
                                true,
                                ExitOk},
                    TSecretCase{"ExportCsv",
                                {QStringLiteral("--export-csv"), QStringLiteral("out.csv")},
                                false,
                                false,
                                ExitFailure}),
    TCaseName());

} // namespace

namespace {

// What port discovery finds, each device with the COM number it keeps:
// the meter's bridge and another adapter from a fixture sysfs tree.
TEST_F(CommandLine, ListPortsPrintsEachDeviceWithItsComNumber) {
    TSysfsFixture sysfs;
    sysfs.Add({"ttyUSB0", "10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller",
               "cp210x", "usb-Silicon_Labs_CP2102-if00-port0"});
    sysfs.Add({"ttyUSB1", "0403", "6001", "FTDI", "FT232R USB UART", "ftdi_sio",
               "usb-FTDI_FT232R-if00-port0"});
    // The enumerator is a setting of the whole process, and the lambda refers to sysfs on this
    // function's stack. It reads the tree anew at each call, so a device removed below is gone in
    // the next run.
    SetCommandPortEnumerator([&](QStringList& names) {
        names = EnumSysfsComPorts({sysfs.Sysfs(), sysfs.Dev(), sysfs.ById()}, ComPortsFolder());
    });
    // Declared after sysfs and therefore destroyed before it, so the lambda is taken out while the
    // tree it refers to still exists. It also runs when an ASSERT leaves the test early, and later
    // tests do not inherit the fixture's ports.
    const auto restore = qScopeGuard([] { SetCommandPortEnumerator(nullptr); });
    const TRun first = Run({QStringLiteral("--list-ports")});
    EXPECT_EQ(first.Status, ExitOk) << first.Err.toStdString();
    EXPECT_TRUE(first.Err.isEmpty()) << first.Err.toStdString();
    const QStringList lines = first.Out.split(u'\n', Qt::SkipEmptyParts);
    // An ASSERT, because the lines are indexed below and a shorter list would be read past its
    // end.
    ASSERT_EQ(lines.size(), 2) << first.Out.toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("USB to UART Bridge"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("(COM1)"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("(COM2)"))) << lines[1].toStdString();
    // A device keeps its number when another goes.
    sysfs.Remove(QStringLiteral("ttyUSB0"));
    const TRun second = Run({QStringLiteral("--list-ports")});
    // Compared with the whole line of the first run: the remaining adapter is still COM2 and has
    // not moved up to the free COM1.
    EXPECT_EQ(second.Out.split(u'\n', Qt::SkipEmptyParts), QStringList{lines[1]});

    sysfs.Remove(QStringLiteral("ttyUSB1"));
    const TRun none = Run({QStringLiteral("--list-ports")});
    EXPECT_EQ(none.Status, ExitOk);
    EXPECT_TRUE(none.Out.isEmpty()) << none.Out.toStdString();
    // Finding no port is not a failure: the status is ExitOk and the notice goes to standard
    // error, so a script that reads standard output gets an empty list and not a sentence it would
    // take for a port.
    EXPECT_EQ(none.Err, QStringLiteral("No serial port was found\n"));
}

} // namespace
