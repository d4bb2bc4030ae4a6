#pragma once

#include "HistoryDays.h"
#include "HistoryFiguresMemo.h"
#include "HistorySelection.h"
#include "HistoryStore.h"
#include "PersonStore.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QLabel;
class QSplitter;
struct TWindowSettings;
class TSqlConnection;
class THistoryFileCommands;
class THistoryFilterBar;
class THistoryGrid;
class THistoryPeopleCommands;
class THistoryTrendsPanel;

// The History page: the results kept across downloads in a period, whose
// they are, their notes, removing and restoring results. It lays out the
// filter bar, the trends above the grid, the commands on the listed
// results and the commands that write or read a file, and wires them. It
// reads the data module's connection; the data module's batch step feeds
// its download figures.
class THistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit THistoryPage(QWidget* parent = nullptr);
    ~THistoryPage() override;

    // Where the page reads and writes; none leaves the page empty.
    void SetConnection(TSqlConnection* connection);
    TSqlConnection* Connection() const { return Conn; }
    // The step the data module runs inside each batch of a download.
    TBatchWrittenHook BatchStep();
    // A download begins and ends: the figures are counted afresh and shown.
    void DownloadStarted();
    void DownloadFinished();
    // What the history made of the current or last download.
    const THistoryTally& DownloadTally() const { return Tally; }
    // Results the download now running or just ended added to the history.
    int NewInLastDownload() const { return Tally.New; }

    // Reads the period again, keeping the choice of period; the current
    // row goes to the first.
    void Refresh();
    // Reads the list again with the same results chosen and the same one
    // current: results added meanwhile (a download's) show, not chosen.
    void ReadAgain();
    // What a job that changes the history is to read after its change,
    // beside the window: the days, and the figures the page shows now.
    THistoryAfterChange AfterChange() const;
    // Takes what such a job read: the next Refresh or ReadAgain shows the
    // change without reading the days or passing over them again.
    void Adopt(THistoryAfterChange&& read);
    // The commands follow the connection, the list and the selection.
    void UpdateCommands();
    THistoryPeriod Period() const;
    // What the page lists: the grid, the figures, the chart and the
    // exports all read through it.
    THistoryFilter Filter() const;
    // The results of the period, removed ones left out, oldest first, read
    // one at a time from the database as stored: what the CSV writes.
    THistoryStoredSource PeriodRows() const;
    // The same results as records, one at a time, each pass a query of
    // its own: what the report lays out, however many there are.
    std::function<bool(const THistoryVisitor&)> PeriodResults() const;
    // How many there are, counted by the database.
    qint64 PeriodCount() const;
    // The filter those three read with, for a job that reads the same
    // results on a connection of its own.
    THistoryFilter PeriodFilter() const;
    // The same results read into memory, for tests and tools.
    std::vector<THistoryRecord> PeriodRecords() const;
    // The chosen person, whose targets the chart draws (the only person
    // when everyone's results are listed and there is one); empty when the
    // results listed are several persons' or no one's.
    TPatient Patient() const;
    // None: everyone; NotAssignedPatientID: the results of no one.
    std::optional<qint64> ChosenPerson() const;
    void ChoosePerson(std::optional<qint64> person);

    // Runs the page's dialogs modally; tests fill them in instead.
    std::function<int(QDialog&)> RunDialog;
    // Asks whose results a report or an exchange is for, among these
    // labels; the index, -1 when the user gave none.
    std::function<int(const QString& title, const QStringList& labels)> AskForPerson;

    // The page's parts.
    THistoryFilterBar* FilterBar() const { return Bar; }
    THistoryGrid* Grid() const { return GridHistory; }
    THistoryTrendsPanel* Trends() const { return TrendsPanel; }
    THistoryPeopleCommands* People() const { return PeopleRow; }
    THistoryFileCommands* Files() const { return FileRow; }
    // The period's count and dates below the grid.
    QLabel* SummaryLabel() const { return lblSummary; }
    // Says when the rows could not be read while scrolling (a locked
    // database); hidden otherwise.
    QLabel* FetchLabel() const { return lblFetch; }
    // What the last download added, beside the filter.
    QLabel* DownloadLabel() const { return lblDownload; }

    // The division between the chart and the grid, between the chart and
    // its statistics, and the grid's column widths: as the user left them,
    // taken from or given back to the kept window settings. A kept value
    // that does not fit this page (another number of columns) is passed over.
    void RestoreLayout(const TWindowSettings& kept);
    void KeepLayout(TWindowSettings& kept) const;
    QSplitter* Splitter() const { return Split; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

signals:
    // The listed results changed (period, download, removal or restore).
    void RecordsChanged();

private:
    // Tab from the top left to the bottom right, and back.
    void LinkTabOrder();
    void ShowSummary(qint64 count, TDateTime first, TDateTime last);
    void ShowDownloadFigures();
    // The list read anew; with `kept`, the selection it held shown again.
    void ShowList(const std::optional<THistorySelection::TKept>& kept);
    void ShowTrends();
    // What the figures shown follow from, but the span of the rows and
    // the reading of the days, which the connection tells.
    THistoryFiguresInput FiguresInput() const;
    void FollowZoom(const QDateTime& from, const QDateTime& to);

    THistoryFilterBar* Bar = nullptr;
    QWidget* ChartArea = nullptr;
    QSplitter* Split = nullptr;
    THistoryTrendsPanel* TrendsPanel = nullptr;
    THistoryGrid* GridHistory = nullptr;
    QLabel* lblSummary = nullptr;
    QLabel* lblFetch = nullptr;
    QLabel* lblDownload = nullptr;
    THistoryPeopleCommands* PeopleRow = nullptr;
    THistoryFileCommands* FileRow = nullptr;

    // The history's days as the figures last read them: a change of period
    // reads them from memory.
    THistoryDayCache DayCache;
    THistoryFiguresMemo FiguresMemo;

    TSqlConnection* Conn = nullptr;
    THistoryTally Tally;
    // How many kept results the figures last counted.
    qint64 ShownKept = 0;
    bool Counting = false;
    bool DownloadShown = false;
};
