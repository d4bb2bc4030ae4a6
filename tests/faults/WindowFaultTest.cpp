// A download through the real window onto a database or a transfer log that
// refuses to be written: what the user is told stored is stored, one box
// per transfer says what is not, the pending results reach the database
// once the fault is cleared (without a new download), and a new start lists
// them. The test suite runs it with a few records; ./bench --faults builds
// the same cases with thousands and a memory ceiling.
#include "CommPort.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "EngineHandle.h"
#include "FaultSupport.h"
#include "NumberedRecords.h"
#include "RecordImport.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "TestPty.h"
#include "UnitHBMeter.h"
#include "UnitMain.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

#ifndef TELVO_FAULT_RECORDS
#define TELVO_FAULT_RECORDS 10
#endif

namespace {

constexpr int Records = TELVO_FAULT_RECORDS;
constexpr int OldRows = 3;
constexpr int OldFirst = 100000;
constexpr int Port = 11;
constexpr int WaitMs = 60000 + Records * 20;
constexpr int FramesPerWrite = 50;
constexpr int SmallDiskKiB = 4096 + Records * 2;

const TMessageBox OverwriteQuestion{
    QStringLiteral("Warning"),
    QStringLiteral("New data will overwrite the old records, continue ?"), TMsgIcon::Question,
    TMsgButtons::YesNo};
const QString DonePattern =
    QStringLiteral("^Transfer done\\. Received %1 records\\. Spend [0-9]+s");
const QString NotStoredPattern = QStringLiteral("\\r\\n%1 results are not stored yet: .+");
const QString LogPattern = QStringLiteral("\\r\\nThe transfer log could not be written: .+");
const QString CopyPattern = QStringLiteral(
    "\\r\\nThe copy of the database kept after each download could not be made\\. .+");

QByteArray Frame(int n) {
    return "\x02\r\nTime: 2013-05-07 14:05\r\nMeter Type: TELVO-C1\r\nSN: TV" +
           QByteArray::number(n) + "\r\nCholesterol: 5.2 mmol/L\r\nControl: 4.8 mmol/L\r\n\x03\r\n";
}

QSet<QString> Serials(int first, int count) {
    QSet<QString> serials;
    for (int i = first; i < first + count; ++i)
        serials.insert(QStringLiteral("TV") + QString::number(i));
    return serials;
}

// A connection of the engine's own, beside the application's lock file:
// reads what the file holds, or holds the file's write lock.
class TRawDatabase {
public:
    TRawDatabase(const QString& path, const QString& key) {
        const QByteArray native = QFile::encodeName(path);
        const QByteArray k = key.toUtf8();
        EXPECT_EQ(sqlite3_open_v2(native.constData(), &Db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(KeyEngineHandle(Db, k), SQLITE_OK);
    }
    ~TRawDatabase() { sqlite3_close_v2(Db); }
    TRawDatabase(const TRawDatabase&) = delete;
    TRawDatabase& operator=(const TRawDatabase&) = delete;

    bool Exec(const char* sql) { return sqlite3_exec(Db, sql, nullptr, nullptr, nullptr) == 0; }
    QSet<QString> StoredSerials() {
        QSet<QString> serials;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(Db, "SELECT fSN FROM Result_Log", -1, &statement, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW)
            serials.insert(QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        return serials;
    }

private:
    sqlite3* Db = nullptr;
};

enum class TFault {
    ReadOnlyDatabase,
    LockedDatabase,
    FullDisk,
    LogIsAFolder,
    DataFolderGone,
    CopyFolderIsAFile
};

struct TFaultCase {
    const char* Name;
    TFault Fault;
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
    *os << c.Name;
}

// The peak counts from here on.
void ResetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

long PeakMemoryKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

class WindowFault : public testing::TestWithParam<TFaultCase> {
protected:
    void SetUp() override {
        ResetPeakMemory();
        App.WriteFile(QStringLiteral("TELVO.INI"),
                      "[COMM]\r\nPort=" + QByteArray::number(Port) + "\r\n");
        InitAppPaths();
        ASSERT_TRUE(Line.LinkAs(ComPortLinkPath(ComPortsFolder(), Port)));
        Key = DatabasePassword(DataFolder());
    }
    void TearDown() override {
        Frm.reset();
        Dm.reset();
    }

    QString DataFolder() const { return App.Path(QStringLiteral("VEXADATA/Data")); }

    void StoreOldRows() {
        TScriptedDialogService quiet;
        TDM dm;
        ASSERT_TRUE(dm.adoConn.Connected());
        TNumberedRecords old(OldFirst, OldRows);
        int received = 0;
        ImportRecords(old, dm.qryCheckDataEntry, received, nullptr);
    }

    void Start() {
        Dm = std::make_unique<TDM>();
        ASSERT_TRUE(Dm->adoConn.Connected());
        Frm = std::make_unique<TFrmMain>();
        Frm->ComPortEnumerator = [](QStringList&) {};
        Clock = std::make_shared<TSteppedClock>();
        Frm->Meter->SetTickSource(Clock);
    }

    // Sends frames first .. first + count - 1 and waits until the window
    // has taken every one of them off the meter's queue.
    void Send(int first, int count) {
        for (int n = first; n < first + count; n += FramesPerWrite) {
            QByteArray chunk;
            for (int i = n; i < std::min(first + count, n + FramesPerWrite); ++i)
                chunk += Frame(i);
            Line.Write(chunk);
        }
        ASSERT_TRUE(SpinUntil([&] { return Frm->DownloadSession().ReceivedCount == first + count; },
                              WaitMs))
            << Frm->DownloadSession().ReceivedCount;
    }

    void EndTransfer() {
        Clock->Run();
        ASSERT_TRUE(SpinUntil([&] { return !Frm->DownloadSession().Downloading; }, WaitMs));
    }

    // The close query: with the fault cleared the pending results are
    // written and only the usual question is asked.
    void CloseWindow() {
        Dialogs.ExpectText(QStringLiteral("Warning"),
                           QStringLiteral("Are you sure to exit the program?"), IDYES);
        bool canClose = false;
        Frm->FormCloseQuery(canClose);
        EXPECT_TRUE(canClose);
        EXPECT_EQ(Dm->PendingResults(), 0);
        Frm.reset();
        Dm.reset();
    }

    TTempAppFolder App;
    TTestPty Line;
    TScriptedDialogService Dialogs;
    QString Key;
    std::unique_ptr<TDM> Dm;
    std::unique_ptr<TFrmMain> Frm;
    std::shared_ptr<TSteppedClock> Clock;
};

TEST_P(WindowFault, WhatIsReportedStoredIsStoredAndThePendingResultsFollow) {
    const TFault fault = GetParam().Fault;
    const QString database = TDM::DatabaseFilePath();
    std::unique_ptr<TSmallDisk> disk;
    if (fault == TFault::FullDisk) {
        // Only the database lies on the small disk; the log has room.
        disk = std::make_unique<TSmallDisk>(App.Path(QStringLiteral("small")), SmallDiskKiB);
        if (!disk->Failure().isEmpty())
            GTEST_SKIP() << "cannot mount a small file system here: "
                         << disk->Failure().toStdString();
        const QString real = App.Path(QStringLiteral("small/TELVIOData1.dat"));
        CreateResultDatabase(real, Key);
        ASSERT_TRUE(QFile::link(real, database));
    } else {
        CreateResultDatabase(database, Key);
    }
    StoreOldRows();

    std::unique_ptr<TReadOnlyPath> readOnly;
    if (fault == TFault::ReadOnlyDatabase) {
        readOnly = std::make_unique<TReadOnlyPath>(database);
        if (!readOnly->Failure().isEmpty())
            GTEST_SKIP() << "cannot make the database read-only here: "
                         << readOnly->Failure().toStdString();
        // Told once, at start.
        Dialogs.ExpectMatching(QStringLiteral("Error"),
                               QStringLiteral("^The database cannot be written\\."));
    }
    Start();
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), OldRows);

    std::unique_ptr<TRawDatabase> locker;
    QString filler;
    if (fault == TFault::LockedDatabase) {
        locker = std::make_unique<TRawDatabase>(database, Key);
        ASSERT_TRUE(locker->Exec("BEGIN EXCLUSIVE"));
    }
    if (fault == TFault::FullDisk)
        filler = disk->Fill();
    if (fault == TFault::LogIsAFolder) {
        ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/TELVORaw.txt")));
    }
    if (fault == TFault::CopyFolderIsAFile) {
        QFile blocker(DataFolder() + QStringLiteral("/Backup"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    const bool databaseFault = fault == TFault::ReadOnlyDatabase ||
                               fault == TFault::LockedDatabase || fault == TFault::FullDisk;
    const int beforeRemoval = fault == TFault::DataFolderGone ? Records / 2 : Records;
    const int stored = databaseFault ? 0 : beforeRemoval;
    QString end = DonePattern.arg(stored);
    if (stored < Records)
        end += NotStoredPattern.arg(Records - stored);
    if (fault == TFault::LogIsAFolder || fault == TFault::DataFolderGone)
        end += LogPattern;
    // Only a transfer that stored all it received is copied, and the
    // copy's failure is a line of the same box.
    if (fault == TFault::CopyFolderIsAFile)
        end += CopyPattern;
    Dialogs.Expect(OverwriteQuestion, IDYES);
    Dialogs.ExpectMatching(QStringLiteral("Message"), end + u'$');

    Frm->btnDownloadClick();
    ASSERT_TRUE(Frm->DownloadSession().Downloading);
    ASSERT_EQ(Line.Read(START_COMMAND.size(), WaitMs), START_COMMAND);
    Send(0, beforeRemoval);
    const QString away = DataFolder() + QStringLiteral(".away");
    if (fault == TFault::DataFolderGone) {
        ASSERT_TRUE(SpinUntil([&] { return Dm->PendingResults() == 0; }, WaitMs));
        ASSERT_TRUE(QDir().rename(DataFolder(), away));
        Send(beforeRemoval, Records - beforeRemoval);
    }
    EndTransfer();
    EXPECT_EQ(Dialogs.Pending(), 0) << "the end of the transfer was not told";
    EXPECT_EQ(Frm->PanelText(1), QString());
    // The list shows every result received, stored or not.
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), Records);
    EXPECT_EQ(Dm->PendingResults(), Records - stored);
    const long peakKiB = PeakMemoryKiB();
    RecordProperty("peak_memory_kib", static_cast<int>(peakKiB));
    std::printf("%s, %d records: peak memory %ld MiB\n", GetParam().Name, Records, peakKiB / 1024);
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer's own bookkeeping would swamp the figure.
    if (Records >= 1000) {
        EXPECT_LT(peakKiB, 200 * 1024);
    }
#endif

    // What the file holds now: the old results until new ones replaced them.
    const QSet<QString> expected = stored == 0 ? Serials(OldFirst, OldRows) : Serials(0, stored);
    if (locker) {
        EXPECT_EQ(locker->StoredSerials(), expected);
        EXPECT_TRUE(locker->Exec("ROLLBACK"));
    } else {
        TRawDatabase reader(
            fault == TFault::DataFolderGone ? away + QStringLiteral("/TELVIOData1.dat") : database,
            Key);
        EXPECT_EQ(reader.StoredSerials(), expected);
    }

    // The fault is cleared; closing writes what was pending.
    readOnly.reset();
    if (!filler.isEmpty()) {
        ASSERT_TRUE(QFile::remove(filler));
    }
    if (fault == TFault::DataFolderGone) {
        ASSERT_TRUE(QDir().rename(away, DataFolder()));
    }
    CloseWindow();

    EXPECT_EQ(TRawDatabase(database, Key).StoredSerials(), Serials(0, Records));
    TScriptedDialogService restart;
    TDM again;
    EXPECT_EQ(again.qryCheckDataEntry.RecordCount(), Records);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WindowFault,
    testing::Values(TFaultCase{"ReadOnlyDatabase", TFault::ReadOnlyDatabase},
                    TFaultCase{"LockedDatabase", TFault::LockedDatabase},
                    TFaultCase{"FullDisk", TFault::FullDisk},
                    TFaultCase{"LogIsAFolder", TFault::LogIsAFolder},
                    TFaultCase{"DataFolderGone", TFault::DataFolderGone},
                    TFaultCase{"CopyFolderIsAFile", TFault::CopyFolderIsAFile}),
    [](const testing::TestParamInfo<TFaultCase>& info) { return info.param.Name; });

// Closing while the database still refuses: the user is asked before the
// results are given up, and No keeps the window and the results.
TEST_F(WindowFault, ClosingWithResultsPendingAsksFirst) {
    const QString database = TDM::DatabaseFilePath();
    CreateResultDatabase(database, Key);
    StoreOldRows();
    Start();
    TRawDatabase locker(database, Key);
    ASSERT_TRUE(locker.Exec("BEGIN EXCLUSIVE"));

    Dialogs.Expect(OverwriteQuestion, IDYES);
    Dialogs.ExpectMatching(QStringLiteral("Message"),
                           DonePattern.arg(0) + NotStoredPattern.arg(Records) + u'$');
    Frm->btnDownloadClick();
    ASSERT_EQ(Line.Read(START_COMMAND.size(), WaitMs), START_COMMAND);
    Send(0, Records);
    EndTransfer();

    Dialogs.ExpectMatching(
        QStringLiteral("Warning"),
        QStringLiteral("^%1 results are not stored yet: .+\\r\\nClose the program and give "
                       "them up\\?$")
            .arg(Records),
        IDNO);
    bool canClose = true;
    Frm->FormCloseQuery(canClose);
    EXPECT_FALSE(canClose);
    EXPECT_EQ(Dm->PendingResults(), Records);
    EXPECT_EQ(locker.StoredSerials(), Serials(OldFirst, OldRows));

    ASSERT_TRUE(locker.Exec("ROLLBACK"));
    CloseWindow();
    EXPECT_EQ(locker.StoredSerials(), Serials(0, Records));
}

// The meter pulled out while the database refuses: the box says the meter
// stopped answering and which results are not stored, never that every
// result was; once the database takes them, they are all there.
TEST_F(WindowFault, AMeterPulledOutWhileNothingCanBeStoredSaysWhatIsNotStored) {
    const QString database = TDM::DatabaseFilePath();
    CreateResultDatabase(database, Key);
    StoreOldRows();
    Start();
    TRawDatabase locker(database, Key);
    ASSERT_TRUE(locker.Exec("BEGIN EXCLUSIVE"));

    Dialogs.Expect(OverwriteQuestion, IDYES);
    Dialogs.ExpectMatching(
        QStringLiteral("Message"),
        QStringLiteral(
            "^The meter stopped answering during the transfer\\. Received 0 records\\.") +
            NotStoredPattern.arg(Records) + u'$');
    Frm->btnDownloadClick();
    ASSERT_EQ(Line.Read(START_COMMAND.size(), WaitMs), START_COMMAND);
    Send(0, Records);
    Line.Write(Frame(Records).left(20));
    Line.CloseFarEnd();
    ASSERT_TRUE(SpinUntil([&] { return !Frm->DownloadSession().Downloading; }, WaitMs));
    EXPECT_EQ(Dialogs.Pending(), 0) << "the end of the transfer was not told";
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), Records);
    EXPECT_EQ(Dm->PendingResults(), Records);

    ASSERT_TRUE(locker.Exec("ROLLBACK"));
    CloseWindow();
    EXPECT_EQ(locker.StoredSerials(), Serials(0, Records));
}

} // namespace
