#include "HistoryPage.h"

#include "HistoryChart.h"
#include "HistoryDays.h"
#include "HistoryGridModel.h"
#include "HistoryTrendsPanel.h"
#include "ReportCommands.h"
#include "SqlConnection.h"
#include "StartUp.h"
#include "TrTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLayout>
#include <QPushButton>
#include <QTableView>

namespace {
enum TReportCommand { PdfReportCommand, PrintCommand, CsvCommand };
} // namespace

void THistoryPage::BuildTrendsAndReports() {
    Trends = new THistoryTrendsPanel(ChartArea);
    Trends->setObjectName(QStringLiteral("Trends"));
    ChartArea->layout()->addWidget(Trends);
    connect(Trends, &THistoryTrendsPanel::RecordClicked, this, &THistoryPage::SelectRecord);
    connect(Trends, &THistoryTrendsPanel::PeriodZoomed, this, &THistoryPage::FollowZoom);
    connect(Trends, &THistoryTrendsPanel::ViewChanged, this,
            [this] { RunProtected([this] { ShowTrends(); }); });
    connect(GridHistory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (const THistoryRecord* r = GridModel->RecordAt(current.row()))
                    Trends->HighlightRecord(r->Key);
            });

    Reports = std::make_unique<TReportCommands>(this);
    btnPdfReport = new QPushButton(this);
    btnPdfReport->setObjectName(QStringLiteral("btnPdfReport"));
    btnPrint = new QPushButton(this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnExportCsv = new QPushButton(this);
    btnExportCsv->setObjectName(QStringLiteral("btnExportCsv"));
    FollowLanguage(this, [this] {
        btnPdfReport->setText(TReportCommands::PdfReportCaption());
        btnPrint->setText(TReportCommands::PrintCaption());
        btnExportCsv->setText(TReportCommands::ExportCsvCaption());
    });
    FileRow->addWidget(btnPdfReport);
    FileRow->addWidget(btnPrint);
    FileRow->addWidget(btnExportCsv);
    connect(btnPdfReport, &QPushButton::clicked, this, [this] { RunReport(PdfReportCommand); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { RunReport(PrintCommand); });
    connect(btnExportCsv, &QPushButton::clicked, this, [this] { RunReport(CsvCommand); });
}

void THistoryPage::UseSaveDialog(TSaveDialog* dialog) {
    Reports = std::make_unique<TReportCommands>(this, dialog);
}

void THistoryPage::ShowTrends() {
    // One pass over the period's rows, keeping none: the summary, the
    // statistics and the chart's points reduced to the columns a plot can
    // show, then the chart built once. A period shown a moment ago, the
    // history unchanged since, needs no pass.
    const THistoryPeriod period = Period();
    const TPatient patient = Patient();
    Trends->SetPatient(patient);
    THistoryFiguresInput input;
    input.Filter = Filter();
    input.Filter.WithRemoved = false;
    input.Unit = Trends->UnitChoice();
    input.WithControlTests = Trends->ShowsControlTests();
    input.Patient = patient;
    input.Limits = Trends->MeterLimits();
    input.Columns = ChartPassColumns;
    std::optional<quint64> days;
    if (Conn && Conn->Connected()) {
        if (const auto span = THistoryStore(*Conn).TestSpan(input.Filter)) {
            input.XFrom = ChartTime(span->first).value_or(0);
            input.XTo = ChartTime(span->second).value_or(0);
        }
        days = THistoryDays(*Conn, &DayCache).Current();
    }
    input.DaysReading = days.value_or(0);
    const THistoryFigures* known = days ? FiguresMemo.Find(input) : nullptr;
    const THistoryFigures figures = known ? *known : PassOver(input);
    // Kept only when the pass read the days of that reading: another
    // program may have changed them in between.
    if (!known && days && DayCache.Reading() == *days)
        FiguresMemo.Keep(input, figures);
    ShownKept = figures.Count;
    ShowSummary(figures.Count, figures.First, figures.Last);
    TSqlConnection* connection = Conn;
    Trends->ShowPeriod(
        figures.Statistics, figures.Chart,
        [connection](qint64 key) -> std::optional<THistoryRecord> {
            if (!connection || !connection->Connected())
                return std::nullopt;
            try {
                return THistoryStore(*connection).Record(key);
            } catch (const std::exception&) {
                return std::nullopt; // a tooltip or a ring is not worth a box
            }
        },
        period.From ? period.From->startOfDay() : QDateTime(),
        period.To ? period.To->addDays(1).startOfDay() : QDateTime());
}

THistoryFigures THistoryPage::PassOver(const THistoryFiguresInput& input) {
    THistoryStatisticsPass statistics(input.Unit, input.Patient, input.Limits);
    TChartDataPass chart(input.Unit, input.WithControlTests, input.Patient, input.Limits,
                         input.XFrom, input.XTo, input.Columns);
    THistoryFigures figures;
    // The figures and the chart read the key, the moment and what the
    // readings say, kept per day in compact form.
    const auto add = [&](const THistoryFacts& r) {
        statistics.Add(r);
        chart.Add(r);
        if (figures.Count == 0 || r.TestDateTime < figures.First)
            figures.First = r.TestDateTime;
        if (figures.Count == 0 || r.TestDateTime > figures.Last)
            figures.Last = r.TestDateTime;
        ++figures.Count;
        return true;
    };
    if (Conn && Conn->Connected())
        ForEachFacts(*Conn, input.Filter, add, &DayCache);
    figures.Statistics = statistics.Result();
    figures.Chart = chart.Finish();
    return figures;
}

void THistoryPage::SelectRecord(qint64 key) {
    int row = GridModel->LoadedRowOfKey(key);
    if (row < 0 && Conn && Conn->Connected()) {
        // Through the grid's window starts when it knows them all: one
        // window read, where counting reads every row before the result.
        const THistoryStore store(*Conn);
        std::optional<int> found;
        if (const std::optional<THistoryRecord> record = store.Record(key))
            found = GridModel->RowOfPlace({record->StoredDate, key});
        if (!found)
            if (const std::optional<qint64> at = store.Position(Filter(), key))
                found = static_cast<int>(*at);
        row = found.value_or(-1);
    }
    if (row < 0)
        return;
    const QModelIndex index = GridModel->index(row, 0);
    GridHistory->setCurrentIndex(index);
    GridHistory->scrollTo(index);
}

void THistoryPage::FollowZoom(const QDateTime& from, const QDateTime& to) {
    // A double-click on the chart goes back to the period the zoom replaced.
    if (!Trends->Chart()->Zoomed() && BeforeZoom) {
        const TSavedPeriod saved = *BeforeZoom;
        BeforeZoom.reset();
        {
            const QSignalBlocker blockPeriod(cbPeriod);
            const QSignalBlocker blockFrom(edtFrom);
            const QSignalBlocker blockTo(edtTo);
            cbPeriod->setCurrentIndex(saved.Choice);
            edtFrom->setDate(saved.From);
            edtTo->setDate(saved.To);
            edtFrom->setEnabled(saved.Choice == BetweenDates);
            edtTo->setEnabled(saved.Choice == BetweenDates);
        }
        RunProtected([this] { Refresh(); });
        return;
    }
    if (!BeforeZoom)
        BeforeZoom = TSavedPeriod{cbPeriod->currentIndex(), edtFrom->date(), edtTo->date()};
    // The filter takes whole days; the chart keeps its finer zoom, since the
    // period it is handed back is the one it announced.
    {
        const QSignalBlocker blockPeriod(cbPeriod);
        const QSignalBlocker blockFrom(edtFrom);
        const QSignalBlocker blockTo(edtTo);
        cbPeriod->setCurrentIndex(BetweenDates);
        edtFrom->setEnabled(true);
        edtTo->setEnabled(true);
        edtFrom->setDate(from.date());
        edtTo->setDate(to.date());
    }
    RunProtected([this] { Refresh(); });
}

void THistoryPage::RunReport(int command) {
    RunProtected([this, command] {
        if (command == CsvCommand) {
            Reports->ExportCsv(PeriodRows(), PeriodCount());
            return;
        }
        // A report covers one person and names them: with everyone's
        // results listed, whose is asked first, and the page follows.
        TPatient person;
        if (!OnePerson(CommandTitle(command == PdfReportCommand ? btnPdfReport : btnPrint), person))
            return;
        const THistoryPeriod period = Period();
        THistoryChart* chart = Trends->Chart();
        // Read from the history as each pass over them needs them, and
        // counted apart, so a report that would lack results is not made.
        const TReportInput input = TReportCommands::Input(
            PeriodResults(), PeriodCount(), person, Trends->Statistics(), Trends->UnitChoice(),
            {period.From, period.To}, [chart](QPainter& painter, const QRectF& target) {
                chart->PaintChart(painter, target);
            });
        if (command == PdfReportCommand)
            Reports->PdfReport(input);
        else
            Reports->Print(input);
    });
}
