// The window during each long command over a history of 1,000,000 results:
// the longest time its event loop went without turning (a frozen window)
// from the command to its end, and the command's wall time. Each command
// runs in a new window over a copy of the history, so that what one
// changes (an import, an assignment) is not the next one's history.

#include "BackupCommands.h"
#include "BenchSupport.h"
#include "CsvImportDialog.h"
#include "DataModule.h"
#include "HistoryCsv.h"
#include "HistoryFileCommands.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryPage.h"
#include "HistoryPeopleCommands.h"
#include "HistorySelection.h"
#include "LoopGap.h"
#include "SaveDialog.h"
#include "ShownWindow.h"
#include "SqlConnection.h"
#include "UnitMain.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int HistoryRows = 1000000;
constexpr int ImportResults = 100000;
constexpr int Persons = 10;

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Names every file the same, in the run's folder.
class TNamedSave final : public TSaveDialog {
public:
    explicit TNamedSave(QString name) : Name(std::move(name)) {}
    bool Execute() override {
        FileName = Name;
        return true;
    }

private:
    QString Name;
};

// A copy of the shared history of a million results, owned by this run.
QString CopiedHistory(const QTemporaryDir& into) {
    const QString shared = RealHistoryFolder(HistoryRows, Persons);
    const QString copy = into.filePath(QStringLiteral("telvo"));
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), shared, copy}) != 0)
        throw std::runtime_error("cannot copy the history");
    UseAppFolder(copy);
    return copy;
}

// The window on its History page.
struct TShownWindow : TExposedWindow {
    TShownWindow() {
        Window.ViewHistoryAction()->trigger();
        QCoreApplication::processEvents();
        // A report is one person's: the first is taken when the period
        // holds several.
        Page().AskForPerson = [](const QString&, const QStringList&) { return 0; };
    }
};

// One command, timed from its start to its end with the window's loop
// watched throughout.
void Measure(benchmark::State& state, const std::function<void(TShownWindow&)>& prepare,
             const std::function<bool(TShownWindow&)> command) {
    TReportingDialogService dialogs;
    dialogs.Quiet = true;
    QTemporaryDir dir;
    CopiedHistory(dir);
    TShownWindow shown;
    if (prepare)
        prepare(shown);
    TLoopGap gap;
    double wall = 0;
    double longest = 0;
    for (auto _ : state) {
        const auto start = TClock::now();
        gap.Start();
        const bool done = command(shown);
        shown.Window.repaint();
        longest = gap.StopMs();
        wall = Ms(TClock::now() - start);
        if (!done) {
            state.SkipWithError(
                ("the command did not finish: " + dialogs.LastText.toStdString()).c_str());
            return;
        }
        state.SetIterationTime(wall / 1000);
    }
    state.counters["gap_ms"] = longest;
    state.counters["wall_ms"] = wall;
}

void BM_JobBackup(benchmark::State& state) {
    Measure(state, {}, [](TShownWindow& shown) {
        const QString file =
            QDir::temp().filePath(QStringLiteral("telvo-bench-backup.telvobackup"));
        QFile::remove(file);
        TBackupCommands& backup = shown.Window.BackupCommands();
        backup.ChooseFile = [&](bool, const QString&, const QString&, const QString&) {
            return file;
        };
        backup.AskPassphrase = [](bool) { return QStringLiteral("correct horse battery"); };
        backup.Backup();
        const bool made = QFileInfo(file).size() > 0;
        QFile::remove(file);
        return made;
    });
}
BENCHMARK(BM_JobBackup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A file command of the page's file row, the file named in advance.
bool FileCommand(TShownWindow& shown, QPushButton* (THistoryFileCommands::*button)() const,
                 const QString& name) {
    const QString file = QDir::temp().filePath(name);
    QFile::remove(file);
    TNamedSave save(file);
    shown.Page().Files()->UseSaveDialog(&save);
    (shown.Page().Files()->*button)()->click();
    const bool made = QFileInfo(file).size() > 0;
    QFile::remove(file);
    return made;
}

void BM_JobCsv(benchmark::State& state) {
    Measure(state, {}, [](TShownWindow& shown) {
        return FileCommand(shown, &THistoryFileCommands::ExportCsvButton,
                           QStringLiteral("telvo-bench.csv"));
    });
}
BENCHMARK(BM_JobCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_JobFhir(benchmark::State& state) {
    Measure(
        state,
        [](TShownWindow& shown) {
            shown.Page().ChoosePerson(shown.Page().FilterBar()->Persons().front().Id);
        },
        [](TShownWindow& shown) {
            return FileCommand(shown, &THistoryFileCommands::ExportFhirButton,
                               QStringLiteral("telvo-bench.json"));
        });
}
BENCHMARK(BM_JobFhir)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_JobPdf(benchmark::State& state) {
    qint64 results = 0;
    Measure(
        state,
        [&](TShownWindow& shown) {
            // One person's share of the million: about 100,000 results.
            shown.Page().ChoosePerson(shown.Page().FilterBar()->Persons().front().Id);
            results = shown.Page().PeriodCount();
        },
        [](TShownWindow& shown) {
            return FileCommand(shown, &THistoryFileCommands::PdfReportButton,
                               QStringLiteral("telvo-bench.pdf"));
        });
    state.counters["results"] = static_cast<double>(results);
}
BENCHMARK(BM_JobPdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_JobAssignAll(benchmark::State& state) {
    Measure(
        state,
        [](TShownWindow& shown) {
            QTableView& grid = *shown.Page().Grid();
            grid.setFocus();
            grid.setCurrentIndex(grid.model()->index(0, 0));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QCoreApplication::sendEvent(&grid, &press);
        },
        [](TShownWindow& shown) {
            const qint64 person = shown.Page().FilterBar()->PersonBox()->itemData(1).toLongLong();
            shown.Page().People()->AssignSelected(person);
            return shown.Page().People()->CanUndoAssignment();
        });
}
BENCHMARK(BM_JobAssignAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The oldest 100,000 results written to a CSV file and then taken out of
// the history, so that importing the file brings each one back as new.
void BM_JobImport(benchmark::State& state) {
    const QString file = QDir::temp().filePath(QStringLiteral("telvo-bench-import.csv"));
    Measure(
        state,
        [&](TShownWindow& shown) {
            TSqlConnection& connection = shown.Dm.adoConn;
            const THistoryStore store(connection);
            TSqlStatement nth = connection.Prepare(
                QStringLiteral("SELECT fID FROM Result_Log_His ORDER BY fID LIMIT 1 OFFSET %1")
                    .arg(ImportResults - 1));
            if (!nth.Step())
                throw std::runtime_error("the history is too short");
            const qint64 last = nth.ColumnInteger(0);
            nth.Finalize();
            THistoryFilter upTo;
            upTo.UpToKey = last;
            if (!HistoryCsv::StreamCsv(file, [&](const THistoryStoredVisitor& visitor) {
                     return store.ForEachStored(upTo, visitor);
                 }).Ok())
                throw std::runtime_error("the CSV to import was not written");
            connection.Execute(
                QStringLiteral("DELETE FROM Result_Log_His WHERE fID <= %1").arg(last));
            shown.Page().Files()->UseImportDialogs(
                [&](const QString&, const QString&) { return file; },
                [](TCsvImportDialog&) { return int(QDialog::Accepted); });
            shown.Page().Refresh();
        },
        [](TShownWindow& shown) {
            // Told by the command's own box: a count here would be the
            // bench's work on the window's thread.
            TReportingDialogService told;
            told.Quiet = true;
            shown.Page().Files()->ImportCsvButton()->click();
            return told.LastText ==
                   QStringLiteral("%1 results were added to the history.").arg(ImportResults);
        });
    QFile::remove(file);
}
BENCHMARK(BM_JobImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
