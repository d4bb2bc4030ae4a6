// The meter link's own work per received block: framing the line's
// deliveries, writing each block's dump to the transfer log (opened,
// written, flushed and closed per block) and parsing it into the record
// queue.

#include "BenchSupport.h"
#include "ReceiveFraming.h"
#include "UnitHBMeter.h"
#include "UnitLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int Blocks = 10000;
constexpr qsizetype DeliveryBytes = 128;

void BM_FrameParseLog(benchmark::State& state) {
    QTemporaryDir app;
    PrepareAppFolder(app.path(), 0);
    const QByteArray stream = MeterTransfer(Blocks, 3);
    CHBMeter meter;
    qint64 blocks = 0;
    for (auto _ : state) {
        TReceiveBuffer framing;
        for (qsizetype at = 0; at < stream.size(); at += DeliveryBytes)
            for (const QByteArray& block : framing.Append(
                     stream.constData() + at, std::min(DeliveryBytes, stream.size() - at))) {
                meter.ParseBlock(block);
                ++blocks;
            }
        state.PauseTiming();
        meter.RecordQuery->Clear();
        QFile::remove(RawLogFilePath());
        state.ResumeTiming();
    }
    state.counters["blocks"] =
        benchmark::Counter(static_cast<double>(blocks) / static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(stream.size()) * state.iterations());
}
BENCHMARK(BM_FrameParseLog)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
