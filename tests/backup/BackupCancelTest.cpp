// Backups, restores, automatic copies and recoveries report how far they
// are and stop when asked: at any moment before the new file takes its
// place every file is byte for byte as it was and nothing is left beside
// them; after that moment the work completes.
#include "Backup.h"
#include "BackupTestSupport.h"
#include "DatabasePassword.h"
#include "LogRecovery.h"
#include "Progress.h"
#include "ReceiveFraming.h"
#include "RecordGenerator.h"
#include "SqlConnection.h"
#include "StoreTestSupport.h"
#include "UnitLog.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace {

const QString Passphrase = QStringLiteral("correct horse 7");
// Enough rows for the engine's statements to be looked in on many times.
constexpr int HistoryRows = 4000;
constexpr int LoggedRecords = 1200;

struct TCall {
    qint64 Done;
    qint64 Total;
};

// One application folder with its database, history and whatever the work
// needs, and what the work gave back.
struct TScene {
    TStoreFolder Folder;
    QString Key() const { return DatabasePassword(Folder.DataFolder()); }
    QString BackupPath() const { return Folder.App.Path(QStringLiteral("b.telvobackup")); }
    QString LogPath() const { return Folder.App.Path(QStringLiteral("TELVORaw.txt")); }
    void MakeBackup() const { WriteBackup(Folder.DatabasePath(), Key(), BackupPath(), Passphrase); }
    qint64 HistoryCount() const {
        TSqlConnection c;
        c.OpenBeside(Folder.DatabasePath(), Key().toUtf8());
        TSqlStatement s = c.Prepare(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His"));
        return s.Step() ? s.ColumnInteger(0) : -1;
    }
    TDatabaseDump Expected;
    QString Made;
    TRecoveryTally Tally;
    qint64 HistoryBefore = 0;
};

// Years of results beside FillDatabase's, both units, some with a control
// test.
void FillHistory(const TScene& scene) {
    scene.Folder.Modify(
        {QStringLiteral(
             "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
             "INSERT INTO Result_Log_His (fID, fPatientID, fDateTime, fDate, fTime, fMeterType, "
             "fSN, "
             "fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, fControl_v, fTime_String) "
             "SELECT i, -1000, strftime('%Y-%m-%d %H:%M:%S.000', '2001-01-01', '+' || (i * 7) || "
             "' hours'), strftime('%Y-%m-%d %H:%M:00.000', '2001-01-01', '+' || (i * 7) || ' "
             "hours'), "
             "strftime('%Y-%m-%d %H:%M:00.000', '2001-01-01', '+' || (i * 7) || ' hours'), "
             "'TELVO', "
             "'SN ' || (i % 4), 'Cholesterol: ' || (i % 90) || CASE WHEN i % 3 = 0 THEN ' mg/dL' "
             "ELSE "
             "' mmol/L' END, i % 90, CASE WHEN i % 3 = 0 THEN 'mg/dL' ELSE 'mmol/L' END, '', CASE "
             "WHEN i % 5 < 2 THEN 'Control: 5.1 mmol/L' END, CASE WHEN i % 5 < 2 THEN 5.1 END, "
             "strftime('%H:%M', '2001-01-01', '+' || (i * 7) || ' hours') FROM n")
             .arg(HistoryRows + 9)});
}

// A transfer log as downloads write it: each block dumped as the framing
// cut it from the meter's bytes.
void WriteLog(const TScene& scene) {
    TReceiveBuffer framing;
    QByteArray log;
    for (const QByteArray& block : framing.Append(GenerateRecords(LoggedRecords, 17)))
        log += HexDump(block);
    QFile file(scene.LogPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(log);
}

struct TJobCase {
    const char* Name;
    std::function<void(TScene&)> Prepare;
    std::function<void(TScene&, const TProgress&)> Run;
    // After a run that completed.
    std::function<void(TScene&)> ExpectDone;
    // What the progress counts up to, known before the work starts.
    std::function<qint64(const TScene&)> Total;
    // Whether the last report may still stop the work: only where there is
    // nothing to take back.
    bool LastAnswerHeeded = false;
};

void PrintTo(const TJobCase& c, std::ostream* os) {
    *os << c.Name;
}

qint64 FileSize(const QString& path) {
    return QFileInfo(path).size();
}

const TJobCase JobCases[] = {
    {"WriteBackup",
     [](TScene& s) {
         // A backup of an earlier day is at the path, to be replaced.
         FillDatabase(s.Folder);
         s.MakeBackup();
         FillHistory(s);
     },
     [](TScene& s, const TProgress& p) {
         WriteBackup(s.Folder.DatabasePath(), s.Key(), s.BackupPath(), Passphrase, p);
     },
     [](TScene& s) {
         EXPECT_EQ(ReadBackupSummary(s.BackupPath(), Passphrase).Results, HistoryRows + 3);
         // The backup restores to what the database held.
         const TDatabaseDump before = DumpDatabase(s.Folder.DatabasePath(), s.Key());
         s.Folder.Modify({QStringLiteral("DELETE FROM Result_Log_His")});
         RestoreBackup(s.BackupPath(), Passphrase, s.Folder.DataFolder());
         EXPECT_EQ(DumpDatabase(s.Folder.DatabasePath(), s.Key()).Tables, before.Tables);
     },
     [](const TScene& s) { return FileSize(s.Folder.DatabasePath()); }},
    {"ReadBackupSummary",
     [](TScene& s) {
         FillDatabase(s.Folder);
         FillHistory(s);
         s.MakeBackup();
     },
     [](TScene& s, const TProgress& p) {
         EXPECT_EQ(ReadBackupSummary(s.BackupPath(), Passphrase, p).Results, HistoryRows + 3);
     },
     [](TScene&) {}, [](const TScene& s) { return FileSize(s.BackupPath()); }, true},
    {"RestoreBackup",
     [](TScene& s) {
         FillDatabase(s.Folder);
         FillHistory(s);
         s.MakeBackup();
         s.Expected = DumpDatabase(s.Folder.DatabasePath(), s.Key());
         s.Folder.Modify({QStringLiteral("DELETE FROM Result_Log_His WHERE fID % 2 = 0")});
     },
     [](TScene& s, const TProgress& p) {
         s.Made = RestoreBackup(s.BackupPath(), Passphrase, s.Folder.DataFolder(), p).SafetyCopy;
     },
     [](TScene& s) {
         EXPECT_EQ(DumpDatabase(s.Folder.DatabasePath(), s.Key()).Tables, s.Expected.Tables);
         EXPECT_TRUE(QFileInfo::exists(s.Made));
     },
     [](const TScene& s) { return 2 * FileSize(s.BackupPath()); }},
    {"MakeAutomaticCopy",
     [](TScene& s) {
         FillDatabase(s.Folder);
         FillHistory(s);
     },
     [](TScene& s, const TProgress& p) {
         s.Made =
             MakeAutomaticCopy(s.Folder.DataFolder(), QDateTime(QDate(2026, 3, 1), QTime(9, 0)), p);
     },
     [](TScene& s) {
         EXPECT_EQ(DumpDatabase(s.Made, s.Key()).Tables,
                   DumpDatabase(s.Folder.DatabasePath(), s.Key()).Tables);
     },
     [](const TScene& s) { return FileSize(s.Folder.DatabasePath()); }},
    {"RecoverFromLog",
     [](TScene& s) {
         FillDatabase(s.Folder);
         FillHistory(s);
         WriteLog(s);
         s.HistoryBefore = s.HistoryCount();
     },
     [](TScene& s, const TProgress& p) {
         TSqlConnection connection;
         connection.Open(s.Folder.DatabasePath(), s.Key().toUtf8());
         s.Tally = RecoverFromLog(connection, s.LogPath(), p);
     },
     [](TScene& s) {
         EXPECT_GT(s.Tally.Recovered, LoggedRecords / 2);
         EXPECT_EQ(s.HistoryCount(), s.HistoryBefore + s.Tally.Recovered);
     },
     [](const TScene&) { return 2 * static_cast<qint64>(LoggedRecords); }},
};

// Every file and folder under `dir` with its bytes.
QMap<QString, QByteArray> Snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(path.mid(dir.size()), it.fileInfo().isDir() ? QByteArray("(folder)")
                                           : file.open(QIODevice::ReadOnly)
                                               ? file.readAll()
                                               : QByteArray("(unreadable)"));
    }
    return files;
}

// The work done once with a progress that never stops it, as it reported.
std::vector<TCall> Trace(const TJobCase& job, qint64* expectedTotal = nullptr) {
    std::vector<TCall> calls;
    TScene scene;
    job.Prepare(scene);
    if (expectedTotal)
        *expectedTotal = job.Total(scene);
    job.Run(scene, [&](qint64 done, qint64 total) {
        calls.push_back({done, total});
        return true;
    });
    job.ExpectDone(scene);
    return calls;
}

class JobProgress : public testing::TestWithParam<TJobCase> {};

TEST_P(JobProgress, RisesToItsTotalAndNeverFalls) {
    qint64 total = 0;
    const std::vector<TCall> calls = Trace(GetParam(), &total);
    ASSERT_GT(total, 0);
    // The engine's statements are looked in on, not only the steps between.
    ASSERT_GT(calls.size(), 8u);
    EXPECT_EQ(calls.front().Done, 0);
    for (size_t i = 0; i < calls.size(); ++i) {
        // A total not known yet is 0; once told, it stays.
        if (calls[i].Total != 0 || i > 0) {
            EXPECT_EQ(calls[i].Total, total) << i;
        }
        EXPECT_LE(calls[i].Done, calls[i].Total) << i;
        if (i > 0) {
            EXPECT_GE(calls[i].Done, calls[i - 1].Done) << i;
        }
    }
    EXPECT_EQ(calls.back().Done, total);
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobProgress, testing::ValuesIn(JobCases),
                         [](const testing::TestParamInfo<TJobCase>& info) {
                             return std::string(info.param.Name);
                         });

enum class TMoment { First, Middle, HalfWay, BeforeTheLast, Last };

const char* MomentName(TMoment moment) {
    switch (moment) {
    case TMoment::First:
        return "First";
    case TMoment::Middle:
        return "Middle";
    case TMoment::HalfWay:
        return "HalfWay";
    case TMoment::BeforeTheLast:
        return "BeforeTheLast";
    case TMoment::Last:
        return "Last";
    }
    return "";
}

void PrintTo(TMoment moment, std::ostream* os) {
    *os << MomentName(moment);
}

// The report, counted from 1, at which the work is asked to stop.
size_t CallAt(TMoment moment, const std::vector<TCall>& calls) {
    switch (moment) {
    case TMoment::First:
        return 1;
    case TMoment::Middle:
        return calls.size() / 2;
    case TMoment::HalfWay:
        // The first report past half of the total: for a restore, the
        // start of the copy after the check.
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].Total > 0 && 2 * calls[i].Done >= calls[i].Total)
                return i + 1;
        return calls.size();
    case TMoment::BeforeTheLast:
        return calls.size() - 1;
    case TMoment::Last:
        return calls.size();
    }
    return 0;
}

class CancelledJob : public testing::TestWithParam<std::tuple<TJobCase, TMoment>> {};

TEST_P(CancelledJob, LeavesEveryFileAsItWasUntilTheNewOneIsInPlace) {
    const TJobCase& job = std::get<0>(GetParam());
    const TMoment moment = std::get<1>(GetParam());
    const std::vector<TCall> calls = Trace(job);
    const size_t stopAt = CallAt(moment, calls);
    ASSERT_GE(stopAt, 1u);

    TScene scene;
    job.Prepare(scene);
    const QMap<QString, QByteArray> before = Snapshot(scene.Folder.App.Dir());
    size_t call = 0;
    const TProgress stop = [&](qint64, qint64) { return ++call < stopAt; };
    if (moment == TMoment::Last && !job.LastAnswerHeeded) {
        // Past the point of no return: the answer comes too late.
        job.Run(scene, stop);
        EXPECT_EQ(call, stopAt);
        job.ExpectDone(scene);
        return;
    }
    EXPECT_THROW(job.Run(scene, stop), TCancelled);
    // Stopped at once: not asked again.
    EXPECT_EQ(call, stopAt);
    const QMap<QString, QByteArray> after = Snapshot(scene.Folder.App.Dir());
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_TRUE(after.value(it.key()) == it.value()) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Jobs, CancelledJob,
                         testing::Combine(testing::ValuesIn(JobCases),
                                          testing::Values(TMoment::First, TMoment::Middle,
                                                          TMoment::HalfWay, TMoment::BeforeTheLast,
                                                          TMoment::Last)),
                         [](const testing::TestParamInfo<std::tuple<TJobCase, TMoment>>& info) {
                             return std::string(std::get<0>(info.param).Name) + '_' +
                                    MomentName(std::get<1>(info.param));
                         });

} // namespace
