// The options as the real program takes them, without a display: the short
// forms, values joined with "=", "-" for the standard streams, and the one
// line and status of a command line it does not understand. Then the man
// page, --help and the bash completion against the parser's own table.
#include "CommandLine.h"
#include "ProgramFolder.h"
#include "ScriptFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

const QByteArray LabCsv = "date;time;cholesterol;cholesterol_unit;meter_type;serial_number\r\n"
                          "2021-01-02;09:00;5,4;mmol/L;Lab;\r\n"
                          "2022-03-04;10:30;6,1;mmol/L;Lab;\r\n";
// Only the beginning of the header, so columns after these can change without touching the cases.
const QByteArray CsvHeader = "date,time,cholesterol,";

// Folder is static because GoogleTest makes a new fixture object for each test, while the imported
// history has to outlast them all. Tests here may export but must not change that history.
class ProgramOptions : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = new TProgramFolder;
        ASSERT_TRUE(Folder->Valid());
        // "-" makes the import read LabCsv from standard input, so the setup already exercises
        // that form. The count of 2 new and 0 already there also shows that the folder started
        // without these results.
        const TProgramFolder::TResult import =
            Folder->Run({QStringLiteral("--import-csv"), QStringLiteral("-")}, LabCsv);
        ASSERT_EQ(import.Status, ExitOk) << import.Err.constData();
        ASSERT_EQ(import.Out, "Imported: 2 new, 0 already in the history, 0 left out\n");
    }
    // The suite owns the folder through a raw pointer; it is released here, after the last test
    // has run.
    static void TearDownTestSuite() {
        delete Folder;
        Folder = nullptr;
    }
    static TProgramFolder* Folder;
};

TProgramFolder* ProgramOptions::Folder = nullptr;

// One command line and what must come of it. ExitUsage is for a line the parser does not
// understand, ExitFailure for a valid one that cannot be carried out, such as an export from 2030
// on, when there are no results.
struct TOptionCase {
    QStringList Arguments;
    int Status;
    // Standard output begins with this (exactly this when Whole), and
    // standard error holds this (is empty when null).
    QByteArray Out;
    // A prefix cannot show that nothing followed it, so the refusals set this to have all of
    // standard output compared.
    bool Whole;
    const char* Err;
};

TEST_F(ProgramOptions, EachFormEndsWithItsStatusAndItsLines) {
    // The table gives only "telvo " for the version, and this checks the three numbers after it,
    // so a new release needs no change here.
    const QRegularExpression version(QStringLiteral("^telvo [0-9]+\\.[0-9]+\\.[0-9]+\n$"));
    // The accepted lines mix both ways to give a value, even within one command:
    // "--from=2022-01-01" next to "--to" and its date. That period holds the result of 2022-03-04,
    // and "--to=2021-12-31" the one of 2021-01-02. Among the refused, "--export-csv=a" has its
    // file already, so the "b" after it is one word too many.
    const TOptionCase cases[] = {
        {{QStringLiteral("-h")}, ExitOk, "Usage: telvo [--COMMAND ...]\n", false, nullptr},
        {{QStringLiteral("--help")}, ExitOk, "Usage: telvo [--COMMAND ...]\n", false, nullptr},
        {{QStringLiteral("-V")}, ExitOk, "telvo ", false, nullptr},
        {{QStringLiteral("--version")}, ExitOk, "telvo ", false, nullptr},
        {{QStringLiteral("--export-csv=-")}, ExitOk, CsvHeader, false, nullptr},
        {{QStringLiteral("--export-csv"), QStringLiteral("-"), QStringLiteral("--from=2022-01-01"),
          QStringLiteral("--to"), QStringLiteral("2022-12-31")},
         ExitOk,
         CsvHeader,
         false,
         nullptr},
        {{QStringLiteral("--export-fhir=-"), QStringLiteral("--to=2021-12-31")},
         ExitOk,
         "{\"resourceType\":\"Bundle\"",
         false,
         nullptr},
        {{QStringLiteral("--export-csv"), QStringLiteral("-"), QStringLiteral("--from=2030-01-01")},
         ExitFailure,
         "",
         true,
         "telvo: No results in that period; standard output was not written\n"},
        {{QStringLiteral("--nonsense")}, ExitUsage, "", true, "telvo: unknown command --nonsense"},
        {{QStringLiteral("--nonsense=1")}, ExitUsage, "", true, "unknown command --nonsense"},
        {{QStringLiteral("--export-csv"), QStringLiteral("a"), QStringLiteral("--colour=red")},
         ExitUsage,
         "",
         true,
         "telvo: --export-csv does not take --colour"},
        {{QStringLiteral("--export-csv"), QStringLiteral("a"), QStringLiteral("--from")},
         ExitUsage,
         "",
         true,
         "telvo: --from needs a value"},
        {{QStringLiteral("--export-csv=a"), QStringLiteral("b")},
         ExitUsage,
         "",
         true,
         "telvo: usage: telvo --export-csv FILE"},
        {{QStringLiteral("--version=2")}, ExitUsage, "", true, "telvo: --version takes no value"},
        {{QStringLiteral("--download"), QStringLiteral("--yes=no")},
         ExitUsage,
         "",
         true,
         "telvo: --yes takes no value"},
    };
    for (const TOptionCase& c : cases) {
        const QString name = c.Arguments.join(u' ');
        const TProgramFolder::TResult run = Folder->Run(c.Arguments);
        EXPECT_EQ(run.Status, c.Status) << name.toStdString() << ": " << run.Err.constData();
        if (c.Whole)
            EXPECT_EQ(run.Out, c.Out) << name.toStdString();
        else
            EXPECT_TRUE(run.Out.startsWith(c.Out))
                << name.toStdString() << ": " << run.Out.constData();
        if (!c.Err) {
            EXPECT_TRUE(run.Err.isEmpty()) << name.toStdString() << ": " << run.Err.constData();
        } else {
            // Looked for anywhere in the text, as some cases leave out the "telvo: " in front; the
            // count below then holds the message to a single line.
            EXPECT_TRUE(run.Err.contains(c.Err))
                << name.toStdString() << ": " << run.Err.constData();
            EXPECT_EQ(run.Err.count('\n'), 1) << name.toStdString();
        }
        // Compares the whole first argument, so the refused "--version=2" is not expected to print
        // a version.
        const bool asksVersion = c.Arguments.first() == QLatin1String("-V") ||
                                 c.Arguments.first() == QLatin1String("--version");
        if (asksVersion) {
            EXPECT_TRUE(version.match(QString::fromUtf8(run.Out)).hasMatch())
                << run.Out.constData();
        }
    }
    // "-" is no file name, and an export's extension goes only on a file.
    EXPECT_FALSE(QFileInfo::exists(Folder->Path(QStringLiteral("-.csv"))));
    EXPECT_FALSE(QFileInfo::exists(Folder->Path(QStringLiteral("-.json"))));
}

TEST_F(ProgramOptions, StandardOutputGetsTheFileItselfAndNothingElse) {
    // Each command with the extension it adds to a file name given without one.
    const QStringList kinds[] = {{QStringLiteral("--export-csv"), QStringLiteral(".csv")},
                                 {QStringLiteral("--export-fhir"), QStringLiteral(".json")}};
    for (const QStringList& kind : kinds) {
        // The name is given as "results" alone, and the file is then looked for with the extension
        // added.
        const TProgramFolder::TResult toFile = Folder->Run(
            {kind[0] + QStringLiteral("=results"), QStringLiteral("--from=2021-01-01")});
        ASSERT_EQ(toFile.Status, ExitOk) << toFile.Err.constData();
        EXPECT_TRUE(toFile.Out.isEmpty());
        QFile file(Folder->Path(QStringLiteral("results") + kind[1]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kind[0].toStdString();
        const QByteArray written = file.readAll();

        // The same export of the same period, now with separate words and to standard output. The
        // history does not change in between, so both runs have the same results to write.
        const TProgramFolder::TResult toOutput = Folder->Run(
            {kind[0], QStringLiteral("-"), QStringLiteral("--from"), QStringLiteral("2021-01-01")});
        ASSERT_EQ(toOutput.Status, ExitOk) << toOutput.Err.constData();
        EXPECT_TRUE(toOutput.Err.isEmpty()) << toOutput.Err.constData();
        // The timestamp of a FHIR Bundle is the second it was written.
        static const QRegularExpression stamp(QStringLiteral("\"timestamp\":\"[^\"]*\""));
        // The two runs can fall in different seconds, so the stamp is cut from both texts. Where
        // there is no stamp, the replacement changes nothing and the texts are compared whole.
        EXPECT_EQ(QString::fromUtf8(toOutput.Out).replace(stamp, QString()),
                  QString::fromUtf8(written).replace(stamp, QString()))
            << kind[0].toStdString();
    }
}

// --- The table against the man page, --help and the completion ---------------

QString SourceFile(const char* relative) {
    // TELVO_SOURCE_DIR is a string literal set by the build, joined to the "/" at compile time;
    // the path is relative to the source tree, not to the working directory.
    QFile file(QStringLiteral(TELVO_SOURCE_DIR "/") + QLatin1String(relative));
    // A file that cannot be opened gives an empty text. Callers assert that it is not empty, or
    // each option would be reported as missing from it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Calls RunCommandLine inside the test process instead of starting the program, with strings in
// place of its output streams. What goes to err is dropped.
QString HelpText() {
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QByteArray none;
    // The buffer keeps a pointer to the byte array, so the array is declared first and outlives
    // it. It stands for a standard input that is already at its end.
    QBuffer in(&none);
    in.open(QIODevice::ReadOnly);
    RunCommandLine({QStringLiteral("telvo"), QStringLiteral("--help")}, outStream, errStream, in);
    return out;
}

TEST(CommandTable, EveryNameIsInTheManPageTheHelpAndTheCompletion) {
    // The page as man shows it: roff writes a hyphen as "\-".
    const QString manPage =
        SourceFile("packaging/telvo.1").replace(QLatin1String("\\-"), QLatin1String("-"));
    const QString completion = SourceFile("packaging/telvo.bash");
    const QString help = HelpText();
    ASSERT_FALSE(manPage.isEmpty());
    ASSERT_FALSE(completion.isEmpty());
    const QStringList names = CliOptionNames(CliCommands());
    // A few names written out by hand: if the table came back empty or cut short, the loop below
    // would have little to check and would pass.
    for (const char* name : {"--download", "--yes", "--list-ports", "--list-people", "--person",
                             "--export-fhir", "--import-csv", "-h", "-V"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    for (const QString& name : names) {
        // A whole word: "--to" is not found inside "--to-do".
        const QRegularExpression word(QStringLiteral("(^|[^-\\w])") +
                                      QRegularExpression::escape(name) +
                                      QStringLiteral("($|[^-\\w])"));
        EXPECT_TRUE(word.match(manPage).hasMatch()) << "man page: " << name.toStdString();
        EXPECT_TRUE(word.match(help).hasMatch()) << "--help: " << name.toStdString();
        EXPECT_TRUE(word.match(completion).hasMatch()) << "completion: " << name.toStdString();
    }
    // Where the data are kept, and what the statuses mean.
    for (const char* text :
         {".SH EXIT STATUS", "~/.local/share/telvo/VEXADATA/Data", "~/.config/telvo/TELVO.INI",
          "/usr/share/bash-completion/completions/telvo"})
        EXPECT_TRUE(manPage.contains(QLatin1String(text))) << text;
}

// The completion run by bash. bash-completion's own helpers are not
// installed for the build: the two the script calls are stood in for, as
// small as they behave for these words.
QStringList Complete(const QStringList& words, const QString& program) {
    // The first argument is the completion file; after the shift, the rest is the command line
    // being completed, its last word the one under the cursor. For the words "telvo --ex",
    // COMP_WORDS holds the program's path and "--ex", and COMP_CWORD is 2 - 1 = 1. The word FILES
    // marks that the script asked for file names. compopt is replaced because bash's own works
    // only while a real completion is running.
    const QString script = QStringLiteral(
        "_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; "
        "prev=${COMP_WORDS[COMP_CWORD-1]}; words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; "
        "was_split=; }\n"
        "_filedir() { COMPREPLY=(FILES); }\n"
        "compopt() { :; }\n"
        "source \"$1\"\n"
        "shift\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
        "_telvo \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    QProcess bash;
    // With -c, the first word after the script becomes $0, so "bash" fills that place and the
    // completion file arrives as $1.
    QStringList arguments{QStringLiteral("-c"), script, QStringLiteral("bash"),
                          QStringLiteral(TELVO_SOURCE_DIR "/packaging/telvo.bash"), program};
    arguments << words.mid(1);
    bash.start(QStringLiteral("bash"), arguments);
    // Also reached when bash cannot be started. The returned text is in no case's list, so the
    // comparison fails and shows it.
    if (!bash.waitForFinished(10000))
        return {QStringLiteral("(bash did not end)")};
    QStringList lines = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n');
    // printf writes a line break even when COMPREPLY is empty, so blank lines are removed and no
    // offer becomes an empty list.
    lines.removeAll(QString());
    // The order of the offers is not checked, so the expected lists must be written in sorted
    // order.
    lines.sort();
    return lines;
}

TEST(CommandTable, CompletionOffersCommandsOptionsPeopleAndFiles) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The program as the completion asks it for the people of the history.
    const QString program = folder.filePath(QStringLiteral("telvo"));
    ASSERT_TRUE(WriteScript(
        program,
        "#!/bin/sh\n[ \"$1\" = --list-people ] && printf 'Ann Smith\\nAnna Berg\\nBob\\n'\n"));
    struct TCase {
        QStringList Words;
        QStringList Offered;
    };
    // The last word of each case is the one to complete. After a command only its own options are
    // offered, so "--download" leads to "--yes" alone, and "Ann" as the person keeps Ann Smith and
    // Anna Berg but not Bob.
    const TCase cases[] = {
        {{"telvo", "--ex"}, {"--export-csv", "--export-fhir"}},
        {{"telvo", "--li"}, {"--list-people", "--list-ports"}},
        {{"telvo", "--download", "--"}, {"--yes"}},
        {{"telvo", "--export-csv", "out.csv", "--"}, {"--from", "--person", "--to"}},
        {{"telvo", "--backup", "--pa"}, {"--passphrase-file"}},
        {{"telvo", "--export-fhir", "f", "--person", "Ann"}, {"Ann Smith", "Anna Berg"}},
        {{"telvo", "--import-csv", "f", "--person", ""}, {"Ann Smith", "Anna Berg", "Bob"}},
        {{"telvo", "--import-csv", ""}, {"FILES"}},
        {{"telvo", "--restore", "x", "--passphrase-file", ""}, {"FILES"}},
        {{"telvo", "--list-ports", ""}, {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Complete(c.Words, program), c.Offered) << c.Words.join(u' ').toStdString();
}

} // namespace
