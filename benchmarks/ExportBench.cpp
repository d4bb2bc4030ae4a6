// The Excel export of 10,000 rows beside the same cells written with
// openpyxl, in one run.

#include "BenchSupport.h"
#include "DataModule.h"
#include "ExcelExport.h"
#include "SaveDialog.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int Rows = 10000;
constexpr int PythonTimeoutMs = 120000;

QString TemplatePath() {
    return BuildDir() + QStringLiteral("/data/TELVOTemplate.xlsx");
}

// The Export Excel command over 10,000 stored results, from the chosen
// name to the saved workbook (the dialog answers at once).
class TChosenName final : public TSaveDialog {
public:
    bool Execute() override {
        FileName = Name;
        return true;
    }
    QString Name;
};

// The application folder with 10,000 stored results, made once.
QString AppFolder() {
    static QTemporaryDir app;
    static bool prepared = false;
    if (!prepared) {
        PrepareAppFolder(app.path(), Rows);
        QDir().mkpath(app.filePath(QStringLiteral("data")));
        QFile::copy(TemplatePath(), app.filePath(ExcelExport::TemplateFile));
        prepared = true;
    }
    return app.path();
}

// One export into `target`; the text of the last box, "Export to Excel
// finished!" when it went well.
QString ExportOnce(TDM& dm, const QString& target) {
    TReportingDialogService dialogs;
    dialogs.Quiet = true;
    TChosenName dialog;
    dialog.Name = target;
    ExcelExport::ExportToExcel(dm.qryCheckDataEntry, dialog, AppPath);
    return dialogs.LastText;
}

// The first exported workbook: the openpyxl run writes its cells.
QString ExportedWorkbook;
int Exports = 0;

QString NextTarget() {
    return QDir(AppFolder()).filePath(QStringLiteral("export-%1.xlsx").arg(++Exports));
}

void BM_ExportToExcel(benchmark::State& state) {
    UseAppFolder(AppFolder());
    TDM dm;
    for (auto _ : state) {
        const QString target = NextTarget();
        const QString outcome = ExportOnce(dm, target);
        if (outcome != QLatin1String("Export to Excel finished!")) {
            state.SkipWithError(qPrintable(outcome));
            break;
        }
        if (ExportedWorkbook.isEmpty())
            ExportedWorkbook = target;
    }
    state.counters["rows"] = dm.qryCheckDataEntry.RecordCount();
}
BENCHMARK(BM_ExportToExcel)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same cells through openpyxl: the script takes the texts of the
// exported workbook's cells and times itself from opening the template to
// the saved file, so the interpreter's start is not counted.
void BM_ExportOpenpyxl(benchmark::State& state) {
    // The repetitions interleave at random, so this one may come first: the
    // cells it writes are those of an export made now, outside the timing.
    if (ExportedWorkbook.isEmpty()) {
        UseAppFolder(AppFolder());
        TDM dm;
        const QString target = NextTarget();
        if (ExportOnce(dm, target) == QLatin1String("Export to Excel finished!"))
            ExportedWorkbook = target;
    }
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("openpyxl.xlsx"));
    const QString script =
        QStringLiteral(TELVO_BENCH_SOURCE_DIR) + QStringLiteral("/openpyxl_fill.py");
    for (auto _ : state) {
        QProcess python;
        // The system interpreter, which the Debian openpyxl package belongs to.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {script, ExportedWorkbook, TemplatePath(), output});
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
