// Exchange with other programs: the FHIR export of 100,000 results (time
// and peak memory), the CSV import of 100,000 rows (preview and store, as
// the user waits for both), and the preview of a CSV of 1,000,000 rows with
// a line of 10 MB in it (peak memory: the reader holds no file whole).

#include "BenchSupport.h"
#include "DataModule.h"
#include "FhirExport.h"
#include "HistoryCsv.h"
#include "HistoryImport.h"
#include "SqlConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <string>

namespace {

constexpr int Results = 100000;
constexpr int BigCsvRows = 1000000;
constexpr double MiB = 1024.0 * 1024.0;

// A memory figure of this process from /proc/self/status, in bytes:
// "VmHWM:" the peak since the last reset, "VmRSS:" the present one.
double StatusBytes(const char* field) {
    // The file is opened anew for each figure, as its text is a snapshot. "VmRSS: 2048 kB" gives
    // 2,097,152, since stod stops at the unit; a missing field gives 0.
    std::ifstream status("/proc/self/status");
    const std::string name(field);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0)
            return std::stod(line.substr(name.size())) * 1024;
    return 0;
}
double PeakBytes() {
    return StatusBytes("VmHWM:");
}
double ResidentBytes() {
    return StatusBytes("VmRSS:");
}
// Starts a new peak at the present resident size (Linux 4.0 and later).
void ResetPeak() {
    // The temporary stream is closed at the end of this statement, which sends the figure to the
    // kernel before the caller goes on.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A history like a long-kept one: six results a day over decades, none
// after today (the import refuses results from the future), two
// meters (one per unit), every flag the meter prints now and then, a
// control test every tenth row, values spread over the meter's range.
void FillHistory(TSqlConnection& c, int rows) {
    // Needs an empty table, as the row numbers start at 1. Rows lie 240 minutes apart plus at most
    // 46, so no two share a moment, and 100,000 of them end in 2005. The unit changes every 1000
    // rows, and i % 20 from 0 to 4 picks HI, LO, <, > and NA. Row 1005 is an mg/dL row with 6.6
    // mmol/L, stored as 255 after the factor 38.67.
    c.Execute(QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1), "
                  "r AS (SELECT i, (i / 1000) % 2 AS mg, i % 20 AS k, "
                  "3.0 + (i * 37 % 61) / 10.0 AS mmol, strftime('%Y-%m-%d %H:%M:00.000', "
                  "'1960-01-01 07:00', '+' || (i * 240 + i % 47) || ' minutes') AS t FROM n) "
                  "INSERT INTO Result_Log_His (rowid, fID, fPatientID, fDateTime, fDate, fTime, "
                  "fMeterType, fSN, fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, "
                  "fControl_v, fControl_Unit, fControl_Flag, fTime_String, fRemoved) SELECT i, i, "
                  "-1000, t, t, t, CASE mg WHEN 1 THEN 'TELVO Pro' ELSE 'TELVO-C1' END, "
                  "CASE mg WHEN 1 THEN 'TV2300002' ELSE 'TV2300001' END, "
                  "'Cholesterol: ' || CASE k WHEN 0 THEN 'HI' WHEN 1 THEN 'LO' WHEN 2 THEN "
                  "CASE mg WHEN 1 THEN '<100' ELSE '<2.6' END WHEN 3 THEN CASE mg WHEN 1 THEN "
                  "'>400' ELSE '>10.3' END WHEN 4 THEN 'NA' ELSE CASE mg WHEN 1 THEN "
                  "CAST(CAST(mmol * 38.67 AS INTEGER) AS TEXT) ELSE printf('%.1f', mmol) END END "
                  "|| CASE WHEN k = 4 THEN '' WHEN mg = 1 THEN ' mg/dL' ELSE ' mmol/L' END, "
                  "CASE WHEN k IN (0, 1, 4) THEN 0 WHEN k = 2 THEN CASE mg WHEN 1 THEN 100 ELSE "
                  "2.6 END WHEN k = 3 THEN CASE mg WHEN 1 THEN 400 ELSE 10.3 END WHEN mg = 1 THEN "
                  "CAST(mmol * 38.67 AS INTEGER) ELSE round(mmol, 1) END, "
                  "CASE WHEN k = 4 THEN '' WHEN k IN (0, 1) THEN ' ' ELSE '' END || CASE WHEN k = "
                  "4 THEN '' WHEN mg = 1 THEN 'mg/dL' ELSE 'mmol/L' END, "
                  "CASE k WHEN 0 THEN 'HI' WHEN 1 THEN 'LO' WHEN 2 THEN '<' WHEN 3 THEN '>' WHEN "
                  "4 THEN 'NA' ELSE '' END, "
                  "CASE WHEN i % 10 = 0 THEN 'Control: 5.2 mmol/L' ELSE '' END, CASE WHEN i % 10 "
                  "= 0 THEN 5.2 ELSE 0 END, CASE WHEN i % 10 = 0 THEN 'mmol/L' ELSE '' END, '', "
                  "substr(t, 12, 5), 0 FROM r")
                  .arg(rows));
}

// The filled database and its CSV, shared by the benchmarks. Both lie in the temporary folder and
// go with it when the program ends.
struct TExchangeData {
    QTemporaryDir App;
    QString Csv;
    TExchangeData() {
        PrepareAppFolder(App.path(), 0);
        // Lives as long as the constructor, so the benchmarks open the database through
        // connections of their own.
        TDM dm;
        FillHistory(dm.adoConn, Results);
        Csv = App.filePath(QStringLiteral("results.csv"));
        if (!HistoryCsv::WriteCsv(Csv, THistoryStore(dm.adoConn).Records({}, false)).Ok())
            throw std::runtime_error("the CSV of the history was not written");
    }
};

// Built at the first call, which each benchmark makes before its timed loop. That first call also
// points the process's paths at this folder.
TExchangeData& Data() {
    static TExchangeData data;
    return data;
}

void BM_FhirExport(benchmark::State& state) {
    TExchangeData& data = Data();
    // Another benchmark may have pointed the paths at its own folder since the data was built, so
    // they are set again before the TDM is created.
    UseAppFolder(data.App.path());
    TDM dm;
    const QString file = data.App.filePath(QStringLiteral("results.json"));
    double peak = 0;
    for (auto _ : state) {
        // The memory is read and its peak reset with the clock stopped. The peak less the size
        // held before is what the export added.
        state.PauseTiming();
        const double before = ResidentBytes();
        ResetPeak();
        state.ResumeTiming();
        const TSaveResult saved = Fhir::WriteBundle(dm.adoConn, file, TFhirRequest());
        if (!saved.Ok()) {
            state.SkipWithError(qPrintable(saved.Detail));
            break;
        }
        peak = std::max(peak, PeakBytes() - before);
    }
    state.counters["results"] = Results;
    state.counters["peak_MiB"] = peak / MiB;
    state.counters["file_MiB"] = static_cast<double>(QFile(file).size()) / MiB;
}
// Wall time rather than processor time, so waiting for the disk counts as it does for a user.
BENCHMARK(BM_FhirExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Into an empty history of another data folder: every row is new.
void BM_CsvImport(benchmark::State& state) {
    // Must come before PrepareAppFolder: when this call builds the data it moves the paths to its
    // own folder, and the TDM below would then open the full history instead of the empty one.
    TExchangeData& data = Data();
    QTemporaryDir other;
    PrepareAppFolder(other.path(), 0);
    TDM dm;
    qint64 added = 0;
    for (auto _ : state) {
        QFile file(data.Csv);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the CSV cannot be opened");
            break;
        }
        const TImportPreview preview = PreviewImport(dm.adoConn, file);
        // The preview has read the file, so the store needs it from the start again. It also takes
        // the preview's digest, which fixes the order of the two.
        file.seek(0);
        const TImportOutcome outcome =
            StoreImport(dm.adoConn, file, QStringLiteral("results.csv"), -1000, preview.Digest);
        added = outcome.Added;
        state.PauseTiming();
        // Empties the history again outside the timing, so a further iteration would also find
        // each row new.
        UndoLastImport(dm.adoConn);
        state.ResumeTiming();
    }
    // Rows taken for duplicates or refused would make the import look faster than it is, so
    // anything short of the full count fails the run.
    if (added != Results)
        state.SkipWithError("not every row was imported");
    state.counters["rows"] = Results;
}
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_CsvPreviewMillion(benchmark::State& state) {
    TExchangeData& data = Data();
    const QString path = data.App.filePath(QStringLiteral("million.csv"));
    {
        // The block closes the file, so the last buffered bytes are on disk before the preview
        // opens it.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("date,time,cholesterol,cholesterol_unit,meter_type,serial_number\r\n");
        QByteArray block;
        for (int i = 0; i < BigCsvRows; ++i) {
            // The long line is an additional row, put in before row 500,000; the check at the end
            // therefore expects one more than BigCsvRows.
            if (i == BigCsvRows / 2)
                block += "2024-01-01,12:00,5.2,mmol/L,\"" + QByteArray(10 * 1024 * 1024, 'x') +
                         "\",TV1\r\n";
            // Row 500,000 becomes 1975-09-05,08:00. Days stop at 28 to be valid in any month, and
            // the years end with 1999. Month, day and hour repeat after 168 rows, so the row count
            // checked below has to include repeated moments.
            block += QByteArray::number(1950 + i / 20000) + '-' +
                     QByteArray::number(1 + i % 12).rightJustified(2, '0') + '-' +
                     QByteArray::number(1 + i % 28).rightJustified(2, '0') + ',' +
                     QByteArray::number(i % 24).rightJustified(2, '0') +
                     ":00,5.2,mmol/L,TELVO,TV1\r\n";
            // Written out in pieces of about 1 MiB, so that making the file does not itself hold
            // tens of megabytes before the memory is measured.
            if (block.size() > (1 << 20)) {
                file.write(block);
                block.clear();
            }
        }
        file.write(block);
    }
    QTemporaryDir other;
    PrepareAppFolder(other.path(), 0);
    TDM dm;
    double peak = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Taken after the file is made and opened, so neither counts as the preview's memory.
        const double before = ResidentBytes();
        ResetPeak();
        const TImportPreview preview = PreviewImport(dm.adoConn, file);
        peak = std::max(peak, PeakBytes() - before);
        rows = preview.Rows;
    }
    // The shared folder lasts until the program ends; the large file need not.
    QFile::remove(path);
    if (rows != BigCsvRows + 1)
        state.SkipWithError("the preview did not read every row");
    state.counters["rows"] = static_cast<double>(rows);
    // An ordinary row has 39 bytes, so a reader that held the file whole would show at least 47
    // MiB here, the long line included.
    state.counters["peak_MiB"] = peak / MiB;
}
BENCHMARK(BM_CsvPreviewMillion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
