#include "HistoryTrendsPanel.h"

#include "Settings.h"
#include "TrTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The order is that of the items in the unit box: an index there is an index here, in both
// directions. A new unit needs an entry in both places and new bounds in UnitChoice and
// SetUnitChoice.
constexpr TUnitChoice Choices[] = {TUnitChoice::AsMeasured, TUnitChoice::MmolPerL,
                                   TUnitChoice::MgPerDl};

// Gives "-" for a missing moment and for one that ChartTime cannot place. The chart's time is in
// milliseconds since the epoch, so it converts straight back to a local date.
QString DateText(const std::optional<TDateTime>& value) {
    const std::optional<double> x = value ? ChartTime(*value) : std::nullopt;
    if (!x)
        return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*x))
        .toString(QStringLiteral("yyyy-MM-dd"));
}

// A figure of the statistics with its unit; "-" when there is none or the
// results are in both units.
QString FigureText(const THistoryStatistics& stats, const std::optional<double>& value) {
    // The empty unit must be ruled out first, because the result of UnitOfText is dereferenced
    // below.
    if (!value || stats.Unit.isEmpty())
        return QStringLiteral("-");
    return CholesterolText(*value, *UnitOfText(stats.Unit)) + u' ' + stats.Unit;
}

} // namespace

THistoryTrendsPanel::THistoryTrendsPanel(QWidget* parent)
    : QWidget(parent), Limits(MeterLimitsFromSetting(GlobalOption.MeterSetting)) {
    Unit = new QComboBox;
    Unit->addItem(QString());
    Unit->addItem(UnitMmolPerL);
    Unit->addItem(UnitMgPerDl);
    SetTrItems(Unit, {"as measured"});
    auto* unitLabel = new QLabel;
    SetTrText(unitLabel, "&Unit:");
    unitLabel->setBuddy(Unit);
    Control = new QCheckBox;
    SetTrText(Control, "Co&ntrol tests");
    ChartWidget = new THistoryChart;
    ChartWidget->SetLimits(Limits);

    auto* controls = new QHBoxLayout;
    controls->addWidget(unitLabel);
    controls->addWidget(Unit);
    controls->addSpacing(16);
    controls->addWidget(Control);
    controls->addStretch(1);

    auto* statsBox = new QGroupBox;
    SetTrText(statsBox, "Statistics");
    Form = new QFormLayout(statsBox);
    Form->setLabelAlignment(Qt::AlignLeft);
    const char* labels[] = {TR_NOOP("Results"),
                            TR_NOOP("First"),
                            TR_NOOP("Last"),
                            TR_NOOP("Minimum"),
                            TR_NOOP("Median"),
                            TR_NOOP("Mean"),
                            TR_NOOP("Maximum"),
                            TR_NOOP("Above upper target"),
                            TR_NOOP("Below lower target"),
                            TR_NOOP("HI / LO"),
                            TR_NOOP("< / >"),
                            TR_NOOP("NA"),
                            TR_NOOP("Control tests")};
    for (const char* label : labels) {
        auto* name = new QLabel;
        SetTrText(name, label);
        auto* value = new QLabel;
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A screen reader names the value by its label.
        name->setBuddy(value);
        Form->addRow(name, value);
        Rows.emplace_back(name, value);
    }
    // The figures scroll rather than set the chart's least height: on a
    // low screen the grid below keeps its rows.
    auto* statsArea = new QScrollArea;
    statsArea->setObjectName(QStringLiteral("StatisticsArea"));
    statsArea->setWidget(statsBox);
    statsArea->setWidgetResizable(true);
    statsArea->setFrameShape(QFrame::NoFrame);
    statsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from the chart to the grid; the figures are read by their
    // names, not stepped through.
    statsArea->setFocusPolicy(Qt::NoFocus);
    StatsArea = statsArea;
    Body = new QSplitter(Qt::Horizontal);
    Body->setObjectName(QStringLiteral("TrendsSplit"));
    Body->setChildrenCollapsible(false);
    Body->addWidget(ChartWidget);
    Body->addWidget(statsArea);
    Body->setStretchFactor(0, 1);
    Body->setStretchFactor(1, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(controls);
    layout->addWidget(Body, 1);

    SetUnitChoice(UnitChoiceFromKey(LoadTrendUnit()));
    connect(Unit, &QComboBox::currentIndexChanged, this, [this] { UnitChanged(); });
    connect(Control, &QCheckBox::toggled, this, [this](bool on) {
        ChartWidget->SetShowControlTests(on);
        if (PageData)
            emit ViewChanged();
    });
    connect(ChartWidget, &THistoryChart::RecordClicked, this, [this](qint64 id) {
        DescribeChart();
        emit RecordClicked(id);
    });
    connect(ChartWidget, &THistoryChart::PeriodZoomed, this, &THistoryTrendsPanel::PeriodZoomed);
    UpdateStatistics();
    // The figures' names and the chart's words in the language chosen.
    connect(LanguageSignal(), &TLanguageSignal::LanguageChanged, this,
            [this] { ShowStatistics(); });
}

// A box with no current item has index -1, which the clamp turns into 0, "as measured".
TUnitChoice THistoryTrendsPanel::UnitChoice() const {
    const int index = std::clamp(Unit->currentIndex(), 0, 2);
    return Choices[index];
}

// Sets the unit from code. The box's signal is blocked, so UnitChanged does not run: nothing is
// saved and no ViewChanged is emitted.
void THistoryTrendsPanel::SetUnitChoice(TUnitChoice unit) {
    const QSignalBlocker quiet(Unit);
    for (int i = 0; i < 3; ++i)
        if (Choices[i] == unit)
            Unit->setCurrentIndex(i);
    ChartWidget->SetUnitChoice(unit);
    UpdateStatistics();
}

bool THistoryTrendsPanel::ShowsControlTests() const {
    return Control->isChecked();
}

// Handles a choice made in the box. For records held here UpdateStatistics does the work; for the
// page's data it returns at once and ViewChanged asks for a new pass. Saving comes last, so a
// failed write cannot keep the new unit from being shown.
void THistoryTrendsPanel::UnitChanged() {
    const TUnitChoice unit = UnitChoice();
    ChartWidget->SetUnitChoice(unit);
    UpdateStatistics();
    if (PageData)
        emit ViewChanged();
    try {
        SaveTrendUnit(UnitChoiceKey(unit));
    } catch (const std::exception&) {
        // A settings file that cannot be written only loses the choice for
        // the next start; the chart already shows it, so no box for it.
    }
}

void THistoryTrendsPanel::ShowPeriod(const THistoryStatistics& statistics, TChartData data,
                                     THistoryChart::TLookup lookup, const QDateTime& from,
                                     const QDateTime& to) {
    // From here on UpdateStatistics leaves the figures alone. The records of the other mode are
    // dropped, as they no longer belong to what is shown.
    PageData = true;
    Records.clear();
    Stats = statistics;
    PeriodFrom = from;
    PeriodTo = to;
    ShowStatistics();
    ChartWidget->ShowData(std::move(data), std::move(lookup), from, to);
}

void THistoryTrendsPanel::SetRecords(std::vector<THistoryRecord> records) {
    // Has to be cleared before UpdateStatistics runs, which would otherwise return without
    // computing anything.
    PageData = false;
    Records = std::move(records);
    ChartWidget->SetRecords(Records);
    UpdateStatistics();
}

// While the page's data is shown, the figures stay as they are until the next ShowPeriod. The page
// therefore sets the patient first and then hands over the figures.
void THistoryTrendsPanel::SetPatient(const TPatient& patient) {
    Patient = patient;
    ChartWidget->SetPatient(patient);
    UpdateStatistics();
}

// The period concerns the chart's axis and its description; the statistics are not filtered by it.
void THistoryTrendsPanel::SetPeriod(const QDateTime& from, const QDateTime& to) {
    PeriodFrom = from;
    PeriodTo = to;
    ChartWidget->SetPeriod(from, to);
    DescribeChart();
}

void THistoryTrendsPanel::SetLimits(const TMeterLimits& limits) {
    Limits = limits;
    ChartWidget->SetLimits(limits);
    UpdateStatistics();
}

void THistoryTrendsPanel::HighlightRecord(qint64 id) {
    ChartWidget->HighlightRecord(id);
    DescribeChart();
}

void THistoryTrendsPanel::UpdateStatistics() {
    // The page's figures are worked out again by the page.
    if (PageData)
        return;
    Stats = ComputeStatistics(Records, UnitChoice(), Patient, Limits);
    ShowStatistics();
}

void THistoryTrendsPanel::ShowStatistics() {
    const QString none = QStringLiteral("-");
    const auto figure = [&](const std::optional<double>& v) { return FigureText(Stats, v); };
    const auto count = [&](const std::optional<int>& n) { return n ? QString::number(*n) : none; };
    const QString values[] = {
        QString::number(Stats.Count),
        DateText(Stats.First),
        DateText(Stats.Last),
        figure(Stats.Minimum),
        figure(Stats.Median),
        figure(Stats.Mean),
        figure(Stats.Maximum),
        count(Stats.AboveTarget),
        count(Stats.BelowTarget),
        QStringLiteral("%1 / %2").arg(Stats.High).arg(Stats.Low),
        QStringLiteral("%1 / %2").arg(Stats.BelowLimit).arg(Stats.AboveLimit),
        QString::number(Stats.NotAvailable),
        QString::number(Stats.ControlTests),
    };
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        Rows[i].second->setText(values[i]);
        Rows[i].second->setAccessibleName(Rows[i].first->text() + QStringLiteral(": ") + values[i]);
        // The target rows only when the target is set.
        const bool shown = !((i == 7 && !Stats.AboveTarget) || (i == 8 && !Stats.BelowTarget));
        Form->setRowVisible(static_cast<int>(i), shown);
    }
    // Mixed units shown as measured have no common figures.
    const QString mixed = TranslateText(
        QStringLiteral("Results in both units: choose mmol/L or mg/dL for these figures"));
    for (std::size_t i = 3; i <= 6; ++i)
        Rows[i].second->setToolTip(Stats.Unit.isEmpty() && Stats.Count > 0 ? mixed : QString());
    // The box takes the width of its longest figure now, not when the event
    // loop next runs: a paint before that (a grab, a repaint) would clip a
    // million or a date to the width the figures before needed.
    Form->activate();
    FitStatisticsWidth();
    layout()->activate();
    DescribeChart();
}

void THistoryTrendsPanel::FitStatisticsWidth() {
    // The figures never scroll sideways: the area is as wide as the box,
    // with room for the bar that scrolls it down.
    const QWidget* box = StatsArea->widget();
    StatsArea->setMinimumWidth(box->minimumSizeHint().width() +
                               StatsArea->verticalScrollBar()->sizeHint().width());
}

void THistoryTrendsPanel::DescribeChart() {
    const auto figure = [&](const std::optional<double>& v) { return FigureText(Stats, v); };
    // An open start or end is described by the date of the first or last result. A set end is
    // moved back by one millisecond: midnight at the start of the 1st becomes 23:59:59.999 of the
    // day before, so the last day included is named.
    const QString from = PeriodFrom.isValid() ? PeriodFrom.toString(QStringLiteral("yyyy-MM-dd"))
                                              : DateText(Stats.First);
    // The period ends at the start of the day after its last day.
    const QString to = PeriodTo.isValid()
                           ? PeriodTo.addMSecs(-1).toString(QStringLiteral("yyyy-MM-dd"))
                           : DateText(Stats.Last);
    QStringList parts;
    // The two dates are filled in together, and the count then takes the remaining %3.
    parts << TranslateText(QStringLiteral("Cholesterol over time from %1 to %2: %3 results."))
                 .arg(from, to)
                 .arg(Stats.Count);
    if (Stats.Count > 0 && Stats.Minimum)
        parts << TranslateText(QStringLiteral("Lowest %1, median %2, highest %3."))
                     .arg(figure(Stats.Minimum), figure(Stats.Median), figure(Stats.Maximum));
    if (Stats.AboveTarget)
        parts
            << TranslateText(QStringLiteral("%1 above the upper target.")).arg(*Stats.AboveTarget);
    // Without a selected point the sentence is left out rather than read with an empty value.
    const QString selected = ChartWidget->SelectionText();
    if (!selected.isEmpty())
        parts << TranslateText(QStringLiteral("Selected: %1.")).arg(selected);
    ChartWidget->SetDescription(parts.join(u' '));
}

// Hidden target rows are skipped, so the text has the same lines as the screen. A row reads like
// "Results 12".
QString THistoryTrendsPanel::StatisticsText() const {
    QString text;
    for (std::size_t i = 0; i < Rows.size(); ++i)
        if (Form->isRowVisible(static_cast<int>(i)))
            text += Rows[i].first->text() + u' ' + Rows[i].second->text() + u'\n';
    return text;
}
