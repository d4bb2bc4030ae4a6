// The result grid of the main window over 100,000 stored results: the time
// each page scroll takes to repaint the grid.

#include "BenchSupport.h"
#include "DataModule.h"
#include "UnitMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

namespace {

constexpr int StoredRows = 100000;
// Pages scrolled one after another from the top and from the middle, pages
// at the end, and jumps to random places.
constexpr int RunPages = 300;
constexpr int EndPages = 100;
constexpr int Jumps = 200;
constexpr int ExposeWaitSteps = 500;

// Counts the paints a widget gets, to be sure each repaint painted.
class TPaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(watched, event);
    }
};

void BM_GridRepaint(benchmark::State& state) {
    TReportingDialogService dialogs;
    QTemporaryDir app;
    PrepareAppFolder(app.path(), StoredRows);
    // The window's icon, as the application folder has it.
    QDir().mkpath(app.path() + QStringLiteral("/Image"));
    QFile::copy(BuildDir() + QStringLiteral("/tools/make-images/Image/VexaLogo.ico"),
                app.path() + QStringLiteral("/Image/VexaLogo.ico"));
    TDM dm;
    TFrmMain window;
    window.show();
    // Paints reach the screen only once the platform has exposed the window.
    for (int i = 0;
         i < ExposeWaitSteps && !(window.windowHandle() && window.windowHandle()->isExposed());
         ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    QCoreApplication::processEvents();
    QTableView& grid = *window.DataGrid();
    QScrollBar& bar = *grid.verticalScrollBar();
    if (grid.model()->rowCount() != StoredRows)
        state.SkipWithError("the grid does not list every stored row");
    if (!grid.viewport()->isVisible())
        state.SkipWithError("the grid is not shown");
    TPaintCounter paints;
    grid.viewport()->installEventFilter(&paints);

    QList<double> repaints;
    std::mt19937 random(17);
    auto scrollTo = [&](int value) {
        const auto start = std::chrono::steady_clock::now();
        bar.setValue(value);
        grid.viewport()->repaint();
        repaints.append(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    };
    for (auto _ : state) {
        repaints.clear();
        const int page = bar.pageStep();
        for (int start : {0, bar.maximum() / 2}) {
            bar.setValue(start);
            grid.viewport()->repaint();
            for (int i = 1; i <= RunPages; ++i)
                scrollTo(start + i * page);
        }
        bar.setValue(bar.maximum() - EndPages * page);
        grid.viewport()->repaint();
        for (int i = 1; i <= EndPages; ++i)
            scrollTo(bar.value() + page);
        std::uniform_int_distribution<int> anywhere(0, bar.maximum());
        for (int i = 0; i < Jumps; ++i)
            scrollTo(anywhere(random));
        QCoreApplication::processEvents();
    }
    state.counters["repaints"] = static_cast<double>(repaints.size());
    state.counters["paints"] = paints.Paints;
    state.counters["median_ms"] = Percentile(repaints, 0.5);
    state.counters["p99_ms"] = Percentile(repaints, 0.99);
    state.counters["max_ms"] = Percentile(repaints, 1.0);
    state.counters["rows_per_page"] = bar.pageStep();
}
BENCHMARK(BM_GridRepaint)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
