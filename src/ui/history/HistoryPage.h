#pragma once

#include "HistoryDays.h"
#include "HistoryStore.h"

#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableView;
class TSqlConnection;
class THistoryGridModel;
class THistoryTrendsPanel;
class TExchangeCommands;
class TReportCommands;

// The History page: the results kept across downloads in a period, the
// patient, removing and restoring results. It reads the data module's
// connection; the data module's batch step feeds its download figures.
class THistoryPage : public QWidget {
    Q_OBJECT
public:
    enum TPeriodChoice { AllResults, LastThreeMonths, LastTwelveMonths, BetweenDates };

    explicit THistoryPage(QWidget* parent = nullptr);
    ~THistoryPage() override;

    // Where the page reads and writes; none leaves the page empty.
    void SetConnection(TSqlConnection* connection);
    // The step the data module runs inside each batch of a download.
    TBatchWrittenHook BatchStep();
    // A download begins and ends: the figures are counted afresh and shown.
    void DownloadStarted();
    void DownloadFinished();
    // What the history made of the current or last download.
    const THistoryTally& DownloadTally() const { return Tally; }
    // Results the download now running or just ended added to the history.
    int NewInLastDownload() const { return Tally.New; }

    // Reads the period again, keeping the choice.
    void Refresh();
    THistoryPeriod Period() const;
    // What the page lists: the grid, the figures, the chart and the
    // exports all read through it.
    THistoryFilter Filter() const;
    // The results of the period, removed ones left out, oldest first, read
    // one at a time from the database.
    THistoryRowSource PeriodRows() const;
    // The same rows gathered, for the reports and for tests.
    std::vector<THistoryRecord> PeriodRecords() const;
    TPatient Patient() const;

    void RemoveSelected();
    void RestoreSelected();
    void EditPatient();

    // Room above the grid for a chart, and the row of page commands where
    // more buttons join the page's own.
    QWidget* ChartArea = nullptr;
    QHBoxLayout* CommandRow = nullptr;

    QComboBox* cbPeriod = nullptr;
    QDateEdit* edtFrom = nullptr;
    QDateEdit* edtTo = nullptr;
    QTableView* GridHistory = nullptr;
    THistoryGridModel* GridModel = nullptr;
    QLabel* lblSummary = nullptr;
    // Says when the rows could not be read while scrolling (a locked
    // database); hidden otherwise.
    QLabel* lblFetch = nullptr;
    QLabel* lblDownload = nullptr;
    QPushButton* btnPatient = nullptr;
    QPushButton* btnRemove = nullptr;
    QCheckBox* chkShowRemoved = nullptr;
    QPushButton* btnRestore = nullptr;
    THistoryTrendsPanel* Trends = nullptr;
    QPushButton* btnPdfReport = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnExportCsv = nullptr;
    QPushButton* btnExportFhir = nullptr;
    QPushButton* btnImportCsv = nullptr;
    QPushButton* btnUndoImport = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

signals:
    // The listed results changed (period, download, removal or restore).
    void RecordsChanged();

private:
    void PeriodChosen();
    void ShowSummary(int count, TDateTime first, TDateTime last);
    void ShowDownloadFigures();
    void UpdateCommands();
    std::vector<qint64> SelectedKeys(bool removed) const;
    // The chart with its statistics above the grid and the report commands
    // beside the page's own.
    void BuildTrendsAndReports();
    void ShowTrends();
    void SelectRecord(qint64 key);
    // The period chosen before a zoom took it over, to go back to.
    struct TSavedPeriod {
        int Choice = 0;
        QDate From;
        QDate To;
    };
    std::optional<TSavedPeriod> BeforeZoom;
    void FollowZoom(const QDateTime& from, const QDateTime& to);
    void RunReport(int command);
    // Export FHIR, Import CSV and Undo Import beside the report commands.
    void BuildExchangeCommands();
    void RunExchange(int command);

    std::unique_ptr<TReportCommands> Reports;
    // The history's days as the figures last read them: a change of period
    // reads them from memory.
    THistoryDayCache DayCache;
    std::unique_ptr<TExchangeCommands> Exchange;

    TSqlConnection* Conn = nullptr;
    THistoryTally Tally;
    bool Counting = false;
    bool DownloadShown = false;
};
