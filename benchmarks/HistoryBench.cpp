// The history: a download's batch written to the list and the history in
// one transaction over a history of 1,000,000 results, the bytes a history
// row takes in the file. The page itself: HistoryPageBench.

#include "BenchSupport.h"
#include "DataModule.h"
#include "HistoryStore.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int BatchRows = 10000;
constexpr int HistoryRows = 1000000;
constexpr int SizeRows = 100000;

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Distinct results: one a minute from a starting minute on, each meter's
// serial and reading varied with it.
class TDistinctRecords final : public TRecordSource {
public:
    TDistinctRecords(qint64 first, int count) : Next(first), End(first + count) {}
    bool Pop(TImportRecord& r) override {
        if (Next >= End)
            return false;
        const QDateTime at = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(60 * Next);
        const qint64 n = Next++;
        r = TImportRecord{at.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1(),
                          at.time().toString(QStringLiteral("HH:mm")).toLatin1(),
                          "Meter Type: TELVO",
                          "SN: TV" + QByteArray::number(n % 7 + 1000),
                          "Cholesterol: " + QByteArray::number(3.0 + double(n % 50) / 10, 'f', 1) +
                              " mmol/L",
                          ""};
        Drained = Next >= End ? TClock::now() : Drained;
        return true;
    }
    TClock::time_point Drained;

private:
    qint64 Next;
    qint64 End;
};

struct TBigHistory {
    QTemporaryDir App;
    qint64 NextMinute = 0;
    TBigHistory() {
        PrepareAppFolder(App.path(), 0);
        TDM dm;
        FillRealHistory(dm.adoConn, HistoryRows);
    }
};

TBigHistory& BigHistory() {
    static TBigHistory history;
    return history;
}

// One download's batch replacing the list, as Download does: the stored
// list is deleted inside the transaction of the first batch. The iteration
// time is the batch's write alone, that deletion included.
double DownloadBatch(TDM& dm, qint64 firstMinute, THistoryTally& tally) {
    dm.BeginReplacingResults();
    TDistinctRecords records(firstMinute, BatchRows);
    int received = 0;
    tally = {};
    ImportRecords(records, dm.qryCheckDataEntry, received, nullptr, [&] { dm.WriteResults(); });
    return Seconds(TClock::now() - records.Drained);
}

void BM_HistoryBatchNew(benchmark::State& state) {
    TReportingDialogService dialogs;
    TBigHistory& history = BigHistory();
    UseAppFolder(history.App.path());
    TDM dm;
    THistoryTally tally;
    dm.AfterBatchWritten = HistoryBatchStep(tally);
    // The list the timed batch replaces: the download before it.
    if (history.NextMinute == 0) {
        DownloadBatch(dm, 0, tally);
        history.NextMinute = BatchRows;
    }
    for (auto _ : state) {
        state.SetIterationTime(DownloadBatch(dm, history.NextMinute, tally));
        if (tally.New != BatchRows)
            state.SkipWithError("not every new result reached the history");
        history.NextMinute += BatchRows;
    }
}
BENCHMARK(BM_HistoryBatchNew)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_HistoryBatchKnown(benchmark::State& state) {
    TReportingDialogService dialogs;
    TBigHistory& history = BigHistory();
    UseAppFolder(history.App.path());
    TDM dm;
    THistoryTally tally;
    dm.AfterBatchWritten = HistoryBatchStep(tally);
    if (history.NextMinute == 0) {
        DownloadBatch(dm, 0, tally);
        history.NextMinute = BatchRows;
    }
    for (auto _ : state) {
        state.SetIterationTime(DownloadBatch(dm, history.NextMinute - BatchRows, tally));
        if (tally.Known != BatchRows)
            state.SkipWithError("results the history held were not recognised");
    }
}
BENCHMARK(BM_HistoryBatchKnown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_HistoryBytesPerRow(benchmark::State& state) {
    TReportingDialogService dialogs;
    for (auto _ : state) {
        QTemporaryDir app;
        PrepareAppFolder(app.path(), 0);
        const QString path = TDM::DatabaseFilePath();
        TDM dm;
        THistoryTally tally;
        dm.AfterBatchWritten = HistoryBatchStep(tally);
        dm.adoConn.Execute(QStringLiteral("VACUUM"));
        const qint64 before = QFileInfo(path).size();
        for (int done = 0; done < SizeRows; done += BatchRows)
            DownloadBatch(dm, done, tally);
        // The list is emptied by the next download; only the history stays.
        dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log"));
        dm.adoConn.Execute(QStringLiteral("VACUUM"));
        const qint64 after = QFileInfo(path).size();
        state.counters["bytes_per_row"] = double(after - before) / SizeRows;
    }
}
BENCHMARK(BM_HistoryBytesPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
