// Backups made with a passphrase, restored into a new data folder, refused
// when they are not whole, and the copies kept after downloads.
#include "Backup.h"
#include "BackupTestSupport.h"
#include "CaseName.h"
#include "DataFolderSetup.h"
#include "DataModule.h"
#include "DatabaseCopy.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "Exception.h"
#include "FaultSupport.h"
#include "PlantedFile.h"
#include "ScriptedDialogService.h"
#include "SqlConnection.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The two secrets are not interchangeable: a backup opens with this passphrase, the database with
// the key that Key() reads from its data folder.
const QString Passphrase = QStringLiteral("correct horse 7");

// Each test gets its own folder with a filled database. The backup lies in the application folder,
// outside the data folder, so a test can remove or lock the data folder and still have the backup.
class BackupTest : public testing::Test {
protected:
    // Gives the three results that the tests count on. A test that makes its database anew has to
    // fill it again itself.
    void SetUp() override { FillDatabase(Folder); }
    // Read afresh at each call and not kept, because a test may replace the data folder and with
    // it the key.
    QString Key() const { return DatabasePassword(Folder.DataFolder()); }
    QString BackupPath() const { return Folder.App.Path(QStringLiteral("b.telvobackup")); }
    void MakeBackup() const { WriteBackup(Folder.DatabasePath(), Key(), BackupPath(), Passphrase); }
    TStoreFolder Folder;
};

TEST_F(BackupTest, RoundTripThroughANewDataFolderKeepsEveryRowOfEveryTable) {
    const TDatabaseDump before = DumpDatabase(Folder.DatabasePath(), Key());
    // Without rows the comparison at the end would hold for an empty database too.
    ASSERT_GT(before.Tables.value(ResultLogHisTable).size(), 0);
    MakeBackup();

    ASSERT_TRUE(QDir(Folder.App.Path(QStringLiteral("VEXADATA"))).removeRecursively());
    // The set-up tool's way, with a key of the new installation's own.
    ASSERT_EQ(CreateDataFolder(Folder.DataFolder(), TKeyChoice::New), TSetupOutcome::Created);
    const QString newKey = Key();
    // With a different key the restore cannot pass by bringing back the old file's bytes: the rows
    // have to be readable under the new installation's key.
    ASSERT_NE(newKey, before.Key);

    const TRestoreOutcome outcome = RestoreBackup(BackupPath(), Passphrase, Folder.DataFolder());
    EXPECT_EQ(outcome.Summary.Results, 3);
    EXPECT_EQ(outcome.Summary.FirstDay, QDate(2013, 5, 7));
    EXPECT_EQ(outcome.Summary.LastDay, QDate(2024, 2, 29));
    EXPECT_TRUE(QFileInfo::exists(outcome.SafetyCopy));

    // Opened with the new key, while the dump it is compared with was read under the old one.
    const TDatabaseDump after = DumpDatabase(Folder.DatabasePath(), newKey);
    EXPECT_EQ(after.Version, before.Version);
    // The loop below walks the tables of the earlier dump only, so a table too many or too few has
    // to show here.
    ASSERT_EQ(after.Tables.keys(), before.Tables.keys());
    for (const QString& table : before.Tables.keys())
        EXPECT_EQ(after.Tables.value(table), before.Tables.value(table)) << table.toStdString();
    // Health data: the owner alone reads the restored database.
    EXPECT_EQ(QFileInfo(Folder.DatabasePath()).permissions() & 0x0077, 0);
}

TEST_F(BackupTest, TheFileHasNoPlainHeaderAndOpensInTheEngineShellWithThePassphrase) {
    MakeBackup();
    QFile file(BackupPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An unencrypted SQLite file begins with this text and a zero byte, 16 bytes in all.
    EXPECT_FALSE(file.read(16).startsWith("SQLite format 3"));
    EXPECT_EQ(QFileInfo(BackupPath()).permissions() & 0x0077, 0);

    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    // The checks above need no shell and have already run; only the rest of the test is skipped.
    if (shell.isEmpty())
        GTEST_SKIP() << "the sqlcipher shell is not installed";
    QProcess process;
    process.start(shell, {BackupPath()});
    ASSERT_TRUE(process.waitForStarted());
    // The engine's own settings but for the page size: the tool answers the
    // key with "ok", which is not the backup's.
    process.write(".output /dev/null\nPRAGMA key = '" + Passphrase.toUtf8() +
                  "';\nPRAGMA cipher_page_size = " + QByteArray::number(NewDatabasePageSize) +
                  ";\n.output stdout\nSELECT COUNT(*), MAX(fTELVO_v) FROM Result_Log_His;\n"
                  "PRAGMA cipher_kdf_algorithm;\nPRAGMA kdf_iter;\n.quit\n");
    // Ends the shell's input, so that it cannot sit waiting for more commands until the time below
    // runs out.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10000));
    // The shell puts "|" between columns: three results with 9.75 as the highest value, then one
    // line for each of the two key derivation settings asked for.
    EXPECT_EQ(process.readAllStandardOutput().trimmed(),
              QByteArray("3|9.75\nPBKDF2_HMAC_SHA512\n256000"));
}

// --- Backups that must be refused -------------------------------------------

struct TRefusedCase {
    // Also read by the test itself: two of the names select a passphrase other than the backup's.
    const char* Name;
    // Makes the file to restore from a good backup at `path` (or anywhere).
    std::function<QString(const QString& path, const QString& folder)> Make;
    // A part of the expected message. It tells the reasons for refusal apart, so a case that is
    // refused for the wrong reason fails.
    const char* Says;
};

// GoogleTest finds this through the argument's type; without it a failure would print the
// structure's raw bytes.
void PrintTo(const TRefusedCase& c, std::ostream* os) {
    *os << c.Name;
}

// GoogleTest's ASSERT macros need a function that returns nothing, and they leave only this
// helper: after a failure the caller goes on with the test already marked as failed.
void Truncate(const QString& path, qint64 size) {
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
}

// Opened for reading and writing because opening for writing alone would empty the file, and all
// bytes but the given ones must stay.
void Overwrite(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(at);
    file.write(bytes);
}

// Each case gets the path of a good backup and the data folder, and returns the path to restore
// from, which need not be the backup's.
const TRefusedCase RefusedCases[] = {
    {"WrongPassphrase",
     [](const QString& path, const QString&) {
         return path; // restored with another passphrase below
     },
     "passphrase is wrong"},
    {"ZeroBytes",
     [](const QString& path, const QString&) {
         Truncate(path, 0);
         return path;
     },
     "not a TELVO backup"},
    {"DevZero", [](const QString&, const QString&) { return QStringLiteral("/dev/zero"); },
     "not a TELVO backup"},
    {"Folder", [](const QString&, const QString& folder) { return folder; }, "not a TELVO backup"},
    {"Truncated",
     [](const QString& path, const QString&) {
         // The extra 100 bytes keep the cut off a page boundary: a file of 65536 bytes is cut to
         // 32868, which is eight pages of 4096 and 100 bytes of the ninth.
         Truncate(path, QFileInfo(path).size() / 2 + 100);
         return path;
     },
     "damaged"},
    {"AlteredInTheMiddle",
     [](const QString& path, const QString&) {
         // The 64 bytes start 700 before the end, far from the beginning of the file. The
         // passphrase still opens it, so the answer has to be "damaged" and not "passphrase is
         // wrong".
         Overwrite(path, QFileInfo(path).size() - 700, QByteArray(64, '\x5a'));
         return path;
     },
     "damaged"},
    {"PlainDatabase",
     [](const QString& path, const QString&) {
         // The length 16 takes in the zero byte that ends the header text. With the 4080 zeros,
         // the first 4096 bytes of the backup are replaced.
         Overwrite(path, 0, QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0'));
         return path;
     },
     "unencrypted database"},
    {"NewerVersion",
     [](const QString& path, const QString&) {
         TSqlConnection backup;
         backup.Open(path, Passphrase.toUtf8());
         // Only the number changes. The contents are those of this version, so the refusal can
         // rest on nothing but the version.
         backup.Execute(QStringLiteral("PRAGMA user_version = %1").arg(CurrentSchemaVersion + 1));
         return path;
     },
     "newer version"},
    {"AnEarlierVersionThatCannotBeBroughtUp",
     [](const QString& path, const QString&) {
         // The step that makes the date indexes finds a table in the way.
         TSqlConnection backup;
         backup.Open(path, Passphrase.toUtf8());
         // Both indexes go, as a database of version 1 would lack them, and the name of the second
         // becomes free for the table below.
         backup.Execute(QStringLiteral("DROP INDEX %1").arg(HistoryDayIndex));
         backup.Execute(QStringLiteral("DROP INDEX %1").arg(HistoryKeptDayIndex));
         // Tables and indexes share one set of names in SQLite, so an index of this name can no
         // longer be created.
         backup.Execute(QStringLiteral("CREATE TABLE %1 (x)").arg(HistoryKeptDayIndex));
         // Set last; the low number is what makes the restore run the later steps again and meet
         // the table.
         backup.Execute(QStringLiteral("PRAGMA user_version = 1"));
         return path;
     },
     "earlier version of TELVO that cannot be brought up"},
    {"AnEncryptedDatabaseThatIsNoBackup",
     [](const QString& path, const QString&) {
         QFile::remove(path);
         // The passphrase fits and the tables are there, so the refusal cannot come from a failed
         // decryption: the file has to be recognised as a database that was not made as a backup.
         CreateResultDatabase(path, Passphrase);
         return path;
     },
     "not a TELVO backup"},
    {"TheDatabaseItself",
     [](const QString&, const QString& folder) {
         return folder + QStringLiteral("/TELVIOData1.dat");
     },
     "the database itself"},
};

class RefusedBackup : public BackupTest, public testing::WithParamInterface<TRefusedCase> {};

TEST_P(RefusedBackup, IsRefusedWithTheDatabaseByteForByteAsItWas) {
    MakeBackup();
    // Runs before the database and the folder are recorded below, so that whatever a case does to
    // prepare its file is not taken for a change made by the restore.
    const QString source = GetParam().Make(BackupPath(), Folder.DataFolder());
    const QByteArray database =
        Folder.App.ReadFile(QStringLiteral("VEXADATA/Data/TELVIOData1.dat"));
    // Hidden entries are listed too, so a temporary file left behind would show in the comparison
    // at the end.
    const QStringList files = QDir(Folder.DataFolder()).entryList(QDir::AllEntries | QDir::Hidden);
    // The database itself is offered with its own key, so that it would open: it must be refused
    // for being the target, not for a passphrase that does not fit.
    const QString passphrase =
        QLatin1String(GetParam().Name) == QLatin1String("WrongPassphrase")
            ? QStringLiteral("another passphrase")
            : (QLatin1String(GetParam().Name) == QLatin1String("TheDatabaseItself") ? Key()
                                                                                    : Passphrase);
    // Caught by hand, since EXPECT_THROW would not give the message to look into.
    try {
        RestoreBackup(source, passphrase, Folder.DataFolder());
        // Marks the failure without leaving the test, so the files are still compared below.
        ADD_FAILURE() << "restored";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String(GetParam().Says)))
            << e.message().toStdString();
    }
    EXPECT_EQ(Folder.App.ReadFile(QStringLiteral("VEXADATA/Data/TELVIOData1.dat")), database);
    EXPECT_EQ(QDir(Folder.DataFolder()).entryList(QDir::AllEntries | QDir::Hidden), files);
}

INSTANTIATE_TEST_SUITE_P(Backups, RefusedBackup, testing::ValuesIn(RefusedCases), TCaseName());

// A backup of a database as each earlier version left it (made by the
// schema's own steps, so each later version's additions are absent without
// this test naming them) is brought up to this version on restore.
class OlderBackupTest : public BackupTest, public testing::WithParamInterface<int> {};

TEST_P(OlderBackupTest, IsBroughtUpToThisVersionOnRestore) {
    // The database from the set-up is of this version and has to make way for one of the version
    // under test.
    ASSERT_TRUE(QFile::remove(Folder.DatabasePath()));
    CreateResultDatabase(Folder.DatabasePath(), Key(), GetParam());
    FillDatabase(Folder);
    MakeBackup();
    const QString upgradedPath = Folder.App.Path(QStringLiteral("upgraded.dat"));
    // Copied before the restore, which replaces the database; the copy is then upgraded in place
    // to compare with.
    ASSERT_TRUE(QFile::copy(Folder.DatabasePath(), upgradedPath));
    const TRestoreOutcome outcome = RestoreBackup(BackupPath(), Passphrase, Folder.DataFolder());
    // The summary tells the version the backup had, not the one it was brought up to.
    EXPECT_EQ(outcome.Summary.SchemaVersion, GetParam());
    TSqlConnection restored;
    restored.Open(Folder.DatabasePath(), Key().toUtf8());
    EXPECT_EQ(SchemaVersion(restored), CurrentSchemaVersion);
    // In SQL an empty value does not equal 0, so the count of three also shows that the upgrade
    // gave each old row a value in this column.
    TSqlStatement removed =
        restored.Prepare(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fRemoved = 0"));
    ASSERT_TRUE(removed.Step());
    EXPECT_EQ(removed.ColumnInteger(0), 3);
    // Every row of every table, and the schema, as the same database
    // brought up to date where it lies.
    TSqlConnection upgraded;
    upgraded.Open(upgradedPath, Key().toUtf8());
    UpgradeSchema(upgraded);
    // Closed before the dump opens the same file.
    upgraded.Close();
    EXPECT_EQ(DumpDatabase(Folder.DatabasePath(), Key()).Tables,
              DumpDatabase(upgradedPath, Key()).Tables);
}

// Range leaves out its end: with a current version of 5 it would run 0 to 4, the earlier versions
// only.
INSTANTIATE_TEST_SUITE_P(EveryEarlierVersion, OlderBackupTest,
                         testing::Range(0, CurrentSchemaVersion));

// A backup whose version number was set back (by an older tool, or a copy
// that lost it) holds what the later versions made: it restores as it was,
// each row with the person it had, at this version.
class SetBackBackupTest : public OlderBackupTest {};

TEST_P(SetBackBackupTest, RestoresAsItWasAtThisVersion) {
    // Result 3 and the meter "SN 1" go to a second person. Upgrade steps that run again over such
    // rows must not hand them to somebody else.
    Folder.Modify({
        QStringLiteral("INSERT INTO Patient_info (fID, fProviderID, fFullName) VALUES (2, -1000, "
                       "'Ben')"),
        QStringLiteral("UPDATE Result_Log_His SET fPatientID = 2 WHERE fID = 3"),
        QStringLiteral("INSERT INTO Patient_Meter (fSN, fPatientID) VALUES ('SN 1', 2)"),
    });
    const TDatabaseDump before = DumpDatabase(Folder.DatabasePath(), Key());
    MakeBackup();
    {
        // The inner block ends this connection before the restore reads the file.
        TSqlConnection backup;
        backup.Open(BackupPath(), Passphrase.toUtf8());
        backup.Execute(QStringLiteral("PRAGMA user_version = %1").arg(GetParam()));
    }
    // Emptied after the backup was made, so the results compared below can only have come from it.
    Folder.Modify({QStringLiteral("DELETE FROM Result_Log_His")});
    RestoreBackup(BackupPath(), Passphrase, Folder.DataFolder());
    const TDatabaseDump after = DumpDatabase(Folder.DatabasePath(), Key());
    EXPECT_EQ(after.Version, CurrentSchemaVersion);
    for (const QString& table : before.Tables.keys())
        EXPECT_EQ(after.Tables.value(table), before.Tables.value(table)) << table.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryEarlierVersion, SetBackBackupTest,
                         testing::Range(0, CurrentSchemaVersion));

// Databases and backups as earlier versions wrote them, with the former
// engine, in either of its page sizes: each restores whole, in the current
// format, and the database it replaces is kept byte for byte.
class FormerFormatBackupTest : public BackupTest,
                               public testing::WithParamInterface<TCipherFormat> {
protected:
    // The database holds what `before` held, in the current format.
    void ExpectAsBefore(const TDatabaseDump& before) const {
        // A dump compares contents and version but says nothing about the file's format, which is
        // why a connection is asked for it afterwards.
        const TDatabaseDump after = DumpDatabase(Folder.DatabasePath(), Key());
        EXPECT_EQ(after.Version, before.Version);
        EXPECT_EQ(after.Tables, before.Tables);
        TSqlConnection now;
        now.OpenBeside(Folder.DatabasePath(), Key().toUtf8());
        EXPECT_EQ(now.Format(), CurrentCipherFormat);
    }
};

TEST_P(FormerFormatBackupTest, AFormerDatabaseIsBackedUpAndRestoredWhole) {
    // Rewritten before the dump and the backup, so both have to read the former format.
    RewriteInFormat(Folder.DatabasePath(), Key(), GetParam());
    const TDatabaseDump before = DumpDatabase(Folder.DatabasePath(), Key());
    ASSERT_GT(before.Tables.value(ResultLogHisTable).size(), 0);
    MakeBackup();
    // What the restore replaces differs from the backup.
    Folder.Modify({QStringLiteral("DELETE FROM Result_Log_His")});
    // Read after the rows were deleted: these are the bytes the restore is about to replace, still
    // in the former format.
    const QByteArray replaced =
        Folder.App.ReadFile(QStringLiteral("VEXADATA/Data/TELVIOData1.dat"));

    const TRestoreOutcome outcome = RestoreBackup(BackupPath(), Passphrase, Folder.DataFolder());
    EXPECT_EQ(outcome.Summary.Results, 3);
    ExpectAsBefore(before);

    QFile safety(outcome.SafetyCopy);
    ASSERT_TRUE(safety.open(QIODevice::ReadOnly));
    // The safety copy has to be the replaced file itself, neither converted nor encrypted anew.
    EXPECT_EQ(safety.readAll(), replaced);
}

TEST_P(FormerFormatBackupTest, ABackupOfAnEarlierVersionRestoresWhole) {
    const TDatabaseDump before = DumpDatabase(Folder.DatabasePath(), Key());
    MakeBackup();
    // The backup alone is put into the former format, under the passphrase; the database keeps the
    // current one.
    RewriteInFormat(BackupPath(), Passphrase, GetParam());
    Folder.Modify({QStringLiteral("DELETE FROM Result_Log_His")});

    // Reading the summary has to cope with the former format on its own, before a restore converts
    // anything.
    EXPECT_EQ(ReadBackupSummary(BackupPath(), Passphrase).Results, 3);
    RestoreBackup(BackupPath(), Passphrase, Folder.DataFolder());
    ExpectAsBefore(before);
}

// A copy kept after a download by an earlier version, put in the place of
// the database as the guide says: the next start converts it and has every
// row of it.
TEST_P(FormerFormatBackupTest, AnAutomaticCopyOfAnEarlierVersionPutInPlaceOpensWhole) {
    const TDatabaseDump before = DumpDatabase(Folder.DatabasePath(), Key());
    const QString copy = MakeAutomaticCopy(Folder.DataFolder(), QDateTime::currentDateTime());
    // An automatic copy is encrypted with the database's key, not with a passphrase; that is what
    // lets it take the database's place as it is.
    RewriteInFormat(copy, Key(), GetParam());
    Folder.Modify({QStringLiteral("DELETE FROM Result_Log_His")});
    // The system call replaces an existing target, which QFile::rename refuses to do.
    ASSERT_EQ(::rename(QFile::encodeName(copy).constData(),
                       QFile::encodeName(Folder.DatabasePath()).constData()),
              0);
    {
        // Made before the data module, so that it is there for a dialog shown while the module
        // starts, and outlives it.
        TScriptedDialogService dialogs;
        // Constructing the module is the "next start": it opens the database and converts it. The
        // block ends it before the file is opened again below.
        TDM dm;
        EXPECT_TRUE(dm.Conversion.Converted);
        EXPECT_EQ(dm.adoConn.Format(), CurrentCipherFormat);
        EXPECT_TRUE(dialogs.Shown().isEmpty());
    }
    ExpectAsBefore(before);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormerFormatBackupTest,
                         testing::Values(FormerCipherFormat, FormerLargePageCipherFormat));

TEST_F(BackupTest, IsConsistentWhileAnotherConnectionWrites) {
    // The window holds the database and is in the middle of a batch.
    TSqlConnection window;
    window.Open(Folder.DatabasePath(), Key().toUtf8());
    window.BeginTransaction();
    // The deletion is never committed. The backup has to show the last committed state, three
    // results, and must not wait for the batch to end.
    window.Execute(QStringLiteral("DELETE FROM Result_Log_His"));
    MakeBackup();
    window.Rollback();
    EXPECT_EQ(ReadBackupSummary(BackupPath(), Passphrase).Results, 3);
}

// --- Where a backup must not be written ---------------------------------------

class BackupTarget : public BackupTest, public testing::WithParamInterface<TPlantedCase> {};

TEST_P(BackupTarget, ARefusedTargetIsLeftAsItWas) {
    // What a planted link points to. It lies outside the backup's path, so writing through the
    // link would show here.
    const QString victim = Folder.App.Path(QStringLiteral("victim"));
    ASSERT_TRUE(Plant(GetParam().What, BackupPath(), victim));
    EXPECT_TRUE(
        ReturnsWithoutWaitingOn(BackupPath(), [&] { EXPECT_THROW(MakeBackup(), Exception); }));
    if (GetParam().What == TPlanted::LinkToAFile) {
        EXPECT_EQ(Folder.App.ReadFile(QStringLiteral("victim")), VictimText);
    }
    // Writing through a dangling link would create the file it names.
    if (GetParam().What == TPlanted::LinkToNowhere) {
        EXPECT_FALSE(QFileInfo::exists(victim));
    }
    // An unfinished temporary file is hidden and has "partial" in its name; a refused backup may
    // not leave one.
    EXPECT_EQ(QDir(Folder.App.Dir())
                  .entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(Backups, BackupTarget, testing::ValuesIn(PlantedCases()), TCaseName());

TEST_F(BackupTest, OnAFullDiskTheOldBackupStaysWhole) {
    const QString disk = Folder.App.Path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    TSmallDisk small(disk, 256);
    if (!small.Failure().isEmpty())
        GTEST_SKIP() << "no small disk: " << small.Failure().toStdString();
    const QString target = disk + QStringLiteral("/old.telvobackup");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(1000, 'o'));
    // Closing writes the buffered bytes out while the disk still has room for them.
    old.close();
    const QString filler = small.Fill();
    // With a little room the backup can begin and then runs out of space on the way, the moment at
    // which the old file could be lost.
    QFile::resize(filler, QFileInfo(filler).size() - 4096); // room for a page or two
    EXPECT_THROW(WriteBackup(Folder.DatabasePath(), Key(), target, Passphrase), Exception);
    EXPECT_EQ(Folder.App.ReadFile(QStringLiteral("disk/old.telvobackup")), QByteArray(1000, 'o'));
    // The old backup and the filler; a third file would be an unfinished one left behind.
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(BackupTest, ARestoreIntoAFolderThatCannotBeWrittenChangesNothing) {
    MakeBackup();
    const QByteArray database =
        Folder.App.ReadFile(QStringLiteral("VEXADATA/Data/TELVIOData1.dat"));
    // Made read-only only after the backup exists and the database has been read.
    TReadOnlyPath readOnly(Folder.DataFolder());
    if (!readOnly.Failure().isEmpty())
        GTEST_SKIP() << "cannot make the folder read-only: " << readOnly.Failure().toStdString();
    EXPECT_THROW(RestoreBackup(BackupPath(), Passphrase, Folder.DataFolder()), Exception);
    EXPECT_EQ(Folder.App.ReadFile(QStringLiteral("VEXADATA/Data/TELVIOData1.dat")), database);
}

TEST(Passphrase, TooShortOrTwoDifferentEntriesAreRefused) {
    struct TCase {
        const char* First;
        const char* Second;
        bool Accepted;
    };
    // Seven and eight characters test the limit from both sides; the third case is long enough but
    // differs in its last character.
    const TCase cases[] = {
        {"1234567", "1234567", false},   {"12345678", "12345678", true},
        {"12345678", "12345679", false}, {"", "", false},
        {"äöüßäöüß", "äöüßäöüß", true}, // characters, not bytes
        {"äöü", "äöü", false},
    };
    // An empty problem text means that the pair is accepted.
    for (const TCase& c : cases)
        EXPECT_EQ(
            PassphraseProblem(QString::fromUtf8(c.First), QString::fromUtf8(c.Second)).isEmpty(),
            c.Accepted)
            << c.First << " / " << c.Second;
}

TEST_F(BackupTest, AutomaticCopiesKeepTheNewestFiveWithTheDatabasesKey) {
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
    QString last;
    // Seven copies an hour apart, from 09:00 to 15:00. The time passed in goes into the file name,
    // so the test need not wait between them.
    for (int i = 0; i < 7; ++i)
        last = MakeAutomaticCopy(Folder.DataFolder(), start.addSecs(i * 3600));
    const QDir copies(Folder.DataFolder() + QStringLiteral("/Backup"));
    // The names carry date and time from year down to second, each with a fixed width, so the
    // order by name is the order in time.
    const QStringList names = copies.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(names.size(), KeptAutomaticCopies);
    // Of the seven, those of 09:00 and 10:00 are gone and 11:00 is the oldest of the five kept.
    EXPECT_EQ(names.first(), QStringLiteral("TELVIOData1 2026-03-01 11-00-00.dat"));
    EXPECT_EQ(copies.filePath(names.last()), last);
    EXPECT_EQ(DumpDatabase(last, Key()).Tables, DumpDatabase(Folder.DatabasePath(), Key()).Tables);
}

} // namespace
