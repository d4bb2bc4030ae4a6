// The Excel export of 10,000 rows beside the same cells written with
// openpyxl, in one run.

#include "BenchSupport.h"
#include "WorkbookApplication.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <benchmark/benchmark.h>

namespace {

constexpr int Rows = 10000;
constexpr int Columns = 6;
constexpr int FirstRow = 2;
constexpr int PythonTimeoutMs = 120000;

QString TemplatePath() {
    return BuildDir() + QStringLiteral("/data/TELVOTemplate.xlsx");
}

// The texts the export hands over for one row, as the openpyxl script
// makes them.
std::array<QString, Columns> RowTexts(int i) {
    const QDate day = QDate(2024, 1, 1).addDays(i % 365);
    return {QString::number(i + 1),
            QStringLiteral("Y-M-D"),
            u' ' + day.toString(QStringLiteral("yyyy-MM-dd")) + u' ',
            QStringLiteral("%1:%2:%3")
                .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0')),
            QString::number(3.0 + (i % 40) / 10.0, 'f', 1),
            QString::number(4.0 + (i % 20) / 10.0, 'f', 1)};
}

// The export's calls on the workbook engine: per row six texts and the
// centring of the date format and the date, then one save.
void BM_ExportEngine(benchmark::State& state) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("export.xlsx"));
    QList<std::array<QString, Columns>> texts;
    for (int i = 0; i < Rows; ++i)
        texts.append(RowTexts(i));
    for (auto _ : state) {
        TWorkbookApplication excel;
        excel.SetVisible(false);
        excel.SetCaption(QStringLiteral("Export"));
        excel.OpenWorkbook(TemplatePath());
        excel.ActivateSheet(QStringLiteral("Sheet1"));
        for (int i = 0; i < Rows; ++i) {
            const int row = FirstRow + i;
            for (int c = 0; c < Columns; ++c)
                excel.SetCellText(row, c + 1, texts[i][static_cast<size_t>(c)]);
            excel.SetCellHorizontalAlignment(row, 2, xlHAlignCenter);
            excel.SetCellHorizontalAlignment(row, 3, xlHAlignCenter);
        }
        excel.SetDisplayAlerts(false);
        excel.SaveActiveWorkbookAs(output);
        excel.CloseWorkbooks();
        excel.Quit();
    }
    if (QFileInfo(output).size() == 0)
        state.SkipWithError("no workbook written");
}
BENCHMARK(BM_ExportEngine)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same cells through openpyxl; the script times itself from opening the
// template to the saved file, so the interpreter's start is not counted.
void BM_ExportOpenpyxl(benchmark::State& state) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("openpyxl.xlsx"));
    const QString script =
        QStringLiteral(TELVO_BENCH_SOURCE_DIR) + QStringLiteral("/openpyxl_fill.py");
    for (auto _ : state) {
        QProcess python;
        // The system interpreter, which the Debian openpyxl package belongs to.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {script, TemplatePath(), output, QString::number(Rows)});
        if (!python.waitForFinished(PythonTimeoutMs) || python.exitCode() != 0) {
            state.SkipWithError(python.readAllStandardError().constData());
            break;
        }
        bool ok = false;
        const double seconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
        if (!ok) {
            state.SkipWithError("the openpyxl script printed no time");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ExportOpenpyxl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
