#include "HistoryFileCommands.h"

#include "ExchangeCommands.h"
#include "FhirExport.h"
#include "HistoryChart.h"
#include "HistoryFilterBar.h"
#include "HistoryPage.h"
#include "HistoryReading.h"
#include "HistoryTrendsPanel.h"
#include "LanguageChoice.h"
#include "PeopleDialog.h"
#include "ReportCommands.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "StartUp.h"
#include "TrTexts.h"
#include "TrendChartScene.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPicture>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

namespace {

enum TReportCommand { PdfReportCommand, PrintCommand, CsvCommand };
enum TExchangeCommand { FhirCommand, ImportCommand, UndoCommand };
const char* const NotAssignedText = TR_NOOP("Not assigned");

// The chart as the page shows it now, recorded on the window's thread (a
// widget's scene must not be painted from the report's worker) in the
// shape of the report's chart, and played back scaled wherever the report
// paints it: still lines and text, at the device's own resolution.
TChartPainter RecordedChart(const THistoryChart& chart) {
    const QSizeF mm = Report::ChartSizeMm();
    // Past the reference width the chart's layout only scales, so this
    // width lays it out as the PDF's or the printer's page would.
    const QRectF nominal(0, 0, ReferenceWidth, ReferenceWidth * mm.height() / mm.width());
    auto picture = std::make_shared<QPicture>();
    {
        QPainter painter(picture.get());
        chart.PaintChart(painter, nominal);
    }
    return [picture, nominal](QPainter& painter, const QRectF& target) {
        // Kept in shape: a printer whose margins differ gets it centred.
        const double scale =
            std::min(target.width() / nominal.width(), target.height() / nominal.height());
        // A picture plays itself scaled from its own resolution to the
        // device's; the report's rectangle already is in the device's.
        const QPaintDevice* device = painter.device();
        const double dpiX = device ? picture->logicalDpiX() / double(device->logicalDpiX()) : 1;
        const double dpiY = device ? picture->logicalDpiY() / double(device->logicalDpiY()) : 1;
        painter.save();
        painter.translate(target.center());
        painter.scale(scale, scale);
        painter.translate(-nominal.center());
        painter.scale(dpiX, dpiY);
        painter.drawPicture(QPointF(0, 0), *picture);
        painter.restore();
    };
}

} // namespace

THistoryFileCommands::THistoryFileCommands(THistoryPage& page, QWidget* parent)
    : QWidget(parent), Page(page) {
    setObjectName(QStringLiteral("FileRow"));
    Reports = std::make_unique<TReportCommands>(&Page);
    Exchange = std::make_unique<TExchangeCommands>(&Page);
    FollowPage();
    btnPdfReport = new QPushButton(this);
    btnPdfReport->setObjectName(QStringLiteral("btnPdfReport"));
    btnPrint = new QPushButton(this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnExportCsv = new QPushButton(this);
    btnExportCsv->setObjectName(QStringLiteral("btnExportCsv"));
    btnExportFhir = new QPushButton(this);
    btnExportFhir->setObjectName(QStringLiteral("btnExportFhir"));
    btnImportCsv = new QPushButton(this);
    btnImportCsv->setObjectName(QStringLiteral("btnImportCsv"));
    btnUndoImport = new QPushButton(this);
    btnUndoImport->setObjectName(QStringLiteral("btnUndoImport"));
    FollowLanguage(this, [this] {
        btnPdfReport->setText(TReportCommands::PdfReportCaption());
        btnPrint->setText(TReportCommands::PrintCaption());
        btnExportCsv->setText(TReportCommands::ExportCsvCaption());
        btnExportFhir->setText(TReportCommands::ExportFhirCaption());
        btnImportCsv->setText(TExchangeCommands::ImportCsvCaption());
        btnUndoImport->setText(TExchangeCommands::UndoImportCaption());
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button :
         {btnPdfReport, btnPrint, btnExportCsv, btnExportFhir, btnImportCsv, btnUndoImport})
        row->addWidget(button);
    row->addStretch(1);
    // Nothing to export, import or undo until the page reads a database.
    for (QPushButton* button : {btnExportFhir, btnImportCsv, btnUndoImport})
        button->setEnabled(false);
    connect(btnPdfReport, &QPushButton::clicked, this, [this] { RunReport(PdfReportCommand); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { RunReport(PrintCommand); });
    connect(btnExportCsv, &QPushButton::clicked, this, [this] { RunReport(CsvCommand); });
    connect(btnExportFhir, &QPushButton::clicked, this, [this] { RunExchange(FhirCommand); });
    connect(btnImportCsv, &QPushButton::clicked, this, [this] { RunExchange(ImportCommand); });
    connect(btnUndoImport, &QPushButton::clicked, this, [this] { RunExchange(UndoCommand); });
}

THistoryFileCommands::~THistoryFileCommands() = default;

void THistoryFileCommands::UseSaveDialog(TSaveDialog* dialog) {
    Reports = std::make_unique<TReportCommands>(&Page, dialog);
}

void THistoryFileCommands::UseImportDialogs(
    std::function<QString(const QString&, const QString&)> choose,
    std::function<int(TCsvImportDialog&)> show) {
    Exchange = std::make_unique<TExchangeCommands>(&Page, std::move(choose), std::move(show));
    FollowPage();
}

void THistoryFileCommands::FollowPage() {
    Exchange->ToReadAfterChange = [this] { return Page.AfterChange(); };
    Exchange->ReadAfterChange = [this](THistoryAfterChange&& read) { Page.Adopt(std::move(read)); };
}

void THistoryFileCommands::UpdateCommands() {
    TSqlConnection* const conn = Page.Connection();
    const bool connected = conn && conn->Connected();
    btnExportFhir->setEnabled(connected);
    btnImportCsv->setEnabled(connected);
    btnUndoImport->setEnabled(connected && TExchangeCommands::CanUndo(*conn));
}

QString THistoryFileCommands::CommandTitle(const QPushButton* button) {
    QString title = button->text();
    title.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (title.endsWith(QStringLiteral("...")))
        title.chop(3);
    return title;
}

void THistoryFileCommands::RunReport(int command) {
    RunProtected([this, command] {
        // Read in the jobs on connections of their own, with the page's
        // filter as it is once the person is settled.
        if (command == CsvCommand) {
            Reports->ExportCsv({Page.Connection(), Page.PeriodFilter()});
            return;
        }
        // A report covers one person and names them: with everyone's
        // results listed, whose is asked first, and the page follows.
        TPatient person;
        if (!OnePerson(CommandTitle(command == PdfReportCommand ? btnPdfReport : btnPrint), person))
            return;
        const TStoredPeriod stored{Page.Connection(), Page.PeriodFilter()};
        const THistoryPeriod period = Page.Period();
        THistoryTrendsPanel* const trends = Page.Trends();
        // The results are read from the history as each pass over them
        // needs them, and counted apart, so a report that would lack
        // results is not made.
        const TReportInput input = TReportCommands::Input(
            std::vector<THistoryRecord>(), person, trends->Statistics(), trends->UnitChoice(),
            {period.From, period.To}, RecordedChart(*trends->Chart()));
        if (command == PdfReportCommand)
            Reports->PdfReport(input, stored);
        else
            Reports->Print(input, stored);
    });
}

void THistoryFileCommands::RunExchange(int command) {
    if (!Page.Connection())
        return;
    RunProtected([this, command] {
        TSqlConnection& conn = *Page.Connection();
        // Every export is one person's; an import is for the person chosen.
        TPatient patient;
        if (command == FhirCommand && !OnePerson(CommandTitle(btnExportFhir), patient))
            return;
        if (command == ImportCommand && !ImportPerson(patient))
            return;
        TFhirPerson person;
        if (patient.Id)
            person.Id = *patient.Id;
        person.Name = patient.Name;
        person.BirthDate = patient.BirthDate;
        switch (command) {
        case FhirCommand: {
            TFhirRequest request;
            request.Person = person;
            request.Period = Page.Period();
            request.Limits = MeterLimitsFromSetting(GlobalOption.MeterSetting);
            Reports->ExportFhir(conn, request);
            return;
        }
        case ImportCommand:
            if (Exchange->ImportCsv(conn, patient.Id.value_or(NotAssignedPatientID),
                                    patient.Id ? PersonLabel(patient, Page.FilterBar()->Persons())
                                               : QString()))
                Page.Refresh();
            break;
        case UndoCommand:
            if (Exchange->UndoImport(conn))
                Page.Refresh();
            break;
        }
        Page.UpdateCommands();
    });
}

bool THistoryFileCommands::OnePerson(const QString& title, TPatient& person) {
    person = {};
    TSqlConnection* const conn = Page.Connection();
    const std::vector<TPatient>& persons = Page.FilterBar()->Persons();
    std::optional<qint64> chosen = Page.ChosenPerson();
    if (!chosen && conn && conn->Connected()) {
        THistoryFilter listed = Page.Filter();
        listed.WithRemoved = false;
        std::vector<qint64> owners = THistoryStore(*conn).PersonsIn(listed);
        // Asked in the chooser's order: the persons as made, then no one.
        const auto place = [&persons](qint64 owner) {
            const auto p = std::find_if(persons.begin(), persons.end(),
                                        [owner](const TPatient& q) { return q.Id == owner; });
            return p - persons.begin();
        };
        std::stable_sort(owners.begin(), owners.end(),
                         [&](qint64 a, qint64 b) { return place(a) < place(b); });
        if (owners.size() == 1) {
            chosen = owners.front();
        } else if (owners.size() > 1) {
            QStringList labels;
            for (const qint64 owner : owners) {
                const auto p = std::find_if(persons.begin(), persons.end(),
                                            [owner](const TPatient& q) { return q.Id == owner; });
                labels << (p == persons.end() ? Tr(NotAssignedText)
                                              : ElidedName(PersonLabel(*p, persons)));
            }
            const int pick = Page.AskForPerson(title, labels);
            if (pick < 0 || pick >= static_cast<int>(owners.size()))
                return false;
            chosen = owners[static_cast<std::size_t>(pick)];
            // The page follows, so the chart and the figures are theirs too.
            Page.ChoosePerson(chosen);
        }
    }
    for (const TPatient& p : persons)
        if (chosen && p.Id == chosen)
            person = p;
    if (chosen == NotAssignedPatientID)
        person.Name = Tr(NotAssignedText);
    return true;
}

bool THistoryFileCommands::ImportPerson(TPatient& person) {
    person = Page.Patient();
    const std::vector<TPatient>& persons = Page.FilterBar()->Persons();
    if (Page.ChosenPerson() || persons.size() <= 1)
        return true;
    // Everyone's results listed and several persons: whose the file's are.
    QStringList labels;
    for (const TPatient& p : persons)
        labels << ElidedName(PersonLabel(p, persons));
    labels << TranslateText(QStringLiteral("Not assigned"));
    const int pick = Page.AskForPerson(CommandTitle(btnImportCsv), labels);
    if (pick < 0 || pick > static_cast<int>(persons.size()))
        return false;
    if (pick < static_cast<int>(persons.size()))
        person = persons[static_cast<std::size_t>(pick)];
    return true;
}
