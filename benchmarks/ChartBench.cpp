// The trend chart over 100,000 results: built and painted, then each
// repaint; the period's statistics over 1,000,000 rows.

#include "BenchSupport.h"
#include "HistoryChart.h"
#include "HistoryStatistics.h"

#include <QChartView>
#include <QCoreApplication>
#include <QThread>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

namespace {

constexpr int ChartResults = 100000;
constexpr int StatisticsRows = 1000000;
// With 300 times the 99th percentile falls at rank 296.01, next to the fourth slowest repaint, so
// a single outlier does not decide it.
constexpr int Repaints = 300;

// Results every few hours over years, both units, a few flags, NA and
// control tests, as a long-kept history holds them.
std::vector<THistoryRecord> History(int count) {
    // A fixed seed makes each call with the same count return the same rows, so building and
    // repainting are measured on equal data.
    std::mt19937 random(5);
    std::normal_distribution<double> value(5.0, 0.9);
    std::uniform_int_distribution<int> kind(0, 99);
    std::vector<THistoryRecord> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        THistoryRecord r;
        r.Id = i + 1;
        // The unit is days: 0.13 is 3 h 7 min 12 s, and 100,000 results span 13,000 days, over 35
        // years.
        r.TestDateTime = 40000 + i * 0.13;
        const bool mgdl = i % 3 == 0;
        // Values are drawn in mmol/L and held at 1.0 or above; every third row is then converted
        // and rounded to whole mg/dL, the others to one decimal.
        const double v = std::max(1.0, value(random));
        r.CholesterolUnit = mgdl ? UnitMgPerDl : UnitMmolPerL;
        r.Cholesterol = mgdl ? std::round(v * MgPerDlPerMmolPerL) : std::round(v * 10) / 10;
        r.CholesterolLine = QStringLiteral("Cholesterol: x");
        // One draw from 0 to 99 decides both extras: 0, 1 and 2 give HI, LO and NA, about one
        // percent each, and 91 to 99 a control test. HI and LO rows keep their number, only NA
        // loses it.
        const int k = kind(random);
        if (k == 0)
            r.CholesterolFlag = QStringLiteral("HI");
        else if (k == 1)
            r.CholesterolFlag = QStringLiteral("LO");
        else if (k == 2)
            r.Cholesterol.reset(), r.CholesterolFlag = QStringLiteral("NA");
        if (k > 90) {
            r.ControlLine = QStringLiteral("Control: 5.2 mmol/L");
            r.Control = 5.2;
            r.ControlUnit = UnitMmolPerL;
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

void WaitExposed(QWidget& widget) {
    // The window handle may not exist at first, hence the double test. The wait gives up after 500
    // rounds, at least five seconds.
    for (int i = 0; i < 500 && !(widget.windowHandle() && widget.windowHandle()->isExposed());
         ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    QCoreApplication::processEvents();
}

void BM_ChartBuildAndPaint(benchmark::State& state) {
    const std::vector<THistoryRecord> rows = History(ChartResults);
    TPatient patient;
    patient.TargetLow = 4.0;
    patient.TargetHigh = 5.2;
    patient.TargetUnit = UnitMmolPerL;
    THistoryChart chart;
    chart.resize(1100, 450);
    chart.SetPatient(patient);
    chart.show();
    WaitExposed(chart);
    // A chart view paints on its viewport, so that is the widget to repaint.
    QWidget* viewport = chart.findChild<QChartView*>()->viewport();
    for (auto _ : state) {
        chart.SetRecords(rows);
        // repaint() paints before it returns, whereas update() would only queue the work and leave
        // it outside the timing.
        viewport->repaint();
    }
    state.counters["drawn_points"] = chart.DrawnPoints();
}
BENCHMARK(BM_ChartBuildAndPaint)->Unit(benchmark::kMillisecond);

void BM_ChartRepaint(benchmark::State& state) {
    THistoryChart chart;
    chart.resize(1100, 450);
    chart.SetShowControlTests(true);
    chart.SetRecords(History(ChartResults));
    chart.show();
    WaitExposed(chart);
    QWidget* viewport = chart.findChild<QChartView*>()->viewport();
    QList<double> times;
    for (auto _ : state) {
        // Keeps the samples of one iteration only, so the counters below never mix several.
        times.clear();
        for (int i = 0; i < Repaints; ++i) {
            const auto start = std::chrono::steady_clock::now();
            viewport->repaint();
            times.append(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    }
    state.counters["repaints"] = static_cast<double>(times.size());
    state.counters["median_ms"] = Percentile(times, 0.5);
    state.counters["p99_ms"] = Percentile(times, 0.99);
}
BENCHMARK(BM_ChartRepaint)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Statistics(benchmark::State& state) {
    const std::vector<THistoryRecord> rows = History(StatisticsRows);
    TPatient patient;
    patient.TargetLow = 4.0;
    patient.TargetHigh = 5.2;
    patient.TargetUnit = UnitMmolPerL;
    for (auto _ : state) {
        const THistoryStatistics stats = ComputeStatistics(rows, TUnitChoice::MmolPerL, patient);
        // Uses the result, so the compiler cannot drop the computation being timed.
        benchmark::DoNotOptimize(stats.Median);
    }
    state.counters["rows"] = StatisticsRows;
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond);

} // namespace
