// The History page over a history of 1,000,000 results as years of
// downloads leave it: the period "All" from the menu command to the painted
// window, in a new window (cold) and again after a change of period (warm);
// the grid repainted while scrolling; the trend chart repainted while the
// pointer moves over it and while it is resized; the CSV of every result;
// the PDF report of 1,000 results with the page's own chart; Ctrl+A over
// the million, "Assign to..." all of them and its undo.

#include "BenchSupport.h"
#include "DataModule.h"
#include "HistoryChart.h"
#include "HistoryCsv.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryGridModel.h"
#include "HistoryPage.h"
#include "HistoryPeopleCommands.h"
#include "HistorySelection.h"
#include "HistoryTrendsPanel.h"
#include "ReportCommands.h"
#include "ReportDocument.h"
#include "ShownWindow.h"
#include "UnitMain.h"

#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

namespace {

constexpr int HistoryRows = 1000000;
constexpr int PageRuns = 5;
constexpr int ScrollPages = 300;
constexpr int ChartRepaints = 300;
constexpr int ReportResults = 1000;
constexpr int MinutesPerResult = 10;
constexpr int ChooserPersons = 10;
constexpr int SelectAllRuns = 5;
constexpr int AssignAllRuns = 3;

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double CpuMs() {
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Lets the peak resident memory count from now on.
void ResetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The main window over the million results, shown on its first page.
struct TShownWindow : TExposedWindow {
    // The page painted from the menu command on; the wall time.
    double ShowHistory() {
        const auto start = TClock::now();
        Window.ViewHistoryAction()->trigger();
        Window.repaint();
        return Ms(TClock::now() - start);
    }
    double ChoosePeriod(int choice) {
        const auto start = TClock::now();
        Page().FilterBar()->PeriodBox()->setCurrentIndex(choice);
        Window.repaint();
        return Ms(TClock::now() - start);
    }
    // The days that hold about the last `results` results.
    void ChooseLastResults(int results) {
        const QDate today = QDate::currentDate();
        constexpr int MinutesPerDay = 24 * 60;
        Page().FilterBar()->FromEdit()->setDate(
            today.addDays(-(results * MinutesPerResult + MinutesPerDay - 1) / MinutesPerDay));
        Page().FilterBar()->ToEdit()->setDate(today);
        Page().FilterBar()->PeriodBox()->setCurrentIndex(THistoryFilterBar::BetweenDates);
        Page().Refresh();
        Window.repaint();
    }
    qint64 Listed() { return Page().Grid()->Model()->rowCount(); }
};

void BM_HistoryPageAll(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(HistoryRows);
    QList<double> cold;
    QList<double> coldCpu;
    QList<double> warm;
    QList<double> warmCpu;
    QList<double> twelve;
    double windowMiB = 0;
    double pageMiB = 0;
    for (auto _ : state) {
        for (int run = 0; run < PageRuns; ++run) {
            auto shown = std::make_unique<TShownWindow>();
            if (run == 0) {
                windowMiB = PeakResidentMiB();
                ResetPeakResident();
            }
            double cpu = CpuMs();
            cold.append(shown->ShowHistory());
            coldCpu.append(CpuMs() - cpu);
            if (run == 0) {
                pageMiB = PeakResidentMiB();
                // A picture of the page to look at, when asked for (under
                // Xvfb it shows the fonts a user sees).
                const QString shot = qEnvironmentVariable("TELVO_HISTORY_SHOT");
                if (!shot.isEmpty() && !shown->Window.grab().save(shot))
                    std::fprintf(stderr, "cannot save %s\n", qPrintable(shot));
            }
            if (shown->Listed() != HistoryRows || !shown->Page().isVisible()) {
                state.SkipWithError("the page does not list the million results");
                return;
            }
            twelve.append(shown->ChoosePeriod(THistoryFilterBar::LastTwelveMonths));
            cpu = CpuMs();
            warm.append(shown->ChoosePeriod(THistoryFilterBar::AllResults));
            warmCpu.append(CpuMs() - cpu);
            if (shown->Listed() != HistoryRows) {
                state.SkipWithError("the period All does not list the million results");
                return;
            }
        }
        state.SetIterationTime(Percentile(cold, 0.5) / 1000);
    }
    state.counters["cold_ms"] = Percentile(cold, 0.5);
    state.counters["cold_cpu_ms"] = Percentile(coldCpu, 0.5);
    state.counters["warm_ms"] = Percentile(warm, 0.5);
    state.counters["warm_cpu_ms"] = Percentile(warmCpu, 0.5);
    state.counters["twelve_months_ms"] = Percentile(twelve, 0.5);
    state.counters["runs"] = static_cast<double>(cold.size());
    state.counters["window_MiB"] = windowMiB;
    state.counters["page_added_MiB"] = pageMiB - windowMiB;
}
BENCHMARK(BM_HistoryPageAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Ten persons share the million results: each person chosen in turn, then
// everyone again, each from the choice to the painted window.
void BM_HistoryPersonChooser(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(HistoryRows, ChooserPersons);
    TShownWindow shown;
    shown.ShowHistory();
    QComboBox& chooser = *shown.Page().FilterBar()->PersonBox();
    QList<double> switches;
    qint64 listed = 0;
    for (auto _ : state) {
        // Everyone, each person, "Not assigned" last.
        for (int i = 1; i < chooser.count() - 1; ++i) {
            const auto start = TClock::now();
            chooser.setCurrentIndex(i);
            shown.Window.repaint();
            switches.append(Ms(TClock::now() - start));
            listed += shown.Listed();
        }
        const auto start = TClock::now();
        chooser.setCurrentIndex(0);
        shown.Window.repaint();
        switches.append(Ms(TClock::now() - start));
    }
    if (listed != HistoryRows || shown.Listed() != HistoryRows) {
        state.SkipWithError("the persons do not hold the million results between them");
        return;
    }
    state.counters["switches"] = static_cast<double>(switches.size());
    state.counters["median_ms"] = Percentile(switches, 0.5);
    state.counters["max_ms"] = Percentile(switches, 1.0);
}
BENCHMARK(BM_HistoryPersonChooser)->Unit(benchmark::kMillisecond)->Iterations(1);

// Ctrl+A on the grid over the million results, from the key to the
// painted window; then "Assign to..." all of them, from the command to the
// painted window, each run to another of the ten persons, and the undo of
// it, the same way.
void BM_HistorySelectAllAssign(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(HistoryRows, ChooserPersons);
    TShownWindow shown;
    shown.ShowHistory();
    THistoryPage& page = shown.Page();
    QTableView& grid = *page.Grid();
    grid.setFocus();
    QList<double> selects;
    QList<double> assigns;
    QList<double> undos;
    for (auto _ : state) {
        for (int run = 0; run < std::max(SelectAllRuns, AssignAllRuns); ++run) {
            // One row chosen first, as a click leaves it.
            grid.setCurrentIndex(page.Grid()->Model()->index(run, 0));
            shown.Window.repaint();
            const auto start = TClock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
            QCoreApplication::sendEvent(&grid, &press);
            QCoreApplication::sendEvent(&grid, &release);
            shown.Window.repaint();
            selects.append(Ms(TClock::now() - start));
            if (page.Grid()->Selection()->Count() != HistoryRows) {
                state.SkipWithError("Ctrl+A does not choose the million results");
                return;
            }
            if (run >= AssignAllRuns)
                continue;
            const qint64 person =
                page.FilterBar()->PersonBox()->itemData(1 + run % ChooserPersons).toLongLong();
            const auto assignStart = TClock::now();
            page.People()->AssignSelected(person);
            shown.Window.repaint();
            assigns.append(Ms(TClock::now() - assignStart));
            if (!page.People()->CanUndoAssignment()) {
                state.SkipWithError("the assignment did not happen");
                return;
            }
            // Taken back, so that each run assigns the history as it was.
            const auto undoStart = TClock::now();
            page.People()->UndoAssignment();
            shown.Window.repaint();
            undos.append(Ms(TClock::now() - undoStart));
        }
        state.SetIterationTime(Percentile(selects, 0.5) / 1000);
    }
    state.counters["select_all_ms"] = Percentile(selects, 0.5);
    state.counters["select_all_max_ms"] = Percentile(selects, 1.0);
    state.counters["select_runs"] = static_cast<double>(selects.size());
    state.counters["assign_all_ms"] = Percentile(assigns, 0.5);
    state.counters["assign_all_max_ms"] = Percentile(assigns, 1.0);
    state.counters["assign_runs"] = static_cast<double>(assigns.size());
    state.counters["undo_all_ms"] = Percentile(undos, 0.5);
    state.counters["undo_all_max_ms"] = Percentile(undos, 1.0);
}
BENCHMARK(BM_HistorySelectAllAssign)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_HistoryGridScroll(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(HistoryRows);
    TShownWindow shown;
    shown.ShowHistory();
    QTableView& grid = *shown.Page().Grid();
    QList<double> repaints;
    for (auto _ : state) {
        QScrollBar& bar = *grid.verticalScrollBar();
        std::mt19937 random(17);
        std::uniform_int_distribution<int> anywhere(0, bar.maximum());
        // Page by page from the top, then jumps anywhere, as a dragged
        // scroll box does.
        for (int i = 1; i <= 2 * ScrollPages; ++i) {
            const int to = i <= ScrollPages ? i * bar.pageStep() : anywhere(random);
            const auto at = TClock::now();
            bar.setValue(to);
            grid.viewport()->repaint();
            repaints.append(Ms(TClock::now() - at));
        }
    }
    state.counters["repaints"] = static_cast<double>(repaints.size());
    state.counters["p99_ms"] = Percentile(repaints, 0.99);
    state.counters["median_ms"] = Percentile(repaints, 0.5);
    state.counters["max_ms"] = Percentile(repaints, 1.0);
}
BENCHMARK(BM_HistoryGridScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

// The pointer moving across the chart, then the chart resized, each
// followed by its repaint.
void BM_HistoryChartRepaint(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(HistoryRows);
    const int results = static_cast<int>(state.range(0));
    TShownWindow shown;
    shown.ShowHistory();
    if (results < HistoryRows)
        shown.ChooseLastResults(results);
    THistoryChart& chart = *shown.Page().Trends()->Chart();
    QWidget& viewport = *chart.findChild<QChartView*>()->viewport();
    const QSize size = chart.size();
    QList<double> hover;
    QList<double> resize;
    for (auto _ : state) {
        for (int i = 0; i < ChartRepaints; ++i) {
            const QPointF at(viewport.width() * (0.05 + 0.9 * i / ChartRepaints),
                             viewport.height() * (0.3 + 0.4 * (i % 7) / 7.0));
            const auto start = TClock::now();
            QMouseEvent move(QEvent::MouseMove, at, viewport.mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&viewport, &move);
            viewport.repaint();
            hover.append(Ms(TClock::now() - start));
        }
        for (int i = 0; i < ChartRepaints / 3; ++i) {
            const auto start = TClock::now();
            chart.resize(size.width() - (i % 2) * 40 - i % 5, size.height() - (i % 2) * 20);
            viewport.repaint();
            resize.append(Ms(TClock::now() - start));
        }
    }
    state.counters["results"] = static_cast<double>(shown.Listed());
    state.counters["drawn_points"] = chart.DrawnPoints();
    state.counters["hover_p99_ms"] = Percentile(hover, 0.99);
    state.counters["hover_median_ms"] = Percentile(hover, 0.5);
    state.counters["resize_p99_ms"] = Percentile(resize, 0.99);
    state.counters["resize_median_ms"] = Percentile(resize, 0.5);
}
BENCHMARK(BM_HistoryChartRepaint)
    ->Arg(100000)
    ->Arg(HistoryRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The CSV of every result, as the page's command streams it.
void BM_HistoryCsvMillion(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(HistoryRows);
    TShownWindow shown;
    shown.ShowHistory();
    QTemporaryDir dir;
    double peakMiB = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        // The peak counts from the memory in use now.
        ResetPeakResident();
        const double before = PeakResidentMiB();
        const double cpu = CpuMs();
        const TSaveResult result = HistoryCsv::StreamCsv(
            dir.filePath(QStringLiteral("results.csv")), shown.Page().PeriodRows());
        cpuMs = CpuMs() - cpu;
        peakMiB = PeakResidentMiB() - before;
        if (!result.Ok())
            state.SkipWithError(qPrintable(result.Detail));
    }
    // The file to compare with another build's, when asked for.
    const QString copy = qEnvironmentVariable("TELVO_CSV_COPY");
    if (!copy.isEmpty() && !QFile::copy(dir.filePath(QStringLiteral("results.csv")), copy))
        std::fprintf(stderr, "cannot copy the CSV to %s\n", qPrintable(copy));
    state.counters["cpu_ms"] = cpuMs;
    state.counters["peak_added_MiB"] = peakMiB;
    state.counters["MiB"] =
        static_cast<double>(QFileInfo(dir.filePath(QStringLiteral("results.csv"))).size()) /
        (1024 * 1024);
}
BENCHMARK(BM_HistoryCsvMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same CSV from the command line: `telvo --export-csv` in a process of
// its own over the same history, its peak resident memory as /usr/bin/time
// reports it.
void BM_CliCsvMillion(benchmark::State& state) {
    const QDir folder(RealHistoryFolder(HistoryRows));
    const QString executable = folder.filePath(QStringLiteral("telvo"));
    QFile::remove(executable);
    if (!QFile::copy(BuildDir() + QStringLiteral("/src/app/telvo"), executable)) {
        state.SkipWithError("cannot copy the program into the history's folder");
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cli.csv"));
    double peakMiB = 0;
    for (auto _ : state) {
        QProcess program;
        program.start(QStringLiteral("/usr/bin/time"),
                      {QStringLiteral("-f"), QStringLiteral("%M"), executable,
                       QStringLiteral("--export-csv"), file});
        if (!program.waitForFinished(-1) || program.exitCode() != 0) {
            state.SkipWithError(program.readAllStandardError().constData());
            return;
        }
        // The last line is the peak in kilobytes.
        const QList<QByteArray> lines = program.readAllStandardError().trimmed().split('\n');
        peakMiB = lines.last().toDouble() / 1024;
    }
    state.counters["peak_MiB"] = peakMiB;
    state.counters["MiB"] = static_cast<double>(QFileInfo(file).size()) / (1024 * 1024);
}
BENCHMARK(BM_CliCsvMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

// The PDF of the last 1,000 results: read, laid out, the page's chart
// painted into it.
void BM_HistoryPdfRealChart(benchmark::State& state) {
    TReportingDialogService dialogs;
    RealHistoryFolder(HistoryRows);
    TShownWindow shown;
    shown.ShowHistory();
    shown.ChooseLastResults(ReportResults);
    THistoryPage& page = shown.Page();
    THistoryChart* chart = page.Trends()->Chart();
    QTemporaryDir dir;
    std::size_t results = 0;
    for (auto _ : state) {
        const THistoryPeriod period = page.Period();
        std::vector<THistoryRecord> records = page.PeriodRecords();
        if (records.size() > ReportResults)
            records.erase(records.begin(), records.end() - ReportResults);
        const TReportInput input =
            TReportCommands::Input(std::move(records), page.Patient(), page.Trends()->Statistics(),
                                   page.Trends()->UnitChoice(), {period.From, period.To},
                                   [chart](QPainter& painter, const QRectF& target) {
                                       chart->PaintChart(painter, target);
                                   });
        results = input.Records.size();
        const TSaveResult result =
            Report::WriteReportPdf(dir.filePath(QStringLiteral("report.pdf")), input);
        if (!result.Ok())
            state.SkipWithError(qPrintable(result.Detail));
    }
    state.counters["results"] = static_cast<double>(results);
}
BENCHMARK(BM_HistoryPdfRealChart)->Unit(benchmark::kMillisecond);

} // namespace
