// Keeping results safe at a long-time user's size: a backup of a database
// whose history holds 1,000,000 results and its restore (wall time, each
// from the command to the file in place; each also told to a progress, as
// a job runs them), and the recovery of the results
// of a 10 MB transfer log into a history that lacks them, with the peak
// memory it adds to the process.

#include "Backup.h"
#include "BenchSupport.h"
#include "DataModule.h"
#include "DatabaseConversion.h"
#include "DatabasePassword.h"
#include "LogRecovery.h"
#include "ReceiveFraming.h"
#include "SqlConnection.h"
#include "UnitLog.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int HistoryRows = 1000000;
constexpr qint64 LogBytes = 10 * 1024 * 1024;
const QString Passphrase = QStringLiteral("bench passphrase");
constexpr double MiB = 1024.0 * 1024.0;

QString DataFolder() {
    return QFileInfo(TDM::DatabaseFilePath()).absolutePath();
}

// Results as years of downloads leave them: both units, values over the
// meter's range with a flag at its ends, a control test on two in five,
// several meters, a few a day over decades.
void FillHistory(const QString& databasePath, int rows) {
    TSqlConnection c;
    c.Open(databasePath, DatabasePassword(DataFolder()).toUtf8());
    c.Execute(QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1), "
                  "v(i, mg, x, ctl) AS (SELECT i, i % 3 = 0, (abs(random()) % 10000) / 10000.0, "
                  "abs(random()) % 5 < 2 FROM n) "
                  "INSERT INTO Result_Log_His (rowid, fID, fPatientID, fDateTime, fDate, fTime, "
                  "fMeterType, fSN, fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, "
                  "fControl_v, fControl_Unit, fControl_Flag, fTime_String, fRemoved) SELECT i, i, "
                  "-1000, strftime('%Y-%m-%d %H:%M:%S.000', '1990-01-01', '+' || (i * 15) || "
                  "' minutes', '+2 days'), strftime('%Y-%m-%d %H:%M:00.000', '1990-01-01', '+' || "
                  "(i * 15) || ' minutes'), strftime('%Y-%m-%d %H:%M:00.000', '1990-01-01', '+' || "
                  "(i * 15) || ' minutes'), CASE i % 3 WHEN 0 THEN 'TELVO-C1' WHEN 1 THEN "
                  "'TELVO-C2' ELSE 'TELVO Pro' END, 'TV' || (230000 + i % 7), 'Cholesterol: ' || "
                  "CASE WHEN x < 0.02 THEN 'LO' WHEN x > 0.98 THEN 'HI' ELSE printf('%.2f', "
                  "CASE WHEN mg THEN 100 + x * 300 ELSE 2.6 + x * 7.8 END) END || CASE WHEN mg "
                  "THEN ' mg/dL' ELSE ' mmol/L' END, CASE WHEN x < 0.02 OR x > 0.98 THEN NULL "
                  "WHEN mg THEN 100 + x * 300 ELSE 2.6 + x * 7.8 END, CASE WHEN mg THEN 'mg/dL' "
                  "ELSE 'mmol/L' END, CASE WHEN x < 0.02 THEN 'LO' WHEN x > 0.98 THEN 'HI' ELSE "
                  "'' END, CASE WHEN ctl THEN 'Control: 5.1 mmol/L' END, CASE WHEN ctl THEN 5.1 "
                  "END, CASE WHEN ctl THEN 'mmol/L' END, CASE WHEN ctl THEN '' END, "
                  "strftime('%H:%M', '1990-01-01', '+' || (i * 15) || ' minutes'), 0 FROM v")
                  .arg(rows));
}

struct TBigDatabase {
    QTemporaryDir App;
    QString Backup;
    TBigDatabase() {
        PrepareAppFolder(App.path(), 0);
        FillHistory(TDM::DatabaseFilePath(), HistoryRows);
        Backup = App.filePath(QStringLiteral("big.telvobackup"));
    }
};

TBigDatabase& BigDatabase() {
    static TBigDatabase database;
    return database;
}

// A progress as cheap as a job's: the figures stored for the window to
// read, a cancel flag read, never set here.
struct TBenchProgress {
    std::atomic<qint64> Done{0};
    std::atomic<qint64> Total{0};
    std::atomic<bool> Stop{false};
    qint64 Calls = 0;
    TProgress Function() {
        return [this](qint64 done, qint64 total) {
            ++Calls;
            Done.store(done, std::memory_order_relaxed);
            Total.store(total, std::memory_order_relaxed);
            return !Stop.load(std::memory_order_relaxed);
        };
    }
};

void RunBackup(benchmark::State& state, bool told) {
    TBigDatabase& db = BigDatabase();
    UseAppFolder(db.App.path());
    TBenchProgress progress;
    const TProgress function = told ? progress.Function() : TProgress();
    for (auto _ : state)
        WriteBackup(TDM::DatabaseFilePath(), DatabasePassword(DataFolder()), db.Backup, Passphrase,
                    function);
    state.counters["MiB"] = QFileInfo(db.Backup).size() / MiB;
    if (told)
        state.counters["reports"] = static_cast<double>(progress.Calls);
}

void BM_Backup(benchmark::State& state) {
    RunBackup(state, false);
}
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same, told to a progress as a job tells it: what the looks cost.
void BM_BackupWithProgress(benchmark::State& state) {
    RunBackup(state, true);
}
BENCHMARK(BM_BackupWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void RunRestore(benchmark::State& state, bool told) {
    TBigDatabase& db = BigDatabase();
    UseAppFolder(db.App.path());
    if (!QFileInfo::exists(db.Backup))
        WriteBackup(TDM::DatabaseFilePath(), DatabasePassword(DataFolder()), db.Backup, Passphrase);
    TBenchProgress progress;
    const TProgress function = told ? progress.Function() : TProgress();
    for (auto _ : state) {
        const TRestoreOutcome outcome =
            RestoreBackup(db.Backup, Passphrase, DataFolder(), function);
        state.PauseTiming();
        if (outcome.Summary.Results != HistoryRows)
            state.SkipWithError("the backup does not hold every result");
        QFile::remove(outcome.SafetyCopy);
        state.ResumeTiming();
    }
    if (told)
        state.counters["reports"] = static_cast<double>(progress.Calls);
}

void BM_Restore(benchmark::State& state) {
    RunRestore(state, false);
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RestoreWithProgress(benchmark::State& state) {
    RunRestore(state, true);
}
BENCHMARK(BM_RestoreWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The first start of this version over a database the former engine wrote
// (16 KiB pages, as the last version of the program made them): from the
// open to the converted file in place, checked, and the connection on it.
void BM_ConvertFormer(benchmark::State& state) {
    TBigDatabase& db = BigDatabase();
    UseAppFolder(db.App.path());
    const QString key = DatabasePassword(DataFolder());
    const QString former = db.App.filePath(QStringLiteral("former.dat"));
    if (!QFileInfo::exists(former)) {
        TSqlConnection source;
        source.OpenBeside(TDM::DatabaseFilePath(), key.toUtf8());
        source.ExportInto(former, key.toUtf8(), FormerLargePageCipherFormat);
    }
    QTemporaryDir target;
    const QString database = target.filePath(QStringLiteral("TELVIOData1.dat"));
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& name : QDir(target.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(target.filePath(name));
        if (!QFile::copy(former, database))
            state.SkipWithError("cannot copy the former database");
        state.ResumeTiming();
        TSqlConnection connection;
        connection.Open(database, key.toUtf8());
        const TConversionOutcome outcome = ConvertFormerFormat(connection, key.toUtf8());
        if (!outcome.Converted)
            state.SkipWithError(qPrintable(QStringLiteral("not converted: ") + outcome.Problem));
    }
    state.counters["MiB"] = QFileInfo(former).size() / MiB;
}
BENCHMARK(BM_ConvertFormer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What each open pays for its key: a small database opened and a page
// read by the program in the current format and with a backup's full key
// derivation, and as the program opened its files before, with the former
// engine's settings named (it had no other format to try).
void BM_OpenDatabase(benchmark::State& state) {
    static const TCipherFormat Formats[] = {CurrentCipherFormat, FormerLargePageCipherFormat,
                                            PassphraseCipherFormat};
    const TCipherFormat format = Formats[state.range(0)];
    QTemporaryDir app;
    PrepareAppFolder(app.path(), 0);
    const QByteArray key = DatabasePassword(DataFolder()).toUtf8();
    const QString path = app.filePath(QStringLiteral("open.dat"));
    {
        TSqlConnection source;
        source.OpenBeside(TDM::DatabaseFilePath(), key);
        source.ExportInto(path, key, format);
    }
    const QByteArray native = QFile::encodeName(path);
    for (auto _ : state) {
        if (format.Former()) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
            const int rc = sqlite3_exec(db,
                                        "PRAGMA cipher_compatibility = 3; PRAGMA "
                                        "cipher_page_size = 16384; SELECT count(*) FROM "
                                        "sqlite_master",
                                        nullptr, nullptr, nullptr);
            sqlite3_close_v2(db);
            if (rc != SQLITE_OK)
                state.SkipWithError("the former file did not open");
            continue;
        }
        TSqlConnection connection;
        connection.OpenBeside(path, key);
        if (connection.Format() != format)
            state.SkipWithError("opened in another format");
    }
}
BENCHMARK(BM_OpenDatabase)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A transfer log of about 10 MB as downloads write it: each block dumped,
// in the order the framing cut it from the meter's bytes.
QString WriteTransferLog(const QString& folder) {
    const QString path = folder + QStringLiteral("/TELVORaw.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the transfer log");
    for (std::uint32_t seed = 1; file.size() < LogBytes; ++seed)
        for (const QByteArray& block : TypicalBlocks(500, seed))
            file.write(HexDump(block));
    return path;
}

qint64 ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

qint64 PeakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<qint64>(usage.ru_maxrss) * 1024;
}

void BM_RecoverLog(benchmark::State& state) {
    QTemporaryDir app;
    PrepareAppFolder(app.path(), 0);
    const QString log = WriteTransferLog(app.path());
    TSqlConnection connection;
    connection.Open(TDM::DatabaseFilePath(), DatabasePassword(DataFolder()).toUtf8());
    const qint64 before = ResidentBytes();
    TRecoveryTally tally;
    for (auto _ : state)
        tally = RecoverFromLog(connection, log);
    if (tally.Recovered == 0 || tally.Unreadable != 0)
        state.SkipWithError("the log's results did not come back");
    state.counters["results"] = tally.Recovered;
    state.counters["log_MiB"] = QFileInfo(log).size() / MiB;
    // The first recovery in this process: the peak is its own.
    state.counters["peak_added_MiB"] = (PeakResidentBytes() - before) / MiB;
}
BENCHMARK(BM_RecoverLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TReportingDialogService dialogs;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
