#pragma once

#include "HistoryChart.h"
#include "HistoryStatistics.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QScrollArea;
class QSplitter;
class QLabel;

// What the History page shows above its grid: the unit choice, the
// "Control tests" box, the trend chart and the period's statistics beside
// it. The page hands it the period's results and the patient; a click on a
// point and a zoom come back as signals.
class THistoryTrendsPanel : public QWidget {
    Q_OBJECT
public:
    // The unit choice starts as TELVO.INI remembers it.
    explicit THistoryTrendsPanel(QWidget* parent = nullptr);

    // The results held here; the statistics and the chart follow from them.
    void SetRecords(std::vector<THistoryRecord> records);
    // Figures and chart data worked out by the page in one pass over the
    // period, shown with the chart built once. A change of unit or of the
    // control tests box then asks for a new pass (ViewChanged).
    void ShowPeriod(const THistoryStatistics& statistics, TChartData data,
                    THistoryChart::TLookup lookup, const QDateTime& from, const QDateTime& to);
    void SetPatient(const TPatient& patient);
    void SetPeriod(const QDateTime& from, const QDateTime& to);
    void SetLimits(const TMeterLimits& limits);

    TUnitChoice UnitChoice() const;
    bool ShowsControlTests() const;
    const TPatient& PatientShown() const { return Patient; }
    const TMeterLimits& MeterLimits() const { return Limits; }
    void SetUnitChoice(TUnitChoice unit);
    THistoryChart* Chart() const { return ChartWidget; }
    // Shares the width between the chart and its statistics.
    QSplitter* Splitter() const { return Body; }
    QComboBox* UnitBox() const { return Unit; }
    QCheckBox* ControlBox() const { return Control; }
    const THistoryStatistics& Statistics() const { return Stats; }
    // The statistics as shown, one "label value" line each, for tests.
    QString StatisticsText() const;

signals:
    void RecordClicked(qint64 id);
    void PeriodZoomed(const QDateTime& from, const QDateTime& to);
    // The unit or the control tests box changed while showing the page's data.
    void ViewChanged();

public slots:
    void HighlightRecord(qint64 id);

private:
    void UnitChanged();
    void UpdateStatistics();
    void ShowStatistics();
    // The chart in words for a screen reader: the period, the figures and
    // the selected point.
    void DescribeChart();
    void FitStatisticsWidth();

    std::vector<THistoryRecord> Records;
    bool PageData = false; // the figures and chart came from ShowPeriod
    TPatient Patient;
    TMeterLimits Limits;
    THistoryStatistics Stats;
    QDateTime PeriodFrom;
    QDateTime PeriodTo;
    QComboBox* Unit = nullptr;
    QCheckBox* Control = nullptr;
    THistoryChart* ChartWidget = nullptr;
    QFormLayout* Form = nullptr;
    QSplitter* Body = nullptr;
    QScrollArea* StatsArea = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> Rows;
};
