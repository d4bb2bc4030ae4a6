#include "HistoryPage.h"

#include "HistoryChart.h"
#include "HistoryGridModel.h"
#include "HistoryTrendsPanel.h"
#include "ReportCommands.h"
#include "StartUp.h"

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
    connect(this, &THistoryPage::RecordsChanged, this, [this] { ShowTrends(); });
    connect(Trends, &THistoryTrendsPanel::RecordClicked, this, &THistoryPage::SelectRecord);
    connect(Trends, &THistoryTrendsPanel::PeriodZoomed, this, &THistoryPage::FollowZoom);
    connect(GridHistory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const auto& rows = GridModel->Records();
                if (current.isValid() && current.row() < static_cast<int>(rows.size()))
                    Trends->HighlightRecord(rows[static_cast<size_t>(current.row())].Id);
            });

    Reports = std::make_unique<TReportCommands>(this);
    btnPdfReport = new QPushButton(TReportCommands::PdfReportCaption(), this);
    btnPdfReport->setObjectName(QStringLiteral("btnPdfReport"));
    btnPrint = new QPushButton(TReportCommands::PrintCaption(), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnExportCsv = new QPushButton(TReportCommands::ExportCsvCaption(), this);
    btnExportCsv->setObjectName(QStringLiteral("btnExportCsv"));
    CommandRow->addWidget(btnPdfReport);
    CommandRow->addWidget(btnPrint);
    CommandRow->addWidget(btnExportCsv);
    connect(btnPdfReport, &QPushButton::clicked, this, [this] { RunReport(PdfReportCommand); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { RunReport(PrintCommand); });
    connect(btnExportCsv, &QPushButton::clicked, this, [this] { RunReport(CsvCommand); });

    // Tab follows the reading order: the filter, the chart's controls and
    // the chart, the grid, then the commands from left to right.
    QWidget* const order[] = {cbPeriod,
                              edtFrom,
                              edtTo,
                              Trends->UnitBox(),
                              Trends->ControlBox(),
                              Trends->Chart()->FocusView(),
                              GridHistory,
                              btnPatient,
                              btnRemove,
                              chkShowRemoved,
                              btnRestore,
                              btnPdfReport,
                              btnPrint,
                              btnExportCsv};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void THistoryPage::ShowTrends() {
    const THistoryPeriod period = Period();
    Trends->SetPatient(Patient());
    Trends->SetPeriod(period.From ? period.From->startOfDay() : QDateTime(),
                      period.To ? period.To->addDays(1).startOfDay() : QDateTime());
    Trends->SetRecords(PeriodRecords());
}

void THistoryPage::SelectRecord(qint64 id) {
    const auto& rows = GridModel->Records();
    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].Id == id) {
            const QModelIndex index = GridModel->index(static_cast<int>(row), 0);
            GridHistory->setCurrentIndex(index);
            GridHistory->scrollTo(index);
            return;
        }
}

void THistoryPage::FollowZoom(const QDateTime& from, const QDateTime& to) {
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
            Reports->ExportCsv(PeriodRecords());
            return;
        }
        const THistoryPeriod period = Period();
        THistoryChart* chart = Trends->Chart();
        const TReportInput input = TReportCommands::Input(
            PeriodRecords(), Patient(), Trends->Statistics(), Trends->UnitChoice(),
            {period.From, period.To}, [chart](QPainter& painter, const QRectF& target) {
                chart->PaintChart(painter, target);
            });
        if (command == PdfReportCommand)
            Reports->PdfReport(input);
        else
            Reports->Print(input);
    });
}
