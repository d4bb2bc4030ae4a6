#include "HistoryPage.h"

#include "DialogService.h"
#include "Exception.h"
#include "HistoryChart.h"
#include "HistoryDays.h"
#include "HistoryFileCommands.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryPeopleCommands.h"
#include "HistoryTrendsPanel.h"
#include "PaletteColours.h"
#include "SqlConnection.h"
#include "StartUp.h"
#include "TrTexts.h"
#include "WindowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The chart's height on a first start, its controls included.
constexpr int BuiltChartHeight = 220;

// Writes a day in the shape DayFormat gives the date fields, with leading zeros, so month 3 comes
// out as 03. A value that cannot be decoded gives an empty text.
QString DayText(TDateTime value) {
    TDateTimeParts parts;
    if (!TryDecodeDateTime(value, parts))
        return {};
    return QString::asprintf("%04d-%02d-%02d", parts.Year, parts.Month, parts.Day);
}

// The page's filter without the removed results.
THistoryFilter KeptFilter(const THistoryFilter& filter) {
    THistoryFilter kept = filter;
    kept.WithRemoved = false;
    return kept;
}

} // namespace

THistoryPage::THistoryPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HistoryPage"));
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    AskForPerson = [this](const QString& title, const QStringList& labels) {
        bool ok = false;
        const QString label = QInputDialog::getItem(
            this, title,
            TranslateText(QStringLiteral("The results are several persons'. Whose are meant?")),
            labels, 0, false, &ok);
        return ok ? static_cast<int>(labels.indexOf(label)) : -1;
    };

    Bar = new THistoryFilterBar(this);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(Bar, 1);
    lblDownload = new QLabel(this);
    lblDownload->setObjectName(QStringLiteral("lblDownload"));
    filterRow->addWidget(lblDownload);

    ChartArea = new QWidget(this);
    ChartArea->setObjectName(QStringLiteral("ChartArea"));
    auto* chartLayout = new QVBoxLayout(ChartArea);
    chartLayout->setContentsMargins(0, 0, 0, 0);

    GridHistory = new THistoryGrid(this);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblFetch = new QLabel(this);
    lblFetch->setObjectName(QStringLiteral("lblFetch"));
    lblFetch->setWordWrap(true);
    ShowAsProblemText(*lblFetch);
    lblFetch->hide();
    connect(GridHistory->Model(), &THistoryGridModel::FetchFailed, this,
            [this](const QString& message) {
                lblFetch->setText(TranslateText(QStringLiteral(
                                      "The results cannot be read now; the list tries again "
                                      "in a moment:")) +
                                  u' ' + message);
                lblFetch->show();
            });
    connect(GridHistory->Model(), &THistoryGridModel::FetchRecovered, lblFetch, &QLabel::hide);

    PeopleRow = new THistoryPeopleCommands(*this, this);
    FileRow = new THistoryFileCommands(*this, this);
    // A click asks the database nothing: the commands on the chosen results
    // follow the selection, the others the list.
    connect(GridHistory->Selection(), &THistorySelection::Changed, PeopleRow,
            &THistoryPeopleCommands::UpdateCommands);

    // The grid below the chart; the user shares the height between the two.
    Split = new QSplitter(Qt::Vertical, this);
    Split->setObjectName(QStringLiteral("HistorySplit"));
    // Neither part vanishes under a drag: a hidden grid would look empty.
    Split->setChildrenCollapsible(false);
    Split->addWidget(ChartArea);
    Split->addWidget(GridHistory);
    // The chart keeps its height as the window grows; the grid takes the
    // rest, so a first start lists a good number of rows under it.
    Split->setStretchFactor(0, 0);
    Split->setStretchFactor(1, 1);
    Split->setSizes({BuiltChartHeight, BuiltChartHeight});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(filterRow);
    layout->addWidget(Split, 1);
    // The lines about the list stay children of the page: the failure
    // line takes its colour from the page's palette as it changes.
    layout->addWidget(lblSummary);
    layout->addWidget(lblFetch);
    layout->addWidget(PeopleRow);
    layout->addWidget(FileRow);

    // The chart with its statistics above the grid.
    TrendsPanel = new THistoryTrendsPanel(ChartArea);
    TrendsPanel->setObjectName(QStringLiteral("Trends"));
    chartLayout->addWidget(TrendsPanel);
    connect(TrendsPanel, &THistoryTrendsPanel::RecordClicked, this,
            [this](qint64 key) { GridHistory->SelectRecord(key, Conn, Filter()); });
    connect(TrendsPanel, &THistoryTrendsPanel::PeriodZoomed, this, &THistoryPage::FollowZoom);
    connect(TrendsPanel, &THistoryTrendsPanel::ViewChanged, this,
            [this] { RunProtected([this] { ShowTrends(); }); });
    connect(GridHistory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (const THistoryRecord* r = GridHistory->Model()->RecordAt(current.row()))
                    TrendsPanel->HighlightRecord(r->Key);
            });

    connect(Bar, &THistoryFilterBar::PeriodChanged, this, [this] {
        if (isVisible())
            RunProtected([this] { Refresh(); });
    });
    connect(Bar, &THistoryFilterBar::DatesChanged, this, &THistoryPage::Refresh);
    connect(Bar, &THistoryFilterBar::ChoiceChanged, this,
            [this] { RunProtected([this] { Refresh(); }); });

    LinkTabOrder();
    // The texts built from figures (the summary comes with the trends) are
    // built again in the new language.
    connect(LanguageSignal(), &TLanguageSignal::LanguageChanged, this, [this] {
        ShowDownloadFigures();
        RunProtected([this] { ShowTrends(); });
    });
}

// Defined here rather than in the header because the unique_ptr members need the complete
// TReportCommands and TExchangeCommands to delete them, and the header only declares those names.
THistoryPage::~THistoryPage() = default;

void THistoryPage::LinkTabOrder() {
    // Tab follows the reading order: the filter, the chart's controls and
    // the chart, the grid, then the commands from left to right. The chart
    // goes in twice, as itself and as the view it hands the focus to: Tab
    // stops at a widget whose focus proxy takes the focus, so the chart left
    // after the last command would be reached again and Tab would go round
    // without the filter.
    QWidget* const order[] = {Bar->PeriodBox(),
                              Bar->FromEdit(),
                              Bar->ToEdit(),
                              Bar->FastingBox(),
                              Bar->PersonBox(),
                              TrendsPanel->UnitBox(),
                              TrendsPanel->ControlBox(),
                              TrendsPanel->Chart(),
                              TrendsPanel->Chart()->FocusView(),
                              GridHistory,
                              PeopleRow->PeopleButton(),
                              PeopleRow->AssignButton(),
                              PeopleRow->UndoButton(),
                              PeopleRow->NoteButton(),
                              PeopleRow->RemoveButton(),
                              PeopleRow->ShowRemovedBox(),
                              PeopleRow->RestoreButton(),
                              FileRow->PdfReportButton(),
                              FileRow->PrintButton(),
                              FileRow->ExportCsvButton(),
                              FileRow->ExportFhirButton(),
                              FileRow->ImportCsvButton(),
                              FileRow->UndoImportButton()};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void THistoryPage::RestoreLayout(const TWindowSettings& kept) {
    // Sizes for another number of parts or columns were kept by another
    // version of the page: the built layout serves better than a guess.
    if (kept.HistorySplit.size() == Split->count())
        Split->setSizes(kept.HistorySplit);
    if (kept.TrendsSplit.size() == TrendsPanel->Splitter()->count())
        TrendsPanel->Splitter()->setSizes(kept.TrendsSplit);
    if (kept.HistoryColumns.size() == THistoryGridModel::Count)
        for (int c = 0; c < THistoryGridModel::Count; ++c)
            if (kept.HistoryColumns[c] > 0)
                GridHistory->setColumnWidth(c, kept.HistoryColumns[c]);
}

void THistoryPage::KeepLayout(TWindowSettings& kept) const {
    // A page never shown has no sizes yet (all naught): the ones kept
    // before stay.
    const auto laidOut = [](const QList<int>& sizes) {
        return std::all_of(sizes.begin(), sizes.end(), [](int size) { return size > 0; });
    };
    if (laidOut(Split->sizes()))
        kept.HistorySplit = Split->sizes();
    if (laidOut(TrendsPanel->Splitter()->sizes()))
        kept.TrendsSplit = TrendsPanel->Splitter()->sizes();
    kept.HistoryColumns.clear();
    for (int c = 0; c < THistoryGridModel::Count; ++c)
        kept.HistoryColumns << GridHistory->columnWidth(c);
}

void THistoryPage::SetConnection(TSqlConnection* connection) {
    Conn = connection;
    PeopleRow->ForgetAssignment();
    RunProtected([this] { Bar->ReadPersons(Conn); });
    if (isVisible())
        Refresh();
}

void THistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Read when shown, so a window that never shows the page never reads
    // the whole history.
    RunProtected([this] {
        Bar->ReadPersons(Conn);
        Refresh();
    });
}

void THistoryPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The failure line's colour is chosen for the palette it is drawn on:
    // a desktop that turns dark while the page is open gets the dark one.
    if (event->type() == QEvent::PaletteChange && lblFetch) {
        lblFetch->setPalette(QPalette());
        ShowAsProblemText(*lblFetch);
    }
}

TBatchWrittenHook THistoryPage::BatchStep() {
    return HistoryBatchStep(Tally);
}

// Clears the figures of the download before. Counting marks this one as begun, and without it
// DownloadFinished does nothing, so a second end in a row has no effect.
void THistoryPage::DownloadStarted() {
    Tally = {};
    Counting = true;
}

void THistoryPage::DownloadFinished() {
    if (!Counting)
        return;
    Counting = false;
    DownloadShown = true;
    ShowDownloadFigures();
    // The persons as they are now: another program (the command line
    // beside the window) may have changed them since the page read them.
    // When they cannot be read (a locked database), the list read before
    // stays; the end of the transfer has told what failed.
    try {
        Bar->ReadPersons(Conn);
    } catch (const std::exception&) {
    }
    // The same results stay chosen and current; the new ones show.
    if (isVisible())
        ReadAgain();
}

// Until a first download has ended the label stays empty, also when a change of language calls
// this.
void THistoryPage::ShowDownloadFigures() {
    if (!DownloadShown)
        return;
    lblDownload->setText(
        TranslateText(QStringLiteral("Last download: %1 new, %2 already in the history"))
            .arg(Tally.New)
            .arg(Tally.Known));
}

THistoryPeriod THistoryPage::Period() const {
    return Bar->Period();
}

THistoryFilter THistoryPage::Filter() const {
    return {Period(), PeopleRow->ShowsRemoved(), ChosenPerson(), Bar->FastingOnly()};
}

TPatient THistoryPage::Patient() const {
    return Bar->Patient();
}

std::optional<qint64> THistoryPage::ChosenPerson() const {
    return Bar->ChosenPerson();
}

void THistoryPage::ChoosePerson(std::optional<qint64> person) {
    Bar->ChoosePerson(person);
}

void THistoryPage::Refresh() {
    ShowList(std::nullopt);
}

THistoryAfterChange THistoryPage::AfterChange() const {
    THistoryAfterChange read;
    read.Input = FiguresInput();
    return read;
}

void THistoryPage::Adopt(THistoryAfterChange&& read) {
    if (!Conn || !Conn->Connected() || !DayCache.Adopt(std::move(read.Days), *Conn))
        return;
    // The job's pass, under the page's reading of the days it read: found
    // by the next pass only if the days are still those (the span too).
    if (read.Figures) {
        read.Input.DaysReading = DayCache.Reading();
        FiguresMemo.Keep(read.Input, std::move(*read.Figures));
    }
}

void THistoryPage::ReadAgain() {
    ShowList(GridHistory->Keep());
}

void THistoryPage::ShowList(const std::optional<THistorySelection::TKept>& kept) {
    // The figures and the chart first: their pass counts the kept rows,
    // which is the grid's count unless removed ones are listed too.
    ShowTrends();
    qint64 count = 0;
    THistoryGridModel::TSource source;
    THistoryFilter listed = Filter();
    if (Conn && Conn->Connected()) {
        count = listed.WithRemoved ? CountHistory(*Conn, listed, &DayCache) : ShownKept;
        // The list as counted now: results written later (a download's)
        // join it when it is read again, so no row moves under the user.
        listed.UpToKey = THistoryStore(*Conn).LastKey();
        source = THistoryGridModel::StoreSource(*Conn, listed);
    }
    lblFetch->hide();
    GridHistory->ShowList(count, std::move(source), listed, ShownKept, kept, Conn);
    UpdateCommands();
    emit RecordsChanged();
}

void THistoryPage::ShowSummary(qint64 count, TDateTime first, TDateTime last) {
    if (count == 0)
        lblSummary->setText(TranslateText(QStringLiteral("No results in the period")));
    else
        lblSummary->setText(
            TranslateText(count == 1 ? QStringLiteral("%1 result in the period, from %2 to %3")
                                     : QStringLiteral("%1 results in the period, from %2 to %3"))
                .arg(count)
                .arg(DayText(first), DayText(last)));
}

// The connection and the filter are taken when this is called, not when the returned function
// runs, so later changes on the page do not alter what it reads. The connection must still exist
// at that time. Without an open one the function visits nothing and returns true, as for an empty
// period.
THistoryStoredSource THistoryPage::PeriodRows() const {
    TSqlConnection* connection = Conn && Conn->Connected() ? Conn : nullptr;
    const THistoryFilter filter = KeptFilter(Filter());
    return [connection, filter](const THistoryStoredVisitor& visitor) {
        return !connection || THistoryStore(*connection).ForEachStored(filter, visitor);
    };
}

std::function<bool(const THistoryVisitor&)> THistoryPage::PeriodResults() const {
    TSqlConnection* connection = Conn && Conn->Connected() ? Conn : nullptr;
    const THistoryFilter filter = KeptFilter(Filter());
    return [connection, filter](const THistoryVisitor& visitor) {
        return !connection || THistoryStore(*connection).ForEach(filter, true, visitor);
    };
}

qint64 THistoryPage::PeriodCount() const {
    return Conn && Conn->Connected() ? THistoryStore(*Conn).Count(KeptFilter(Filter())) : 0;
}

THistoryFilter THistoryPage::PeriodFilter() const {
    return KeptFilter(Filter());
}

std::vector<THistoryRecord> THistoryPage::PeriodRecords() const {
    std::vector<THistoryRecord> records;
    if (Conn && Conn->Connected())
        THistoryStore(*Conn).ForEach(KeptFilter(Filter()), true, [&](const THistoryRecord& r) {
            records.push_back(r);
            return true;
        });
    return records;
}

void THistoryPage::UpdateCommands() {
    PeopleRow->UpdateCommands();
    FileRow->UpdateCommands();
}

THistoryFiguresInput THistoryPage::FiguresInput() const {
    THistoryFiguresInput input;
    input.Filter = Filter();
    input.Filter.WithRemoved = false;
    input.Unit = TrendsPanel->UnitChoice();
    input.WithControlTests = TrendsPanel->ShowsControlTests();
    input.Patient = Patient();
    input.Limits = TrendsPanel->MeterLimits();
    input.Columns = ChartPassColumns;
    return input;
}

void THistoryPage::ShowTrends() {
    // One pass over the period's rows, keeping none: the summary, the
    // statistics and the chart's points reduced to the columns a plot can
    // show, then the chart built once. A period shown a moment ago, the
    // history unchanged since, needs no pass.
    const THistoryPeriod period = Period();
    const TPatient patient = Patient();
    TrendsPanel->SetPatient(patient);
    THistoryFiguresInput input = FiguresInput();
    std::optional<quint64> days;
    if (Conn && Conn->Connected()) {
        SpanFigures(*Conn, input);
        days = THistoryDays(*Conn, &DayCache).Current();
    }
    input.DaysReading = days.value_or(0);
    const THistoryFigures* known = days ? FiguresMemo.Find(input) : nullptr;
    const THistoryFigures figures = known ? *known : PassOverFigures(Conn, input, &DayCache);
    // Kept only when the pass read the days of that reading: another
    // program may have changed them in between.
    if (!known && days && DayCache.Reading() == *days)
        FiguresMemo.Keep(input, figures);
    ShownKept = figures.Count;
    ShowSummary(figures.Count, figures.First, figures.Last);
    TSqlConnection* connection = Conn;
    TrendsPanel->ShowPeriod(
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

void THistoryPage::FollowZoom(const QDateTime& from, const QDateTime& to) {
    Bar->FollowZoom(TrendsPanel->Chart()->Zoomed(), from, to);
    RunProtected([this] { Refresh(); });
}
