// The result store: writing a downloaded batch in one transaction, and
// loading the stored results into the client-side result set.

#include "BenchSupport.h"
#include "DataModule.h"
#include "RecordImport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>

namespace {

constexpr int BatchRows = 10000;
constexpr int StoredRows = 100000;
constexpr double MiB = 1024.0 * 1024.0;

using TClock = std::chrono::steady_clock;

// Notes when the import has taken the last record, so the time after it,
// the batch's write, can be told apart from the rows' preparation.
class TStampedSource final : public TRecordSource {
public:
    explicit TStampedSource(TRecordSource& source) : Source(source) {}
    bool Pop(TImportRecord& record) override {
        if (Source.Pop(record))
            return true;
        Drained = TClock::now();
        return false;
    }
    TClock::time_point Drained;

private:
    TRecordSource& Source;
};

double Seconds(TClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The whole import of a batch (rows prepared, posted and written) and, as
// the iteration time, its write alone.
void BM_BatchWrite(benchmark::State& state) {
    TReportingDialogService dialogs;
    QTemporaryDir app;
    PrepareAppFolder(app.path(), 0);
    TDM dm;
    double importSeconds = 0;
    for (auto _ : state) {
        TTypicalRecords records(BatchRows, 5);
        TStampedSource source(records);
        int received = 0;
        const auto start = TClock::now();
        ImportRecords(source, dm.qryCheckDataEntry, received, nullptr);
        const auto end = TClock::now();
        state.SetIterationTime(Seconds(end - source.Drained));
        importSeconds += Seconds(end - start);
        if (received != BatchRows || dm.qryCheckDataEntry.PendingCount() != 0)
            state.SkipWithError("the batch was not written whole");
        dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log"));
        dm.qryCheckDataEntry.Requery();
    }
    state.counters["import_ms"] = 1000.0 * importSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BatchWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Loading every stored row into the result set, and the heap the loaded
// rows hold.
void BM_LoadStoredRows(benchmark::State& state) {
    TReportingDialogService dialogs;
    // Made once for every repetition: storing the rows takes longer than
    // loading them.
    static QTemporaryDir app;
    static bool prepared = false;
    if (!prepared) {
        PrepareAppFolder(app.path(), StoredRows);
        prepared = true;
    }
    UseAppFolder(app.path());
    TDM dm;
    double heapBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dm.qryCheckDataEntry.Close();
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        dm.qryCheckDataEntry.Open();
        state.PauseTiming();
        heapBytes = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
        if (dm.qryCheckDataEntry.RecordCount() != StoredRows)
            state.SkipWithError("not every stored row was loaded");
        state.ResumeTiming();
    }
    state.counters["heap_MiB"] = heapBytes / MiB;
    state.counters["rows"] = dm.qryCheckDataEntry.RecordCount();
}
BENCHMARK(BM_LoadStoredRows)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
