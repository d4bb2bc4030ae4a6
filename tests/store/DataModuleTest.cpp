/*
 * Creates the data module on a temporary store folder and checks what its constructor does: it
 * opens the database, opens the queries, copies the first System_Info row into the global settings
 * and sets the process-wide formats. Message boxes go to a scripted dialog service, where a test
 * states the box it expects before the module is created. Changes to the database are made earlier
 * still, since the constructor reads it at once. The failure cases walk through the numbered steps
 * of connecting, and the last test searches memory for leftover copies of the key.
 */
#include "DataModule.h"
#include "CaseName.h"
#include "DataFolderSetup.h"
#include "DatabasePassword.h"
#include "EngineHandle.h"
#include "FileLock.h"
#include "FormatSettings.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "StartUp.h"
#include "StoreTestSupport.h"
#include "TestSecret.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds the failure box's text: the file, the engine's or store's message and the step number, on
// lines separated by CR LF.
QString ConnectBoxText(const QString& path, const QString& message, int step) {
    return QStringLiteral("Can't Connect To the Database\r\nDataFile : ") + path +
           QStringLiteral("\r\n") + message + QStringLiteral("\r\nStep : ") + QString::number(step);
}

TEST(ConnectionStringTest, IsBuiltKeyByKey) {
    // The string is compared as a whole, so the order of the keys and the fixed defaults are
    // checked as well.
    EXPECT_EQ(ConnectionString(QStringLiteral("/opt/telvo/VEXADATA/Data/TELVIOData1.dat"),
                               QStringLiteral("pw")),
              QStringLiteral(
                  "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;"
                  "Data Source=/opt/telvo/VEXADATA/Data/TELVIOData1.dat;Mode=Share Deny None;"
                  "Extended Properties=\"\";Jet OLEDB:System database=\"\";"
                  "Jet OLEDB:Registry Path=\"\";Jet OLEDB:Database Password=\"pw\";"
                  "Jet OLEDB:Engine Type=5;Jet OLEDB:Database Locking Mode=1;"
                  "Jet OLEDB:Global Partial Bulk Ops=2;Jet OLEDB:Global Bulk Transactions=1;"
                  "Jet OLEDB:New Database Password=\"\";Jet OLEDB:Create System Database=False;"
                  "Jet OLEDB:Encrypt Database=False;Jet OLEDB:Don't Copy Locale on Compact=False;"
                  "Jet OLEDB:Compact Without Replica Repair=False;Jet OLEDB:SFP=False"));
}

TEST(ConnectionStringTest, ReadsBackThePathAndPasswordWhateverTheyHold) {
    const QString path = QStringLiteral("/odd;folder/TELVIOData1.dat");
    // Holds both characters that have a meaning in the string. The quote has to be written doubled
    // and the value enclosed in quotes, or the semicolon would cut the password to a"b.
    const QString password = QStringLiteral("a\"b;c");
    QString readPath;
    QString readPassword;
    for (const TSqlConnection::TPair& p :
         TSqlConnection::ParseConnectionString(ConnectionString(path, password))) {
        if (p.Key == QLatin1String("Data Source"))
            readPath = p.Value;
        if (p.Key == QLatin1String("Jet OLEDB:Database Password"))
            readPassword = p.Value;
    }
    EXPECT_EQ(readPath, path);
    // EXPECT_EQ would print both passwords on a failure; a plain truth check keeps them out of the
    // output.
    EXPECT_TRUE(readPassword == password);
}

class DataModuleTest : public testing::Test {
protected:
    // Creating a data module overwrites process-wide settings. They are saved here, and TearDown
    // puts them back and resets the options and the operator, so that no test depends on the one
    // before it.
    void SetUp() override { SavedFormats = FormatSettings; }
    void TearDown() override {
        FormatSettings = SavedFormats;
        GlobalOption = TGlobalOption{};
        GlobalOperator = TOperator{};
    }
    TFormatSettings SavedFormats;
};

TEST_F(DataModuleTest, ConnectsOpensTheQueriesAndLetsGoOnDestruction) {
    TStoreFolder folder;
    TScriptedDialogService dialogs;
    // Held by pointer so that the test can destroy it at a chosen moment and look at what is left,
    // while the folder still exists.
    auto dm = std::make_unique<TDM>();
    EXPECT_EQ(DM, dm.get());
    EXPECT_FALSE(ApplicationEndRequested());
    EXPECT_TRUE(dm->adoConn.Connected());
    EXPECT_TRUE(dm->qryCheckData.Active());
    EXPECT_TRUE(dm->qryCheckDataEntry.Active());
    EXPECT_TRUE(dm->qryCheckDataEntryHis.Active());
    // The data source has to point to the result log's query, not to the history.
    EXPECT_EQ(dm->DSSlave.DataSet, &dm->qryCheckDataEntry);
    EXPECT_FALSE(dm->DSSlave.AutoEdit);
    EXPECT_TRUE(DebugFileOpen);
    // The single-instance guard sees the database in use.
    EXPECT_TRUE(IsDatabaseLocked());
    // The first row of System_Info went into the settings.
    EXPECT_EQ(GlobalOption.MeterSetting.Unit, QStringLiteral("mmol/L"));
    EXPECT_EQ(GlobalOption.MeterSetting.Com, QStringLiteral("COM1"));
    EXPECT_FLOAT_EQ(GlobalOption.MeterSetting.UnitScale, 1.0f);

    dm.reset();
    // The destructor clears the global pointer, closes the debug file and lets go of the lock, so
    // a new instance could start.
    EXPECT_EQ(DM, nullptr);
    EXPECT_FALSE(DebugFileOpen);
    EXPECT_FALSE(QFileInfo::exists(folder.LockPath()));
    EXPECT_FALSE(IsDatabaseLocked());
}

TEST_F(DataModuleTest, ReadsEverySystemInfoColumnIntoTheSettings) {
    TStoreFolder folder;
    // The values differ from those the first test finds, so a column that is not read shows up.
    // Two are NULL, and one number is written as text.
    folder.Modify({QStringLiteral(
        "UPDATE System_Info SET fUnit='mg/dL', fUnitScale=38.67, fCom='COM4', "
        "fDefaultMeterType='TELVO-2', fDefaultDll=NULL, fDefaultUnit='mg/dL', "
        "fDefaultHighValue=240, fDefaultLowValue='200', fDefaultHypoValue=NULL, fLastUser=3, "
        "fAdminPassword='admin-secret'")});
    TScriptedDialogService dialogs;
    TDM dm;
    const TMeterSetting& m = GlobalOption.MeterSetting;
    EXPECT_EQ(m.Unit, QStringLiteral("mg/dL"));
    EXPECT_FLOAT_EQ(m.UnitScale, 38.67f);
    EXPECT_EQ(m.Com, QStringLiteral("COM4"));
    EXPECT_EQ(m.DefaultMeterType, QStringLiteral("TELVO-2"));
    // NULL becomes an empty string here and 0 for the number below, without an error.
    EXPECT_EQ(m.DefaultDll, QString());
    EXPECT_EQ(m.DefaultUnit, QStringLiteral("mg/dL"));
    EXPECT_EQ(m.DefaultHighValue, 240);
    // Stored as the text '200' and still read as a number.
    EXPECT_EQ(m.DefaultLowValue, 200);
    EXPECT_EQ(m.DefaultHypoValue, 0);
    EXPECT_EQ(GlobalOperator.LastUser, 3);
    EXPECT_EQ(GlobalOperator.AdminPassword, QStringLiteral("admin-secret"));
}

TEST_F(DataModuleTest, AnEmptySystemInfoConnectsAndKeepsTheSettings) {
    TStoreFolder folder;
    folder.Modify({QStringLiteral("DELETE FROM System_Info")});
    // Set beforehand to values that no row supplies. With no row to read, the module has to leave
    // them alone instead of clearing them, and it must not take the empty table for a failure.
    GlobalOption.MeterSetting.Unit = QStringLiteral("kept");
    GlobalOperator.LastUser = 9;
    TScriptedDialogService dialogs;
    TDM dm;
    EXPECT_TRUE(dm.adoConn.Connected());
    EXPECT_FALSE(ApplicationEndRequested());
    EXPECT_EQ(GlobalOption.MeterSetting.Unit, QStringLiteral("kept"));
    EXPECT_EQ(GlobalOperator.LastUser, 9);
}

TEST_F(DataModuleTest, AMissingDatabaseShowsItsBoxAndEndsTheApplication) {
    // The folder is made without a database, so the module has nothing to connect to.
    TStoreFolder folder(false);
    TScriptedDialogService dialogs;
    dialogs.Expect(TMessageBox{QStringLiteral("Error"),
                               QStringLiteral("Database File") + folder.DatabasePath() +
                                   QStringLiteral("Doesn't Exists!"),
                               TMsgIcon::Warning, TMsgButtons::Ok});
    TDM dm;
    EXPECT_TRUE(ApplicationEndRequested());
    EXPECT_FALSE(dm.adoConn.Connected());
    // The rest of the creation still ran.
    EXPECT_EQ(FormatSettings.ShortDayNames[2], QStringLiteral("TWE"));
    EXPECT_EQ(dialogs.Pending(), 0);
}

TEST_F(DataModuleTest, ListsOnlyTheRowsTheImportStores) {
    TStoreFolder folder;
    // Two of the three log rows belong to patient -1000 and have to be listed; the row of patient
    // 0 must be left out. The date in the year 2300 shows that a far date does not exclude a row.
    folder.Modify(
        {QStringLiteral("INSERT INTO Result_Log (fPatientID, fSN) VALUES (-1000, 'mine')"),
         QStringLiteral("INSERT INTO Result_Log (fPatientID, fSN, fDate) "
                        "VALUES (-1000, 'far', '2300-01-01 00:00:00.000')"),
         QStringLiteral("INSERT INTO Result_Log (fPatientID, fSN) VALUES (0, 'other')"),
         QStringLiteral("INSERT INTO Result_Log_His (fID, fPatientID) VALUES (1, -1000)")});
    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_EQ(dm.qryCheckDataEntry.RecordCount(), 2);
    EXPECT_EQ(dm.qryCheckDataEntry.FieldAt(0, QStringLiteral("fSN")).AsString(),
              QStringLiteral("mine"));
    EXPECT_EQ(dm.qryCheckDataEntry.FieldAt(1, QStringLiteral("fSN")).AsString(),
              QStringLiteral("far"));
    EXPECT_EQ(dm.qryCheckDataEntryHis.RecordCount(), 1);
    EXPECT_TRUE(dm.qryCheckDataEntryHis.ReadOnly());
}

// Counts the rows the engine hands out for statements on the history, on
// every connection opened while it is installed.
class THistoryRowCounter {
public:
    THistoryRowCounter() {
        Rows = 0;
        // SQLite calls a registered function for each connection opened from now on, so the
        // counter has to be created before the data module. The cast is needed because the
        // registration takes a plain function pointer, although the engine passes arguments.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Install));
    }
    // Without this the registration would outlive the object and connections of later tests would
    // be traced too.
    ~THistoryRowCounter() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Install)); }
    // Static because the engine's callbacks are given no object; the constructor sets it back to
    // 0.
    static inline int Rows = 0;

private:
    static int Install(sqlite3* db, char**, const void*) {
        // Asks for one call of Trace per row that a statement returns, not per statement run.
        sqlite3_trace_v2(db, SQLITE_TRACE_ROW, &Trace, nullptr);
        return SQLITE_OK;
    }
    static int Trace(unsigned, void*, void* statement, void*) {
        // For this kind of event the third argument is the statement. Its text may be null, hence
        // the check; white space and letter case are evened out so that the layout of the SQL does
        // not matter.
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && QByteArray(sql).simplified().toLower().contains("from result_log_his"))
            ++Rows;
        return 0;
    }
};

TEST_F(DataModuleTest, OpeningReadsNoHistoryRowUntilTheHistoryQueryIsAskedForOne) {
    TStoreFolder folder;
    QStringList rows;
    for (int i = 1; i <= 50; ++i)
        rows << QStringLiteral("INSERT INTO Result_Log_His (fID, fPatientID, fDate, fTELVO_s) "
                               "VALUES (%1, -1000, '2024-01-01 08:00:00.000', 'C %1')")
                    .arg(i);
    // Inserted before the counter exists, so the connection used for it is not counted.
    folder.Modify(rows);
    THistoryRowCounter counter;
    TScriptedDialogService dialogs;
    TDM dm;
    ASSERT_TRUE(dm.qryCheckDataEntryHis.Active());
    // The query is active, yet none of the 50 rows has been fetched. Opening it has to check the
    // table without reading from it.
    EXPECT_EQ(THistoryRowCounter::Rows, 0);
    // The query is still the one it was: asked, it reads its rows.
    EXPECT_EQ(dm.qryCheckDataEntryHis.RecordCount(), 50);
    // Exactly 50, so asking for the count reads each row once and not a second time.
    EXPECT_EQ(THistoryRowCounter::Rows, 50);
    // Counting leaves the query on its first row.
    EXPECT_EQ(dm.qryCheckDataEntryHis.FieldByName(QStringLiteral("fTELVO_s")).AsString(),
              QStringLiteral("C 1"));
    EXPECT_EQ(dialogs.Pending(), 0);
}

TEST_F(DataModuleTest, AHistoryTableThatCannotBeQueriedStillFailsAtStepThree) {
    TStoreFolder folder;
    // The counterpart of the test above: although no row is read at opening, a missing table has
    // to be noticed there and not at the first access.
    folder.Modify({QStringLiteral("ALTER TABLE Result_Log_His RENAME TO Result_Log_Old")});
    TScriptedDialogService dialogs;
    dialogs.ExpectText(
        QStringLiteral("Error"),
        ConnectBoxText(folder.DatabasePath(), QStringLiteral("no such table: Result_Log_His"), 3));
    TDM dm;
    EXPECT_TRUE(ApplicationEndRequested());
    EXPECT_EQ(dialogs.Pending(), 0);
}

TEST_F(DataModuleTest, SetsTheProcessWideFormatsAndKeepsTheDecimalSeparator) {
    TStoreFolder folder;
    // Two settings are changed beforehand: the decimal separator has to survive, while the AM text
    // has to be replaced.
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.TimeAMString = QStringLiteral("vorm.");
    TScriptedDialogService dialogs;
    TDM dm;
    const TFormatSettings& f = FormatSettings;
    EXPECT_EQ(f.DateSeparator, u'/');
    EXPECT_EQ(f.ShortDateFormat, QStringLiteral("mm/dd/yyyy"));
    EXPECT_EQ(f.LongDateFormat, QStringLiteral("mm/dd/yyyy"));
    EXPECT_EQ(f.TimeSeparator, u':');
    EXPECT_EQ(f.LongTimeFormat, QStringLiteral("hh:nn:ss"));
    EXPECT_EQ(f.TimeAMString, QStringLiteral("AM"));
    EXPECT_EQ(f.TimePMString, QStringLiteral("PM"));
    // Both lists start with Sunday at index 0, so index 2 is Tuesday.
    const std::array<QString, 7> longDays = {
        QStringLiteral("Sunday"),    QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
        QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
        QStringLiteral("Saturday")};
    const std::array<QString, 7> shortDays = {
        QStringLiteral("SUN"), QStringLiteral("MON"), QStringLiteral("TWE"), QStringLiteral("WED"),
        QStringLiteral("THU"), QStringLiteral("FRI"), QStringLiteral("SAT")};
    EXPECT_EQ(f.LongDayNames, longDays);
    EXPECT_EQ(f.ShortDayNames, shortDays);
    EXPECT_EQ(f.DecimalSeparator, u',');
}

// One way for the connection to fail, the step it fails at and the
// engine's (or the store's) message on the box's third line.
struct TFailureCase {
    // Also selects the two cases that the test sets up itself.
    const char* Name;
    // Damages the folder before the module is created. It is null for the two cases that need
    // something held open during the whole test.
    std::function<void(TStoreFolder&)> Break;
    int Step;
    // A function rather than a text, since some messages contain paths that are known only once
    // the folder exists.
    std::function<QString(const TStoreFolder&)> Message;
};

// The shipped password, read where no key file overrides it.
QString DefaultPassword() {
    // A fresh folder has no key file, so the password comes back as it is without one.
    TTempAppFolder empty;
    return DatabasePassword(empty.Path(QStringLiteral("VEXADATA/Data")));
}

QString Fixed(const char* text) {
    return QString::fromUtf8(text);
}

class ConnectFailureTest : public DataModuleTest,
                           public testing::WithParamInterface<TFailureCase> {};

TEST_P(ConnectFailureTest, ShowsTheStepAndTheMessageAndEndsTheApplication) {
    const TFailureCase& c = GetParam();
    TStoreFolder folder;
    // Both holders live outside the branches below, because the lock or the transaction has to
    // last until the module has tried to connect.
    std::unique_ptr<TExclusiveFileLock> otherProgramsLock;
    sqlite3* otherEngine = nullptr;
    if (QLatin1String(c.Name) == QLatin1String("LockFileHeld")) {
        otherProgramsLock = std::make_unique<TExclusiveFileLock>();
        ASSERT_TRUE(otherProgramsLock->Acquire(folder.LockPath()));
    } else if (QLatin1String(c.Name) == QLatin1String("EngineLocked")) {
        const QByteArray key = DatabasePassword(folder.DataFolder()).toUtf8();
        ASSERT_EQ(sqlite3_open(QFile::encodeName(folder.DatabasePath()).constData(), &otherEngine),
                  SQLITE_OK);
        // The second handle needs the same key, or its own BEGIN would fail instead of locking the
        // database.
        KeyEngineHandle(otherEngine, key);
        // An exclusive transaction keeps other connections even from reading, so the module gets
        // the engine's "database is locked".
        ASSERT_EQ(sqlite3_exec(otherEngine, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    } else {
        c.Break(folder);
    }

    TScriptedDialogService dialogs;
    // Has to be stated before the module is created, as the box appears during construction.
    dialogs.Expect(TMessageBox{QStringLiteral("Error"),
                               ConnectBoxText(folder.DatabasePath(), c.Message(folder), c.Step),
                               TMsgIcon::Warning, TMsgButtons::Ok});
    {
        TDM dm;
        EXPECT_TRUE(ApplicationEndRequested());
    }
    EXPECT_EQ(dialogs.Pending(), 0);
    // The message must not give away the shipped password, whichever way the connection failed.
    const QString password = DefaultPassword();
    for (const TMessageBox& box : dialogs.Shown())
        EXPECT_FALSE(box.Text.contains(password));
    // Closing the handle also rolls back the transaction that is still open on it.
    if (otherEngine)
        sqlite3_close(otherEngine);
}

// Writes the content first and sets the permissions afterwards, so a case can choose exactly who
// may read the finished file.
void WriteKey(const TStoreFolder& folder, const QByteArray& content,
              QFileDevice::Permissions mode) {
    QFile key(KeyFilePath(folder.DataFolder()));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(content);
    key.close();
    key.setPermissions(mode);
}

const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The step tells how far the connection came: 0 is opening the database, 1 Patient_info, 2 the
// result log, 3 its history and 4 System_Info. A case that breaks a later table therefore also
// shows that the earlier steps passed.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConnectFailureTest,
    testing::Values(
        TFailureCase{"AnotherPassword",
                     [](TStoreFolder& f) { WriteKey(f, "another-password\n", OwnerOnly); }, 0,
                     [](const TStoreFolder&) { return NotADatabaseMessage(); }},
        TFailureCase{"NotADatabase",
                     [](TStoreFolder& f) {
                         // The file is still there, so this is not the missing-database box; its
                         // content is replaced by bytes that no key can turn into a database.
                         QFile file(f.DatabasePath());
                         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                         file.write(QByteArray(3000, 'z'));
                     },
                     0, [](const TStoreFolder&) { return NotADatabaseMessage(); }},
        TFailureCase{"UnencryptedDatabase",
                     [](TStoreFolder& f) {
                         // Removed first so that the plain engine starts a new file, made without
                         // a key. It is a valid SQLite database, and the module still has to
                         // refuse it.
                         QFile::remove(f.DatabasePath());
                         sqlite3* db = nullptr;
                         sqlite3_open(QFile::encodeName(f.DatabasePath()).constData(), &db);
                         sqlite3_exec(db, "CREATE TABLE Result_Log (fID INTEGER)", nullptr, nullptr,
                                      nullptr);
                         sqlite3_close(db);
                     },
                     0, [](const TStoreFolder&) { return NotADatabaseMessage(); }},
        TFailureCase{"KeyFileReadableByOthers",
                     [](TStoreFolder& f) {
                         // Group and others may read this file. The message is about the
                         // permissions and not the key, so they are looked at before the key is
                         // tried.
                         WriteKey(f, "some-password\n",
                                  OwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
                     },
                     0,
                     [](const TStoreFolder& f) {
                         return QStringLiteral("The key file %1 can be read by other users; allow "
                                               "its owner alone to read it (chmod 600)")
                             .arg(KeyFilePath(f.DataFolder()));
                     }},
        TFailureCase{"LockFileHeld", nullptr, 0,
                     [](const TStoreFolder& f) {
                         return QStringLiteral("The database %1 is in use by another program")
                             .arg(f.DatabasePath());
                     }},
        TFailureCase{"EngineLocked", nullptr, 0,
                     [](const TStoreFolder&) { return Fixed("database is locked"); }},
        TFailureCase{"NoPatientInfo",
                     [](TStoreFolder& f) { f.Modify({QStringLiteral("DROP TABLE Patient_info")}); },
                     1, [](const TStoreFolder&) { return Fixed("no such table: Patient_info"); }},
        TFailureCase{"NoResultLog",
                     [](TStoreFolder& f) { f.Modify({QStringLiteral("DROP TABLE Result_Log")}); },
                     2, [](const TStoreFolder&) { return Fixed("no such table: Result_Log"); }},
        TFailureCase{"ResultLogWithoutValueColumn",
                     [](TStoreFolder& f) {
                         // The table is still there and the query can open; the failure comes from
                         // looking up the field, so the message names the query and the column
                         // instead of a table.
                         f.DropColumn(QStringLiteral("Result_Log"), QStringLiteral("fTELVO_v"));
                     },
                     2,
                     [](const TStoreFolder&) {
                         return Fixed("qryCheckDataEntry: Field 'fTELVO_v' not found");
                     }},
        TFailureCase{
            "NoHistory",
            [](TStoreFolder& f) { f.Modify({QStringLiteral("DROP TABLE Result_Log_His")}); }, 3,
            [](const TStoreFolder&) { return Fixed("no such table: Result_Log_His"); }},
        TFailureCase{"NoSystemInfo",
                     [](TStoreFolder& f) { f.Modify({QStringLiteral("DROP TABLE System_Info")}); },
                     4, [](const TStoreFolder&) { return Fixed("no such table: System_Info"); }},
        TFailureCase{
            "SystemInfoWithoutLastUser",
            [](TStoreFolder& f) {
                // As with the log's missing column, but found while the settings are read, hence
                // another query name and step 4.
                f.DropColumn(QStringLiteral("System_Info"), QStringLiteral("fLastUser"));
            },
            4, [](const TStoreFolder&) { return Fixed("qryTemp: Field 'fLastUser' not found"); }},
        TFailureCase{"SystemInfoScaleNotANumber",
                     [](TStoreFolder& f) {
                         // SQLite stores text even in a column declared as a number, so the update
                         // succeeds and the failure appears only when the module converts the
                         // value.
                         f.Modify({QStringLiteral("UPDATE System_Info SET fUnitScale = 'abc'")});
                     },
                     4,
                     [](const TStoreFolder&) {
                         return Fixed("'abc' is not a valid floating point value");
                     }}),
    TCaseName());

} // namespace

namespace {

// The data module reads the database's key from the key file and opens the
// database with it: once open, and once closed again, no copy of the key
// is left behind (the engine itself keeps what it derived from it).
TEST(DataModuleKeyTest, NoCopyOfTheKeyOutlivesTheConnection) {
    // Made without a database, because the database has to be created below with this test's own
    // key.
    TStoreFolder folder(false);
    const TTestSecret key;
    // The key file has to exist before the data folder is set up: Keep makes the setup use the key
    // it finds there.
    ASSERT_TRUE(key.WriteFile(KeyFilePath(folder.DataFolder())));
    ASSERT_EQ(CreateDataFolder(folder.DataFolder(), TKeyChoice::Keep), TSetupOutcome::Created);
    // Checked before the module exists, so that a copy left by the setup is not blamed on the
    // connection.
    ASSERT_FALSE(key.LeftInMemory()) << "before the connection";
    TScriptedDialogService dialogs;
    {
        // The block ends the module before the last check, which looks at what remains after its
        // destructor has run.
        TDM dm;
        ASSERT_TRUE(dm.adoConn.Connected());
        EXPECT_FALSE(key.LeftInMemory()) << "once open";
        // And again, as after a restore.
        ASSERT_TRUE(dm.ConnectDatabase(folder.DatabasePath()));
        // Connecting a second time reads the key again, so this path has to clear its copies as
        // well.
        EXPECT_FALSE(key.LeftInMemory()) << "open again";
    }
    EXPECT_FALSE(key.LeftInMemory()) << "once closed";
}

} // namespace
