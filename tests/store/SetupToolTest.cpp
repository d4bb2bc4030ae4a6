/*
 * Runs the built telvo-setup program as a process of its own and checks the database, key file and
 * folders it leaves on disk. The contents are read back with the sqlcipher command-line tool, so
 * they are judged apart from the program's own database code; that tool must be installed and on
 * the path. The password comes from DatabasePassword for the folder, as it does for the program.
 * The last test opens a database made by the tool with the data module itself.
 */
#include "DataModule.h"
#include "DatabasePassword.h"
#include "EngineHandle.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Applies to each wait by itself: a run may take up to 60 seconds to start and another 60 to
// finish.
constexpr int ToolTimeoutMs = 60000;

// What a finished process left. The -1 stays when the program did not start, so it matches none of
// the exit codes 0, 1 and 2 the tests expect.
struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

TRun RunSetup(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(BuildDir() + QStringLiteral("/tools/setup/telvo-setup"), args);
    TRun run;
    if (!p.waitForStarted(ToolTimeoutMs))
        return run;
    // Closing the channel sends end of file even when the input is empty, so a tool that reads its
    // standard input does not wait for more.
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(ToolTimeoutMs);
    // After a crash exitCode() has no meaning, so -1 stands for it.
    run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// Runs the sqlcipher command-line tool with the key given on its standard
// input, never on its command line.
TRun RunSqlcipher(const QString& database, const QString& key, const QString& script) {
    // The page size and iteration count follow the key and come before the script, because
    // SQLCipher needs them before it reads the first page. The tool therefore opens databases in
    // the current format. The key is put between single quotes as it is, so it must not contain
    // one.
    QProcess p;
    p.start(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), database});
    TRun run;
    if (!p.waitForStarted(ToolTimeoutMs))
        return run;
    // The tool answers the key with "ok"; only the script's output counts.
    p.write((QStringLiteral(".output /dev/null\nPRAGMA key = '") + key +
             QStringLiteral("';\nPRAGMA cipher_page_size = ") +
             QString::number(CurrentCipherFormat.PageSize) +
             QStringLiteral(";\nPRAGMA kdf_iter = ") +
             QString::number(CurrentCipherFormat.KdfIterations) +
             QStringLiteral(";\n.output stdout\n") + script)
                .toUtf8());
    // The end of the input is what makes the shell finish, as the script has no quit command.
    p.closeWriteChannel();
    p.waitForFinished(ToolTimeoutMs);
    run.ExitCode = p.exitCode();
    // Trimmed, so that a count can be compared with "1" without its line end.
    run.Out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    run.Err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return run;
}

// "name TYPE" of every column, in order, from the tool's table listing.
QStringList ColumnInfo(const QString& database, const QString& key, const char* table) {
    // Each line of the listing has the fields number, name, type and more, divided by bars:
    // "2|fPatientID|INTEGER|0||0" becomes "fPatientID INTEGER".
    const TRun run = RunSqlcipher(
        database, key, QStringLiteral("PRAGMA table_info(%1);\n").arg(QLatin1String(table)));
    QStringList columns;
    for (const QString& line : run.Out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u'|');
        // Lines with fewer than three fields are passed over, so a failed run, with no output,
        // gives an empty list.
        if (parts.size() >= 3)
            columns << parts[1] + u' ' + parts[2];
    }
    return columns;
}

// Keeps the part before the first space, so "fSN TEXT(30)" gives "fSN". The names stay in table
// order, which makes a comparison with the result check the order too.
QString Columns(const QString& database, const QString& key, const char* table) {
    QStringList names;
    for (const QString& c : ColumnInfo(database, key, table))
        names << c.section(u' ', 0, 0);
    return names.join(u',');
}

// Each test gets its own temporary folder, which is passed to the tool as the place to set up. The
// two paths repeat the layout the tool creates beneath it.
class SetupToolTest : public testing::Test {
protected:
    QString DataFolder() const { return Dir.path() + QStringLiteral("/VEXADATA/Data"); }
    QString Database() const { return DataFolder() + QStringLiteral("/TELVIOData1.dat"); }
    QTemporaryDir Dir;
};

TEST_F(SetupToolTest, CreatesADatabaseTheCommandLineToolOpensWithTheDefaultPasswordOnly) {
    const TRun run = RunSetup({Dir.path()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_TRUE(QFileInfo(Database()).isFile());
    // Without a key option no key file is written, so the password asked for next is the default
    // one.
    EXPECT_FALSE(QFileInfo::exists(KeyFilePath(DataFolder())));
    const QString password = DatabasePassword(DataFolder());

    // The shell lays the names out in columns: compared as a set.
    QStringList tables = RunSqlcipher(Database(), password, QStringLiteral(".tables\n"))
                             .Out.simplified()
                             .split(u' ');
    // The expected list below has to be in this sort order, which goes by character code:
    // "Patient_Meter" comes before "Patient_info" because capitals precede small letters.
    tables.sort();
    EXPECT_EQ(tables,
              QStringList({QStringLiteral("History_Day"), QStringLiteral("History_Day_Stale"),
                           QStringLiteral("History_Import"), QStringLiteral("Patient_Meter"),
                           QStringLiteral("Patient_info"), QStringLiteral("Result_Log"),
                           QStringLiteral("Result_Log_His"), QStringLiteral("System_Info")}));
    const TRun wrong =
        RunSqlcipher(Database(), QStringLiteral("not-the-password"), QStringLiteral(".tables\n"));
    // A wrong key shows up at the first read of the database, as an error message and no table
    // names.
    EXPECT_TRUE(wrong.Err.contains(NotADatabaseMessage())) << wrong.Err.toStdString();
    EXPECT_TRUE(wrong.Out.isEmpty());

    const QString resultColumns = QStringLiteral(
        "fID,fProviderID,fPatientID,fDateTime_String,fDateTime,fDate,fTime,fMeterType,fSN,"
        "fTELVO_s,fTELVO_v,fTELVO_Unit,fTELVO_Flag,fControl_s,fControl_v,fControl_Unit,"
        "fControl_Flag,fComments,fDate_String,fTime_String");
    // Compared as a whole string, so a column added, removed or moved in the schema has to be
    // changed here as well.
    EXPECT_EQ(Columns(Database(), password, "Result_Log"), resultColumns);
    // The history also carries its removed mark, the meal relation and
    // where an imported row came from.
    EXPECT_EQ(Columns(Database(), password, "Result_Log_His"),
              resultColumns + QStringLiteral(",fRemoved,fFasting,fSource,fImportID"));
    EXPECT_EQ(
        Columns(Database(), password, "Patient_info"),
        QStringLiteral("fID,fProviderID,fFirstName,fMiddleName,fLastName,fFullName,fBirthDate,"
                       "fGender,fAddress,fCity,fState,fCountry,fPhone,fEmail,fTarget_lo,"
                       "fTarget_hi,fTarget_hypo,fTarget_lo2,fTarget_hi2,fTarget_hypo2,"
                       "fUnitType,fBf_breakfast,fAf_breakfast,fBf_lunch,fAf_lunch,fBf_dinner,"
                       "fAf_dinner,fNight,fCreateDate,fUpdateDate,fLast_transfer_date,"
                       "fLast_transfer_meter"));
    // Here the named columns just have to be present; others may stand beside them and the order
    // is free.
    const QString systemColumns = Columns(Database(), password, "System_Info");
    for (const char* column : {"fUnit", "fUnitScale", "fCom", "fDefaultMeterType", "fDefaultDll",
                               "fDefaultUnit", "fDefaultHighValue", "fDefaultLowValue",
                               "fDefaultHypoValue", "fLastUser", "fAdminPassword"})
        EXPECT_TRUE(systemColumns.split(u',').contains(QLatin1String(column))) << column;
    // Setup also fills in the one settings row; the table is not left empty.
    EXPECT_EQ(
        RunSqlcipher(Database(), password, QStringLiteral("SELECT count(*) FROM System_Info;\n"))
            .Out,
        QStringLiteral("1"));
    // SQLite keeps a column's declared type as it was written, so a length such as the 30 in
    // "TEXT(30)" can be checked, though SQLite does not enforce it.
    const QStringList types = ColumnInfo(Database(), password, "Result_Log");
    for (const char* column : {"fPatientID INTEGER", "fTELVO_v DOUBLE", "fDate DATETIME",
                               "fSN TEXT(30)", "fTELVO_Flag TEXT(5)"})
        EXPECT_TRUE(types.contains(QLatin1String(column))) << column;
}

// The folders will hold results in clear text: the ones the tool makes are
// their owner's alone; a folder that was there keeps its access.
TEST_F(SetupToolTest, TheDataFoldersItCreatesAreTheOwnersAlone) {
    // Qt reports the rights of the owner and those of the current user as separate flags. The test
    // runs as the owner, so both sets are needed for an exact comparison.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ExeUser;
    const QString fresh = Dir.path() + QStringLiteral("/fresh");
    ASSERT_EQ(RunSetup({fresh}).ExitCode, 0);
    EXPECT_EQ(QFileInfo(fresh + QStringLiteral("/VEXADATA")).permissions(), ownerOnly);
    EXPECT_EQ(QFileInfo(fresh + QStringLiteral("/VEXADATA/Data")).permissions(), ownerOnly);

    const QString kept = Dir.path() + QStringLiteral("/kept/VEXADATA");
    ASSERT_TRUE(QDir().mkpath(kept));
    const QFileDevice::Permissions open = ownerOnly | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther;
    // Set explicitly, because the access mkpath gives depends on the process's umask.
    ASSERT_TRUE(QFile::setPermissions(kept, open));
    ASSERT_EQ(RunSetup({Dir.path() + QStringLiteral("/kept")}).ExitCode, 0);
    EXPECT_EQ(QFileInfo(kept).permissions(), open);
    // Data did not exist yet, so the tool makes it for the owner alone even inside a folder that
    // is open to others.
    EXPECT_EQ(QFileInfo(kept + QStringLiteral("/Data")).permissions(), ownerOnly);
}

TEST_F(SetupToolTest, NeverOverwritesADatabase) {
    ASSERT_EQ(RunSetup({Dir.path()}).ExitCode, 0);
    QFile file(Database());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // The second run asks for a new key as well. A key file written before the refusal would
    // change the password DatabasePassword gives for this folder, and the kept database would no
    // longer open; hence the check that no key file exists.
    const TRun again = RunSetup({QStringLiteral("--new-key"), Dir.path()});
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_TRUE(again.Err.contains(QStringLiteral("already exists"))) << again.Err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_FALSE(QFileInfo::exists(KeyFilePath(DataFolder())));
}

TEST_F(SetupToolTest, ANewKeyFileIsTheOwnersAloneAndTheDataModuleUsesIt) {
    const TRun run = RunSetup({QStringLiteral("--new-key"), Dir.path()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QFileInfo key(KeyFilePath(DataFolder()));
    ASSERT_TRUE(key.isFile());
    // The mask leaves the group's and others' read and write rights, and none of them may be set.
    EXPECT_EQ(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                   QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // Read back through the same function the program uses, so the key file's content is tested
    // along with its place.
    const QString password = DatabasePassword(DataFolder());
    // Nothing the tool printed gives the password away.
    EXPECT_FALSE(run.Out.contains(password));
    EXPECT_FALSE(run.Err.contains(password));

    EXPECT_EQ(
        RunSqlcipher(Database(), password, QStringLiteral("SELECT count(*) FROM System_Info;\n"))
            .Out,
        QStringLiteral("1"));
    // A second folder without a key file gives the default password, which must not open a
    // database made with a new key.
    TTempAppFolder other;
    const QString shipped = DatabasePassword(other.Path(QStringLiteral("VEXADATA/Data")));
    EXPECT_TRUE(RunSqlcipher(Database(), shipped, QStringLiteral(".tables\n")).Out.isEmpty());
}

TEST_F(SetupToolTest, TakesTheKeyFromItsStandardInput) {
    // The line end closes the input and is not part of the key: "typed-key-42\n" gives the
    // password "typed-key-42".
    const TRun run = RunSetup({QStringLiteral("--key-stdin"), Dir.path()}, "typed-key-42\n");
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Compared inside EXPECT_TRUE, so a failure does not print the stored password.
    EXPECT_TRUE(DatabasePassword(DataFolder()) == QStringLiteral("typed-key-42"));
    // The new table has no rows, but the count still proves that the key opens the database; a
    // failed opening would give empty output instead of "0".
    EXPECT_EQ(RunSqlcipher(Database(), QStringLiteral("typed-key-42"),
                           QStringLiteral("SELECT count(*) FROM Result_Log;\n"))
                  .Out,
              QStringLiteral("0"));
}

// Wrong usage, be it an unknown option or a missing folder, ends with 2, apart from the 1 for a
// database that already exists. The folder given with the unknown option must stay without a
// database.
TEST_F(SetupToolTest, RefusesAnUnknownOption) {
    EXPECT_EQ(RunSetup({QStringLiteral("--force"), Dir.path()}).ExitCode, 2);
    EXPECT_EQ(RunSetup({}).ExitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(Database()));
}

TEST(SetupToolStoreTest, TheDataModuleConnectsToWhatTheToolCreated) {
    TTempAppFolder app(false);
    // The tool has to run before the data module is constructed, since that is when the module
    // connects.
    ASSERT_EQ(RunSetup({app.Dir()}).ExitCode, 0);
    InitAppPaths();
    TScriptedDialogService dialogs;
    TDM dm;
    // Nothing is called on the module after its construction: the open connection, the active
    // query and the meter type must all be there by then.
    EXPECT_TRUE(dm.adoConn.Connected());
    EXPECT_TRUE(dm.qryCheckDataEntry.Active());
    EXPECT_EQ(GlobalOption.MeterSetting.DefaultMeterType, QStringLiteral("TELVO"));
}

} // namespace
