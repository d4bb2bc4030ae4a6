#pragma once

#include "HistoryDays.h"
#include "HistoryFiguresMemo.h"
#include "HistorySelection.h"
#include "HistoryStore.h"
#include "PersonStore.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialog;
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
class TSaveDialog;

// The History page: the results kept across downloads in a period, whose
// they are, their notes, removing and restoring results. It reads the data module's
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

    // Reads the period again, keeping the choice of period; the current
    // row goes to the first.
    void Refresh();
    // Reads the list again with the same results chosen and the same one
    // current: results added meanwhile (a download's) show, not chosen.
    void ReadAgain();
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
    // The same results read into memory, for tests and tools.
    std::vector<THistoryRecord> PeriodRecords() const;
    // The chosen person, whose targets the chart draws (the only person
    // when everyone's results are listed and there is one); empty when the
    // results listed are several persons' or no one's.
    TPatient Patient() const;
    // None: everyone; NotAssignedPatientID: the results of no one.
    std::optional<qint64> ChosenPerson() const;
    void ChoosePerson(std::optional<qint64> person);

    void RemoveSelected();
    void RestoreSelected();
    void EditPeople();
    // Gives the selected results to the person (or to no one); Undo takes
    // the last such assignment back.
    void AssignSelected(qint64 person);
    void UndoAssignment();
    bool CanUndoAssignment() const { return LastAssignment.has_value(); }
    // The note of the current result and the meal relation of the selected.
    void EditNote();

    // The save dialog the page's exports ask with (a QFileDialog until
    // set); tests answer with a name.
    void UseSaveDialog(TSaveDialog* dialog);
    // Runs the page's dialogs modally; tests fill them in instead.
    std::function<int(QDialog&)> RunDialog;
    // Asks whose results a report or an exchange is for, among these
    // labels; the index, -1 when the user gave none.
    std::function<int(const QString& title, const QStringList& labels)> AskForPerson;

    // Room above the grid for a chart; the row of commands on the listed
    // results, and below it the row of commands that write or read a file.
    QWidget* ChartArea = nullptr;
    QHBoxLayout* CommandRow = nullptr;
    QHBoxLayout* FileRow = nullptr;

    QComboBox* cbPeriod = nullptr;
    QDateEdit* edtFrom = nullptr;
    QDateEdit* edtTo = nullptr;
    QTableView* GridHistory = nullptr;
    THistoryGridModel* GridModel = nullptr;
    // The results the grid's selection names.
    THistorySelection* Selection = nullptr;
    QLabel* lblSummary = nullptr;
    // Says when the rows could not be read while scrolling (a locked
    // database); hidden otherwise.
    QLabel* lblFetch = nullptr;
    QLabel* lblDownload = nullptr;
    QComboBox* cbPerson = nullptr;
    QCheckBox* chkFastingOnly = nullptr;
    QPushButton* btnPeople = nullptr;
    QPushButton* btnAssign = nullptr;
    QPushButton* btnUndo = nullptr;
    QPushButton* btnNote = nullptr;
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
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The listed results changed (period, download, removal or restore).
    void RecordsChanged();

private:
    void PeriodChosen();
    void ShowSummary(qint64 count, TDateTime first, TDateTime last);
    void ShowDownloadFigures();
    void UpdateCommands();
    void UpdateChoiceCommands();
    // The list read anew; with `kept`, the selection it held shown again.
    void ShowList(const std::optional<THistorySelection::TKept>& kept);
    // The chart with its statistics above the grid and the report commands
    // beside the page's own.
    void BuildTrendsAndReports();
    void ShowTrends();
    // One pass over the rows the input names.
    THistoryFigures PassOver(const THistoryFiguresInput& input);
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
    // The person chooser, People..., Assign to... with its undo, the note.
    void BuildPeople();
    void FillPersonChooser();
    void FillAssignMenu();
    // The person a report or an exchange covers: the chosen one, else the
    // only one the period holds, else the one the user picks (asked with
    // `title`). False when the user gave none.
    bool OnePerson(const QString& title, TPatient& person);

    // Whose results an import is: the chosen person, else the only one,
    // else the one the user picks. False when the user gave none.
    bool ImportPerson(TPatient& person);
    // A command's text as a dialog's title: "P&DF Report..." gives
    // "PDF Report".
    static QString CommandTitle(const QPushButton* button);

    std::vector<TPatient> Persons;
    std::optional<TAssignment> LastAssignment;
    // Export FHIR, Import CSV and Undo Import beside the report commands.
    void BuildExchangeCommands();
    void RunExchange(int command);

    std::unique_ptr<TReportCommands> Reports;
    // The history's days as the figures last read them: a change of period
    // reads them from memory.
    THistoryDayCache DayCache;
    THistoryFiguresMemo FiguresMemo;
    std::unique_ptr<TExchangeCommands> Exchange;

    TSqlConnection* Conn = nullptr;
    THistoryTally Tally;
    // How many kept results the figures last counted.
    qint64 ShownKept = 0;
    bool Counting = false;
    bool DownloadShown = false;
};
