#include "HistoryPage.h"

#include "DialogService.h"
#include "Exception.h"
#include "ExchangeCommands.h"
#include "HistoryChart.h"
#include "HistoryDays.h"
#include "HistoryGridModel.h"
#include "HistorySelection.h"
#include "HistoryTrendsPanel.h"
#include "MessageBoxes.h"
#include "PaletteColours.h"
#include "PersonStore.h"
#include "ReportCommands.h"
#include "SqlConnection.h"
#include "StartUp.h"
#include "TrTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString DayFormat = QStringLiteral("yyyy-MM-dd");

QLabel* BuddyLabel(const char* english, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(parent);
    SetTrText(label, english);
    label->setBuddy(buddy);
    return label;
}

QString DayText(TDateTime value) {
    TDateTimeParts parts;
    if (!TryDecodeDateTime(value, parts))
        return {};
    return QString::asprintf("%04d-%02d-%02d", parts.Year, parts.Month, parts.Day);
}

// Two filters that list the same results, the bound of each aside.
bool SameList(const THistoryFilter& a, const THistoryFilter& b) {
    return a.Period.From == b.Period.From && a.Period.To == b.Period.To &&
           a.WithRemoved == b.WithRemoved && a.Person == b.Person && a.FastingOnly == b.FastingOnly;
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

    cbPeriod = new QComboBox(this);
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    SetTrItems(cbPeriod, {"All", "Last 3 months", "Last 12 months", "From / To"});
    edtFrom = new QDateEdit(QDate::currentDate().addMonths(-3), this);
    edtFrom->setObjectName(QStringLiteral("edtFrom"));
    edtTo = new QDateEdit(QDate::currentDate(), this);
    edtTo->setObjectName(QStringLiteral("edtTo"));
    for (QDateEdit* edit : {edtFrom, edtTo}) {
        edit->setDisplayFormat(DayFormat);
        edit->setCalendarPopup(true);
        connect(edit, &QDateEdit::dateChanged, this, [this] {
            BeforeZoom.reset();
            if (cbPeriod->currentIndex() == BetweenDates)
                Refresh();
        });
    }
    connect(cbPeriod, &QComboBox::currentIndexChanged, this, &THistoryPage::PeriodChosen);
    cbPerson = new QComboBox(this);
    cbPerson->setObjectName(QStringLiteral("cbPerson"));
    cbPerson->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    chkFastingOnly = new QCheckBox(this);
    SetTrText(chkFastingOnly, "Fasting onl&y");
    chkFastingOnly->setObjectName(QStringLiteral("chkFastingOnly"));

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(BuddyLabel(TR_NOOP("P&eriod:"), cbPeriod, this));
    filterRow->addWidget(cbPeriod);
    filterRow->addSpacing(12);
    filterRow->addWidget(BuddyLabel(TR_NOOP("Fro&m:"), edtFrom, this));
    filterRow->addWidget(edtFrom);
    filterRow->addWidget(BuddyLabel(TR_NOOP("T&o:"), edtTo, this));
    filterRow->addWidget(edtTo);
    filterRow->addSpacing(12);
    filterRow->addWidget(chkFastingOnly);
    filterRow->addSpacing(12);
    filterRow->addWidget(BuddyLabel(TR_NOOP("Person:"), cbPerson, this));
    filterRow->addWidget(cbPerson);
    filterRow->addStretch(1);
    lblDownload = new QLabel(this);
    lblDownload->setObjectName(QStringLiteral("lblDownload"));
    filterRow->addWidget(lblDownload);

    ChartArea = new QWidget(this);
    ChartArea->setObjectName(QStringLiteral("ChartArea"));
    auto* chartLayout = new QVBoxLayout(ChartArea);
    chartLayout->setContentsMargins(0, 0, 0, 0);

    GridModel = new THistoryGridModel(this);
    GridHistory = new QTableView(this);
    GridHistory->setObjectName(QStringLiteral("GridHistory"));
    FollowLanguage(GridHistory, [this] {
        GridHistory->setAccessibleName(TranslateText(QStringLiteral("History")));
    });
    GridHistory->setModel(GridModel);
    // The column headers are never highlighted. With the grid's selection
    // they would still ask at each paint whether every row of each column
    // is selected, a walk of the million rows after Ctrl+A; a selection of
    // their own, always empty, tells them at once.
    GridHistory->horizontalHeader()->setSelectionModel(
        new QItemSelectionModel(GridModel, GridHistory->horizontalHeader()));
    GridHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GridHistory->setWordWrap(false);
    GridHistory->setTabKeyNavigation(false);
    GridHistory->horizontalHeader()->setHighlightSections(false);
    GridHistory->horizontalHeader()->setStretchLastSection(true);
    GridHistory->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    GridHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridHistory->verticalHeader()->setDefaultSectionSize(22);
    GridHistory->verticalHeader()->setFixedWidth(16);
    for (int c = 0; c < THistoryGridModel::Count; ++c)
        GridHistory->setColumnWidth(c, THistoryGridModel::ColumnWidths[c]);
    connect(GridHistory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { GridModel->SetCurrentRow(current.row()); });
    Selection = new THistorySelection(GridHistory, GridModel);
    // A click asks the database nothing: the commands on the chosen results
    // follow the selection, the others the list.
    connect(Selection, &THistorySelection::Changed, this, &THistoryPage::UpdateChoiceCommands);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblFetch = new QLabel(this);
    lblFetch->setObjectName(QStringLiteral("lblFetch"));
    lblFetch->setWordWrap(true);
    ShowAsProblemText(*lblFetch);
    lblFetch->hide();
    connect(GridModel, &THistoryGridModel::FetchFailed, this, [this](const QString& message) {
        lblFetch->setText(
            TranslateText(QStringLiteral("The results cannot be read now; the list tries again "
                                         "in a moment:")) +
            u' ' + message);
        lblFetch->show();
    });
    connect(GridModel, &THistoryGridModel::FetchRecovered, lblFetch, &QLabel::hide);

    btnPeople = new QPushButton(this);
    SetTrText(btnPeople, "Peop&le...");
    btnPeople->setObjectName(QStringLiteral("btnPeople"));
    btnAssign = new QPushButton(this);
    SetTrText(btnAssign, "Assi&gn to...");
    btnAssign->setObjectName(QStringLiteral("btnAssign"));
    btnUndo = new QPushButton(this);
    SetTrText(btnUndo, "Undo");
    SetTrHint(btnUndo, "Takes the last assignment back (Ctrl+Z)");
    btnUndo->setObjectName(QStringLiteral("btnUndo"));
    btnNote = new QPushButton(this);
    SetTrText(btnNote, "No&te...");
    SetTrHint(btnNote, "The note and meal relation of the selected results (F2)");
    btnNote->setObjectName(QStringLiteral("btnNote"));
    btnRemove = new QPushButton(this);
    SetTrText(btnRemove, "&Remove");
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    chkShowRemoved = new QCheckBox(this);
    SetTrText(chkShowRemoved, "Sho&w removed");
    chkShowRemoved->setObjectName(QStringLiteral("chkShowRemoved"));
    btnRestore = new QPushButton(this);
    SetTrText(btnRestore, "Re&store");
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    connect(btnRemove, &QPushButton::clicked, this,
            [this] { RunProtected([this] { RemoveSelected(); }); });
    connect(btnRestore, &QPushButton::clicked, this,
            [this] { RunProtected([this] { RestoreSelected(); }); });
    connect(chkShowRemoved, &QCheckBox::toggled, this,
            [this] { RunProtected([this] { Refresh(); }); });

    CommandRow = new QHBoxLayout;
    CommandRow->setObjectName(QStringLiteral("CommandRow"));
    CommandRow->addWidget(btnPeople);
    CommandRow->addWidget(btnAssign);
    CommandRow->addWidget(btnUndo);
    CommandRow->addWidget(btnNote);
    CommandRow->addSpacing(12);
    CommandRow->addWidget(btnRemove);
    CommandRow->addWidget(chkShowRemoved);
    CommandRow->addWidget(btnRestore);
    CommandRow->addStretch(1);
    FileRow = new QHBoxLayout;
    FileRow->setObjectName(QStringLiteral("FileRow"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(filterRow);
    layout->addWidget(ChartArea);
    layout->addWidget(GridHistory, 1);
    layout->addWidget(lblSummary);
    layout->addWidget(lblFetch);
    layout->addLayout(CommandRow);
    layout->addLayout(FileRow);

    BuildTrendsAndReports();
    BuildExchangeCommands();
    FileRow->addStretch(1);
    BuildPeople();
    // Tab follows the reading order: the filter, the chart's controls and
    // the chart, the grid, then the commands from left to right.
    QWidget* const order[] = {cbPeriod,
                              edtFrom,
                              edtTo,
                              chkFastingOnly,
                              cbPerson,
                              Trends->UnitBox(),
                              Trends->ControlBox(),
                              Trends->Chart()->FocusView(),
                              GridHistory,
                              btnPeople,
                              btnAssign,
                              btnUndo,
                              btnNote,
                              btnRemove,
                              chkShowRemoved,
                              btnRestore,
                              btnPdfReport,
                              btnPrint,
                              btnExportCsv,
                              btnExportFhir,
                              btnImportCsv,
                              btnUndoImport};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    PeriodChosen();
    // The texts built from figures (the summary comes with the trends) are
    // built again in the new language.
    connect(LanguageSignal(), &TLanguageSignal::LanguageChanged, this, [this] {
        ShowDownloadFigures();
        RunProtected([this] { ShowTrends(); });
    });
}

THistoryPage::~THistoryPage() = default;

void THistoryPage::SetConnection(TSqlConnection* connection) {
    Conn = connection;
    LastAssignment.reset();
    RunProtected([this] { FillPersonChooser(); });
    if (isVisible())
        Refresh();
}

void THistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Read when shown, so a window that never shows the page never reads
    // the whole history.
    RunProtected([this] {
        FillPersonChooser();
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
        FillPersonChooser();
    } catch (const std::exception&) {
    }
    // The same results stay chosen and current; the new ones show.
    if (isVisible())
        ReadAgain();
}

void THistoryPage::ShowDownloadFigures() {
    if (!DownloadShown)
        return;
    lblDownload->setText(
        TranslateText(QStringLiteral("Last download: %1 new, %2 already in the history"))
            .arg(Tally.New)
            .arg(Tally.Known));
}

void THistoryPage::PeriodChosen() {
    BeforeZoom.reset();
    const int choice = cbPeriod->currentIndex();
    const QDate today = QDate::currentDate();
    const QSignalBlocker blockFrom(edtFrom);
    const QSignalBlocker blockTo(edtTo);
    if (choice == LastThreeMonths || choice == LastTwelveMonths) {
        edtFrom->setDate(today.addMonths(choice == LastThreeMonths ? -3 : -12));
        edtTo->setDate(today);
    }
    edtFrom->setEnabled(choice == BetweenDates);
    edtTo->setEnabled(choice == BetweenDates);
    if (isVisible())
        RunProtected([this] { Refresh(); });
}

THistoryPeriod THistoryPage::Period() const {
    switch (cbPeriod->currentIndex()) {
    case LastThreeMonths:
    case LastTwelveMonths:
        // Up to today and anything a meter dated later.
        return {edtFrom->date(), std::nullopt};
    case BetweenDates:
        return {edtFrom->date(), edtTo->date()};
    default:
        return {};
    }
}

THistoryFilter THistoryPage::Filter() const {
    return {Period(), chkShowRemoved->isChecked(), ChosenPerson(), chkFastingOnly->isChecked()};
}

void THistoryPage::Refresh() {
    ShowList(std::nullopt);
}

void THistoryPage::ReadAgain() {
    std::optional<THistorySelection::TKept> kept;
    try {
        kept = Selection->Keep();
    } catch (const std::exception&) {
        // The rows chosen cannot be read now (the grid says so): the list
        // starts afresh, as a new period's does.
    }
    ShowList(kept);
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
    GridModel->SetRows(count, std::move(source));
    Selection->ListShown(listed, ShownKept);
    bool restored = false;
    if (kept && Conn && GridModel->rowCount() > 0 && SameList(kept->Listed, listed)) {
        try {
            Selection->Restore(*kept, *Conn);
            GridHistory->scrollTo(GridHistory->currentIndex());
            restored = true;
        } catch (const std::exception&) {
            // Read again at the top, as a new period is.
        }
    }
    if (!restored && GridModel->rowCount() > 0) {
        GridHistory->setCurrentIndex(GridModel->index(0, 0));
        GridHistory->scrollToTop();
    }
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
    UpdateChoiceCommands();
    const bool connected = Conn && Conn->Connected();
    if (btnUndoImport) {
        btnExportFhir->setEnabled(connected);
        btnImportCsv->setEnabled(connected);
        btnUndoImport->setEnabled(connected && TExchangeCommands::CanUndo(*Conn));
    }
}

void THistoryPage::UpdateChoiceCommands() {
    const bool connected = Conn && Conn->Connected();
    const bool selected = !Selection->Empty();
    btnPeople->setEnabled(connected);
    btnAssign->setEnabled(connected && selected);
    btnUndo->setEnabled(connected && LastAssignment.has_value());
    btnNote->setEnabled(connected && GridModel->rowCount() > 0);
    btnRemove->setEnabled(connected && Selection->KeptCount() > 0);
    btnRestore->setVisible(chkShowRemoved->isChecked());
    btnRestore->setEnabled(connected && Selection->RemovedCount() > 0);
}

void THistoryPage::RemoveSelected() {
    if (!Conn || Selection->Empty())
        return;
    // Exactly the results chosen, counted as the history holds them.
    const THistoryChosen chosen(*Conn, Selection->Choice(), false);
    if (chosen.Count() == 0)
        return;
    const QString question =
        TranslateText(QStringLiteral("Remove the %1 selected results from the history?"))
            .arg(chosen.Count());
    if (MessageBox(question, TranslateText(QStringLiteral("Warning")), TMsgIcon::Question,
                   TMsgButtons::YesNo) != IDYES)
        return;
    THistoryStore(*Conn).SetRemoved(chosen, true);
    Refresh();
}

void THistoryPage::RestoreSelected() {
    if (!Conn || Selection->Empty())
        return;
    const THistoryChosen chosen(*Conn, Selection->Choice(), true);
    if (chosen.Count() == 0)
        return;
    THistoryStore(*Conn).SetRemoved(chosen, false);
    Refresh();
}
