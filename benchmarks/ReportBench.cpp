// The doctor's report of 1,000 results as a PDF, the report of 100,000
// read from the history, and the CSV of 100,000 results beside Python's csv
// module writing the same rows, in one run; and what telling a progress
// costs the CSV of a million results and the report of 100,000.

#include "BenchSupport.h"
#include "DataModule.h"
#include "HistoryCsv.h"
#include "HistoryStore.h"
#include "ReportDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

constexpr int ReportResults = 1000;
constexpr int LongReportResults = 100000;
constexpr int CsvResults = 100000;
constexpr int ResultsPerDownload = 200;
constexpr int PythonTimeoutMs = 120000;

TDateTime Day(int year, int month, int day) {
    TDateTime date = 0;
    TryEncodeDate(year, month, day, date);
    return date;
}

// Results three a day from 2020 on, downloaded in batches, every kind of
// flag now and then.
std::vector<THistoryRecord> History(int count) {
    std::vector<THistoryRecord> rows;
    rows.reserve(count);
    // A date counts in days, so 7.0 / 24 makes the first result fall at 07:00.
    const TDateTime start = Day(2020, 1, 1) + 7.0 / 24;
    for (int i = 0; i < count; ++i) {
        THistoryRecord r;
        r.Id = i + 1;
        // Eight hours apart, plus 0 to 6 minutes so that the times differ: the first three fall at
        // 07:00, 15:01 and 23:02.
        r.TestDateTime = start + i / 3.0 + (i % 7) / 1440.0;
        // The integer division gives a whole batch one download time, later than its last result.
        // Rows 0 to 199 get start + 200 / 3.0 + 0.1, about 66.8 days on, while row 199 was
        // measured after about 66.3.
        r.Downloaded = start + (i / ResultsPerDownload + 1) * ResultsPerDownload / 3.0 + 0.1;
        // The fraction of the day in minutes: 0.3125 gives 450, printed as 07:30.
        const int minutes = static_cast<int>(std::fmod(r.TestDateTime, 1.0) * 1440);
        r.TimeText = QString::asprintf("%02d:%02d", minutes / 60, minutes % 60);
        r.MeterType = QStringLiteral("TELVO-C1");
        r.SerialNumber = QStringLiteral("TV%1").arg(20240117 + i / 20000);
        // Steps through 61 values from 3.0 to 9.0 in mmol/L; every fifth is converted below to
        // match its mg/dL unit.
        r.Cholesterol = 3.0 + (i * 37 % 61) / 10.0;
        r.CholesterolUnit = i % 5 == 0 ? UnitMgPerDl : UnitMmolPerL;
        if (i % 5 == 0)
            r.Cholesterol = *r.Cholesterol * MgPerDlPerMmolPerL;
        // Has to follow the conversion, which reads the value: row 485 is both a fifth row and a
        // flagged one. A flagged row keeps its unit but has no number.
        if (i % 97 == 0) {
            r.CholesterolFlag = QStringLiteral("HI");
            r.Cholesterol.reset();
        }
        if (i % 50 == 0) {
            r.Control = 4.85;
            r.ControlUnit = UnitMmolPerL;
        }
        rows.push_back(r);
    }
    return rows;
}

// Stands in for the report's chart with one point per result: about four sine waves, since 1000 /
// 40 is 25 radians, reaching 40% of the height above and below the middle.
void PaintChart(QPainter& painter, const QRectF& rect) {
    painter.drawRect(rect);
    QPolygonF line;
    for (int i = 0; i < ReportResults; ++i)
        line << QPointF(rect.left() + rect.width() * i / ReportResults,
                        rect.center().y() + rect.height() * 0.4 * std::sin(i / 40.0));
    painter.drawPolyline(line);
}

void BM_ReportPdf(benchmark::State& state) {
    TReportInput input;
    input.Records = History(ReportResults);
    // Set by hand to agree with the records, as nothing here computes the statistics.
    input.Statistics.Count = ReportResults;
    input.Patient.Name = QStringLiteral("Zoë Ångström");
    input.Unit = TUnitChoice::MmolPerL;
    input.Chart = PaintChart;
    QTemporaryDir dir;
    for (auto _ : state) {
        const TSaveResult result =
            Report::WriteReportPdf(dir.filePath(QStringLiteral("report.pdf")), input);
        if (!result.Ok()) {
            state.SkipWithError(qPrintable(result.Detail));
            break;
        }
    }
    state.counters["results"] = ReportResults;
}
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

// The report of a long history, read from the database as the History page
// reads it, in a process of its own so its peak memory is the report's.
void BM_ReportPdfLong(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(LongReportResults);
    TDM dm;
    const THistoryStore store(dm.adoConn);
    const THistoryFilter filter;
    const qint64 count = store.Count(filter);
    TReportInput input;
    input.Rows = [&](const THistoryVisitor& visit) { return store.ForEach(filter, true, visit); };
    input.Count = count;
    input.Statistics.Count = static_cast<int>(count);
    input.Patient.Name = QStringLiteral("Zoë Ångström");
    input.Unit = TUnitChoice::MmolPerL;
    input.Chart = PaintChart;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    // The history's writing counts no more: the peak from here on.
    ResetPeakResident();
    const double before = PeakResidentMiB();
    int pages = 0;
    for (auto _ : state) {
        pages = 0;
        const TSaveResult result =
            Report::WriteReportPdf(file, input, nullptr, [&](qint64 done, qint64) {
                pages = static_cast<int>(done);
                return true;
            });
        if (!result.Ok()) {
            state.SkipWithError(qPrintable(result.Detail));
            break;
        }
    }
    state.counters["results"] = static_cast<double>(count);
    state.counters["pages"] = pages;
    state.counters["file_MiB"] = QFileInfo(file).size() / 1048576.0;
    state.counters["start_MiB"] = before;
    state.counters["peak_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_ReportPdfLong)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// The file the CSV benchmark wrote, whose rows Python writes again.
QTemporaryDir& CsvFolder() {
    // Shared by both CSV benchmarks and removed with its files when the program ends.
    static QTemporaryDir dir;
    return dir;
}

QString CsvFile() {
    return CsvFolder().filePath(QStringLiteral("results.csv"));
}

const std::vector<THistoryRecord>& CsvHistory() {
    // Built once at the first call, which both benchmarks make outside their timed part.
    static const std::vector<THistoryRecord> rows = History(CsvResults);
    return rows;
}

void BM_Csv(benchmark::State& state) {
    const std::vector<THistoryRecord>& rows = CsvHistory();
    for (auto _ : state) {
        // A new file each time, as the Python script writes: replacing one
        // adds the probe for other programs holding it, which Python lacks.
        state.PauseTiming();
        QFile::remove(CsvFile());
        state.ResumeTiming();
        const TSaveResult result = HistoryCsv::WriteCsv(CsvFile(), rows);
        if (!result.Ok()) {
            state.SkipWithError(qPrintable(result.Detail));
            break;
        }
    }
    state.counters["results"] = CsvResults;
}
// Processor time is taken over all threads of the process, and wall-clock time is the one
// reported, to compare with the time the Python script measures.
BENCHMARK(BM_Csv)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);

// The script times itself from the first write to the renamed file, so the
// interpreter's start and the reading of the rows are not counted.
void BM_CsvPython(benchmark::State& state) {
    // BM_Csv is registered first and normally leaves this file; when a filter skips it, the file
    // is written here, untimed.
    if (!QFileInfo::exists(CsvFile()) && !HistoryCsv::WriteCsv(CsvFile(), CsvHistory()).Ok()) {
        state.SkipWithError("no CSV to copy");
        return;
    }
    const QString script = QStringLiteral(TELVO_BENCH_SOURCE_DIR) + QStringLiteral("/csv_write.py");
    const QString output = CsvFolder().filePath(QStringLiteral("python.csv"));
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {script, CsvFile(), output});
        // False after two minutes or when Python could not start. Leaving the loop destroys the
        // QProcess, which kills a script still running.
        if (!python.waitForFinished(PythonTimeoutMs) || python.exitCode() != 0) {
            state.SkipWithError(python.readAllStandardError().constData());
            break;
        }
        // Expects two numbers in seconds, elapsed and processor time: "0.25 0.20" sets the
        // iteration time to 0.25 s and cpu_ms to 200. The second is parsed only if the first was a
        // number, so ok ends true only when both were.
        const QList<QByteArray> times = python.readAllStandardOutput().simplified().split(' ');
        bool ok = times.size() == 2;
        const double seconds = ok ? times[0].toDouble(&ok) : 0;
        const double processor = ok ? times[1].toDouble(&ok) : 0;
        if (!ok) {
            state.SkipWithError("the csv script printed no time");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["cpu_ms"] = processor * 1000;
    }
}
BENCHMARK(BM_CsvPython)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// What the progress costs the long work it is told by: the same work with
// none (argument 0) and with one (1) as a job's would be, which notes how
// far the work is where the window reads it and answers whether to go on.
class TJobProgress {
public:
    TProgress Progress() {
        return [this](qint64 done, qint64 total) {
            Done.store(done, std::memory_order_relaxed);
            Total.store(total, std::memory_order_relaxed);
            Calls.fetch_add(1, std::memory_order_relaxed);
            return !Stop.load(std::memory_order_relaxed);
        };
    }
    std::atomic<qint64> Done = 0;
    std::atomic<qint64> Total = 0;
    std::atomic<qint64> Calls = 0;
    std::atomic<bool> Stop = false;
};

constexpr int MillionResults = 1000000;

// The CSV of a million results streamed from the history, as the page and
// the command line stream it.
void BM_ProgressCsvMillion(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(MillionResults);
    TDM dm;
    const THistoryStore store(dm.adoConn);
    const THistoryFilter filter;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.csv"));
    TJobProgress job;
    for (auto _ : state) {
        const qint64 count = store.Count(filter);
        const TSaveResult result = HistoryCsv::StreamCsv(
            file,
            [&](const THistoryStoredVisitor& visitor) {
                return store.ForEachStored(filter, visitor);
            },
            count, state.range(0) ? job.Progress() : TProgress());
        if (!result.Ok()) {
            state.SkipWithError(qPrintable(result.Detail));
            break;
        }
    }
    state.counters["results"] = static_cast<double>(job.Total.load());
    state.counters["calls"] = static_cast<double>(job.Calls.load()) /
                              static_cast<double>(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_ProgressCsvMillion)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// The same CSV of rows made as they are asked for, with no database
// behind them: the lines are then all the work there is, so whatever the
// progress adds shows against the least it could hide in. An upper bound
// of its cost, not a time a user waits.
void BM_ProgressCsvMillionMade(benchmark::State& state) {
    const QByteArray times[] = {"07:00", "15:08", "23:16"};
    const QByteArray line = "Cholesterol: 5.2 mmol/L";
    const THistoryStoredSource rows = [&](const THistoryStoredVisitor& visit) {
        const TDateTime start = Day(2000, 1, 1) + 7.0 / 24;
        THistoryStoredRow r;
        r.MeterType = "TELVO-C1";
        r.SerialNumber = "TV20240117";
        r.CholesterolLine = line;
        for (int i = 0; i < MillionResults; ++i) {
            r.TestDateTime = start + i / 3.0;
            r.Downloaded = start + (i / ResultsPerDownload + 1) * ResultsPerDownload / 3.0;
            r.TimeText = times[i % 3];
            r.Cholesterol = 3.0 + (i * 37 % 61) / 10.0;
            r.CholesterolUnit = i % 5 == 0 ? "mg/dL" : "mmol/L";
            if (!visit(r))
                return false;
        }
        return true;
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.csv"));
    TJobProgress job;
    for (auto _ : state) {
        const TSaveResult result = HistoryCsv::StreamCsv(
            file, rows, MillionResults, state.range(0) ? job.Progress() : TProgress());
        if (!result.Ok()) {
            state.SkipWithError(qPrintable(result.Detail));
            break;
        }
    }
    state.counters["calls"] = static_cast<double>(job.Calls.load()) /
                              static_cast<double>(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_ProgressCsvMillionMade)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// The PDF of 100,000 results read from the history, planned first as the
// page plans it before it asks about the pages, then written.
void BM_ProgressPdfLong(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(LongReportResults);
    TDM dm;
    const THistoryStore store(dm.adoConn);
    const THistoryFilter filter;
    TReportInput input;
    input.Rows = [&](const THistoryVisitor& visit) { return store.ForEach(filter, true, visit); };
    input.Count = store.Count(filter);
    input.Statistics.Count = static_cast<int>(*input.Count);
    input.Patient.Name = QStringLiteral("Zoë Ångström");
    input.Unit = TUnitChoice::MmolPerL;
    input.Chart = PaintChart;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    TJobProgress job;
    int pages = 0;
    for (auto _ : state) {
        const TProgress progress = state.range(0) ? job.Progress() : TProgress();
        const Report::TReportPlan plan = Report::PlanPdf(input, progress);
        pages = plan.Pages();
        const TSaveResult result = Report::WriteReportPdf(file, input, &plan, progress);
        if (!result.Ok()) {
            state.SkipWithError(qPrintable(result.Detail));
            break;
        }
    }
    state.counters["results"] = static_cast<double>(*input.Count);
    state.counters["pages"] = pages;
    state.counters["calls"] = static_cast<double>(job.Calls.load()) /
                              static_cast<double>(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_ProgressPdfLong)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QGuiApplication is made, which picks its platform then. Offscreen needs
    // no display; a platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Comes after QGuiApplication has taken its own options out of argv, leaving the rest to the
    // benchmark library.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
