// The history: a download's batch written to the list and the history in
// one transaction over a history of 1,000,000 results, the bytes a history
// row takes in the file, and the History page over 100,000 results (shown
// from the menu command, then repainted while scrolling).

#include "BenchSupport.h"
#include "DataModule.h"
#include "HistoryPage.h"
#include "HistoryStore.h"
#include "UnitMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

namespace {

constexpr int BatchRows = 10000;
constexpr int HistoryRows = 1000000;
constexpr int SizeRows = 100000;
constexpr int PageRows = 100000;
constexpr int ScrollPages = 300;
constexpr int ExposeWaitSteps = 500;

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

// A history of `rows` results written straight by the engine, as
// downloads would have left it.
void FillHistory(TSqlConnection& c, int rows) {
    c.Execute(QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "INSERT INTO Result_Log_His (rowid, fID, fPatientID, fDateTime, fDate, fTime, "
                  "fMeterType, fSN, fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, "
                  "fControl_Unit, fControl_Flag, fTime_String, fRemoved) SELECT i, i, -1000, "
                  "'2020-01-01 10:00:00.000', strftime('%Y-%m-%d %H:%M:00.000', '1980-01-01', "
                  "'+' || i || ' minutes'), strftime('%Y-%m-%d %H:%M:00.000', '1980-01-01', '+' "
                  "|| i || ' minutes'), 'TELVO', 'TV' || (i % 7 + 1000), 'Cholesterol: 5.2 "
                  "mmol/L', 5.2, 'mmol/L', '', '', '', '', strftime('%H:%M', '1980-01-01', '+' "
                  "|| i || ' minutes'), 0 FROM n")
                  .arg(rows));
}

struct TBigHistory {
    QTemporaryDir App;
    qint64 NextMinute = 0;
    TBigHistory() {
        PrepareAppFolder(App.path(), 0);
        TDM dm;
        FillHistory(dm.adoConn, HistoryRows);
    }
};

TBigHistory& BigHistory() {
    static TBigHistory history;
    return history;
}

// One download's batch: the list emptied first, as Download does, then
// the import; the iteration time is the batch's write alone.
double DownloadBatch(TDM& dm, qint64 firstMinute, THistoryTally& tally) {
    dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log"));
    dm.qryCheckDataEntry.Requery();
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

void BM_HistoryPage(benchmark::State& state) {
    TReportingDialogService dialogs;
    QTemporaryDir app;
    PrepareAppFolder(app.path(), 0);
    {
        TDM fill;
        FillHistory(fill.adoConn, PageRows);
    }
    QDir().mkpath(app.path() + QStringLiteral("/Image"));
    QFile::copy(BuildDir() + QStringLiteral("/tools/make-images/Image/VexaLogo.ico"),
                app.path() + QStringLiteral("/Image/VexaLogo.ico"));
    TDM dm;
    TFrmMain window;
    window.show();
    for (int i = 0;
         i < ExposeWaitSteps && !(window.windowHandle() && window.windowHandle()->isExposed());
         ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    QCoreApplication::processEvents();
    QTableView& grid = *window.HistoryPage->GridHistory;
    double shownMs = 0;
    double queryMs = 0;
    QList<double> repaints;
    for (auto _ : state) {
        window.mniViewResults->trigger();
        QCoreApplication::processEvents();
        const auto start = TClock::now();
        window.mniViewHistory->trigger();
        window.repaint();
        shownMs = 1000 * Seconds(TClock::now() - start);
        if (grid.model()->rowCount() != PageRows || !grid.viewport()->isVisible())
            state.SkipWithError("the page does not list the period");
        QScrollBar& bar = *grid.verticalScrollBar();
        std::mt19937 random(17);
        std::uniform_int_distribution<int> anywhere(0, bar.maximum());
        repaints.clear();
        for (int i = 1; i <= 2 * ScrollPages; ++i) {
            const int to = i <= ScrollPages ? i * bar.pageStep() : anywhere(random);
            const auto at = TClock::now();
            bar.setValue(to);
            grid.viewport()->repaint();
            repaints.append(1000 * Seconds(TClock::now() - at));
        }
        state.SetIterationTime(shownMs / 1000);
        const auto query = TClock::now();
        const size_t read = THistoryStore(dm.adoConn).Records({}, false).size();
        queryMs = 1000 * Seconds(TClock::now() - query);
        if (read != PageRows)
            state.SkipWithError("the query does not read the period");
    }
    state.counters["shown_ms"] = shownMs;
    state.counters["query_ms"] = queryMs;
    state.counters["p99_ms"] = Percentile(repaints, 0.99);
    state.counters["max_ms"] = Percentile(repaints, 1.0);
    state.counters["median_ms"] = Percentile(repaints, 0.5);
}
BENCHMARK(BM_HistoryPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
