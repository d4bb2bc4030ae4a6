// Commands that need a person: with several none is guessed, namesakes are
// told apart by the label the window lists them with, and that label is
// what the CSV names them by.
#include "CaseName.h"
#include "CliTestSupport.h"
#include "DatabasePassword.h"
#include "SqlConnection.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Runs commands against a history that starts with two Annas and a Ben, and checks whom each
// command acts for. The fixture plants the persons and lab.csv; each test then runs commands and
// reads the outcome from the status and message, the exported file or the database itself.
// Refusals must leave the database as it was, while a full label must reach exactly one person.
// The persons get fixed ids, so an imported row can be traced to its owner.
const QByteArray LabCsv = "date;time;cholesterol;cholesterol_unit;meter_type;serial_number\r\n"
                          "2021-01-02;09:00;5,4;mmol/L;Lab;\r\n"
                          "2021-01-03;09:00;212;mg/dL;Lab;\r\n";

// Ben has no birth date, so his label is the bare name; the Annas' labels carry theirs.
const char* const EveryoneText =
    "3 persons are kept; name one with --person: \"Anna (born 1970-01-02)\", \"Anna (born "
    "1985-03-04)\", \"Ben\"";
const char* const AnnasText =
    "2 persons are called Anna: \"Anna (born 1970-01-02)\", \"Anna (born 1985-03-04)\"";

// Two Annas born on different days and a Ben.
class CommandPersons : public CommandLine {
protected:
    // The persons already there go first, so the counts in the messages (3 kept, 2 called Anna)
    // hold. A person added here changes both the texts above and the list expected from
    // --list-people.
    void SetUp() override {
        CommandLine::SetUp();
        Folder.Modify({
            QStringLiteral("DELETE FROM Patient_info"),
            QStringLiteral("INSERT INTO Patient_info (fID, fProviderID, fFullName, fBirthDate) "
                           "VALUES (5, -1000, 'Anna', '1970-01-02 00:00:00.000'), (6, -1000, "
                           "'Anna', '1985-03-04 00:00:00.000'), (7, -1000, 'Ben', NULL)"),
        });
        Folder.App.WriteFile(QStringLiteral("lab.csv"), LabCsv);
    }
    // Whose each imported result is, by fPatientID, in the file's order.
    QList<qint64> ImportedFor() const {
        // Reads the table over a connection of its own, so the check does not rest on what a
        // command reports. The filter on fSource leaves out results that did not come from
        // lab.csv, and fDate gives the file's order because its rows are dated 2021-01-02 and
        // 2021-01-03.
        TSqlConnection c;
        c.OpenBeside(Folder.DatabasePath(), DatabasePassword(Folder.DataFolder()).toUtf8());
        TSqlStatement s = c.Prepare(QStringLiteral(
            "SELECT fPatientID FROM Result_Log_His WHERE fSource = 'lab.csv' ORDER BY fDate"));
        QList<qint64> persons;
        while (s.Step())
            persons << s.ColumnInteger(0);
        return persons;
    }
};

// One command line that must be refused. Says may be only part of the message: the case for "anna
// " stops after the first label.
struct TRefusalCase {
    const char* Name;
    QStringList Arguments;
    const char* Says;
    const char* Writes; // the file the command would have written, or none
};

// GoogleTest finds this by its name and argument type and prints the case's name instead of its
// raw bytes.
void PrintTo(const TRefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class PersonNotGuessed : public CommandPersons, public testing::WithParamInterface<TRefusalCase> {};

TEST_P(PersonNotGuessed, IsRefusedWithTheChoicesAndChangesNothing) {
    const QByteArray database = Database();
    QStringList arguments;
    // The cases are built before a fixture and its folder exist, so they hold bare file names,
    // which become paths here. "lab.csv" is turned into a path; "--import-csv" ends in "-csv", not
    // ".csv", and passes unchanged, as does "Anna".
    for (const QString& argument : GetParam().Arguments)
        arguments << (argument.endsWith(QLatin1String(".csv")) ||
                              argument.endsWith(QLatin1String(".json"))
                          ? Path(argument.toUtf8().constData())
                          : argument);
    ExpectOneLineOfFailure(Run(arguments), ExitFailure, GetParam().Says);
    EXPECT_EQ(Database(), database);
    // The refusal has to come before the export creates its file, or an empty one would stay
    // behind.
    if (GetParam().Writes) {
        EXPECT_FALSE(QFile::exists(Path(GetParam().Writes)));
    }
}

// The last case types "anna " in lower case with a trailing space: both Annas are still found, and
// the message repeats the name as typed, hence the space before its colon.
INSTANTIATE_TEST_SUITE_P(
    Commands, PersonNotGuessed,
    testing::Values(TRefusalCase{"ImportWithoutPerson",
                                 {QStringLiteral("--import-csv"), QStringLiteral("lab.csv")},
                                 EveryoneText,
                                 nullptr},
                    TRefusalCase{"FhirWithoutPerson",
                                 {QStringLiteral("--export-fhir"), QStringLiteral("clinic.json")},
                                 EveryoneText,
                                 "clinic.json"},
                    TRefusalCase{"ImportForABareNamesake",
                                 {QStringLiteral("--import-csv"), QStringLiteral("lab.csv"),
                                  QStringLiteral("--person"), QStringLiteral("Anna")},
                                 AnnasText,
                                 nullptr},
                    TRefusalCase{"FhirForABareNamesake",
                                 {QStringLiteral("--export-fhir"), QStringLiteral("clinic.json"),
                                  QStringLiteral("--person"), QStringLiteral("Anna")},
                                 AnnasText,
                                 "clinic.json"},
                    TRefusalCase{"CsvForABareNamesake",
                                 {QStringLiteral("--export-csv"), QStringLiteral("out.csv"),
                                  QStringLiteral("--person"), QStringLiteral("anna ")},
                                 "2 persons are called anna : \"Anna (born 1970-01-02)\"",
                                 "out.csv"}),
    TCaseName());

// The label the refusal names selects the person, and the CSV names each
// result's person by it; the FHIR Bundle is that person's.
TEST_F(CommandPersons, TheLabelSelectsOneOfTwoNamesakes) {
    const TRun import = Run({QStringLiteral("--import-csv"), Path("lab.csv"),
                             QStringLiteral("--person"), QStringLiteral("Anna (born 1985-03-04)")});
    ASSERT_EQ(import.Status, ExitOk) << import.Err.toStdString();
    // Both rows belong to 6, the Anna born in 1985; a 5 here would mean the namesake was picked.
    EXPECT_EQ(ImportedFor(), (QList<qint64>{6, 6}));

    const TRun csv = Run({QStringLiteral("--export-csv"), Path("anna.csv"),
                          QStringLiteral("--person"), QStringLiteral("Anna (born 1985-03-04)")});
    ASSERT_EQ(csv.Status, ExitOk) << csv.Err.toStdString();
    // Trimming drops the final line break, which would otherwise split off an empty fourth line.
    const QList<QByteArray> lines =
        Folder.App.ReadFile(QStringLiteral("anna.csv")).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3); // the header and the two results
    // Starts after the header. The commas on both sides make the label a whole field, not part of
    // a longer one.
    for (qsizetype i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].contains(",Anna (born 1985-03-04),")) << lines[i].toStdString();

    const TRun fhir = Run({QStringLiteral("--export-fhir"), Path("clinic.json"),
                           QStringLiteral("--person"), QStringLiteral("Anna (born 1985-03-04)")});
    ASSERT_EQ(fhir.Status, ExitOk) << fhir.Err.toStdString();
    const QByteArray bundle = Folder.App.ReadFile(QStringLiteral("clinic.json"));
    EXPECT_TRUE(bundle.contains("\"birthDate\":\"1985-03-04\"")) << bundle.constData();
    // The other Anna's birth date is the sign that her record got into the bundle.
    EXPECT_FALSE(bundle.contains("1970-01-02"));
}

// With one person the command goes on for them, with none for no one, as
// it always has.
TEST_F(CommandPersons, OnePersonOrNoneIsNoQuestion) {
    struct TCase {
        QString Keep; // the persons kept, as a WHERE clause
        qint64 Person;
    } cases[] = {{QStringLiteral("fID = 7"), 7}, {QStringLiteral("0"), -1000}};
    for (const TCase& c : cases) {
        // The clause is negated to delete everyone else: NOT (fID = 7) leaves Ben, NOT (0) is true
        // for each row and leaves nobody. The order of the cases matters, since Ben must still be
        // there for the first. Without the second statement, the first round's rows, owned by 7,
        // would still be found in the second.
        Folder.Modify({QStringLiteral("DELETE FROM Patient_info WHERE NOT (%1)").arg(c.Keep),
                       QStringLiteral("DELETE FROM Result_Log_His WHERE fSource = 'lab.csv'")});
        const TRun import = Run({QStringLiteral("--import-csv"), Path("lab.csv")});
        ASSERT_EQ(import.Status, ExitOk) << import.Err.toStdString();
        // With nobody kept, the rows are stored under -1000 and the import still succeeds.
        EXPECT_EQ(ImportedFor(), (QList<qint64>{c.Person, c.Person})) << c.Keep.toStdString();
    }
}

} // namespace

namespace {

// What --list-people prints is what --person takes back: the completion
// offers these lines.
TEST_F(CommandPersons, ListedPeopleAreEachTakenBackByPerson) {
    const TRun list = Run({QStringLiteral("--list-people")});
    ASSERT_EQ(list.Status, ExitOk) << list.Err.toStdString();
    EXPECT_TRUE(list.Err.isEmpty());
    QStringList people = list.Out.split(u'\n');
    // Each line ends with a line break, so three people split into four parts; the last must be
    // empty and is taken off before the comparison.
    ASSERT_EQ(people.takeLast(), QString());
    people.sort();
    EXPECT_EQ(people,
              (QStringList{QStringLiteral("Anna (born 1970-01-02)"),
                           QStringLiteral("Anna (born 1985-03-04)"), QStringLiteral("Ben")}));
    for (const QString& person : people) {
        const TRun import = Run({QStringLiteral("--export-fhir"), Path("bundle.json"),
                                 QStringLiteral("--person=") + person});
        // Failure is the expected end here. The message tells the reasons apart: a label that fits
        // several persons would be refused with the choices instead.
        EXPECT_EQ(import.Status, ExitFailure) << person.toStdString();
        // Nobody has results yet: the person was found, the period empty.
        EXPECT_TRUE(import.Err.contains(QStringLiteral("No results in that period")))
            << person.toStdString() << ": " << import.Err.toStdString();
    }
}

} // namespace
