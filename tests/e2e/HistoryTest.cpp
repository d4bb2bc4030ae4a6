// The history as the user sees it: the real window, database and simulated
// meter, downloads repeated, Clear Data, removing and restoring.
#include "DataModule.h"
#include "HistoryGridModel.h"
#include "HistoryPage.h"
#include "HistoryTrendsPanel.h"
#include "InstalledApp.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "TempAppFolder.h"
#include "UnitLog.h"
#include "UnitMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int Port = 6;
constexpr int TransferWaitMs = 30000;
constexpr int Seed = 11;

bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

const QString DonePattern =
    QStringLiteral("^Transfer done\\. Received %1 records\\. Spend [0-9]+s$");

class History : public testing::Test {
protected:
    void SetUp() override {
        InstallApplicationFiles(App);
        App.WriteFile(QStringLiteral("TELVO.INI"),
                      "[COMM]\r\nPort=" + QByteArray::number(Port) + "\r\n");
        InitAppPaths();
        Dm = std::make_unique<TDM>();
        Frm = std::make_unique<TFrmMain>();
        Frm->ComPortEnumerator = [](QStringList&) {};
        Frm->show();
        Frm->mniViewHistory->trigger();
        Page = Frm->HistoryPage;
    }
    void TearDown() override {
        StopSimulator();
        Frm.reset();
        Dm.reset();
    }
    void StopSimulator() {
        if (Simulator.state() != QProcess::NotRunning) {
            Simulator.terminate();
            Simulator.waitForFinished(5000);
        }
    }

    // One download of the meter's first `records` results; the list is
    // replaced when it holds any.
    void DownloadResults(int records) {
        StopSimulator();
        const QString program = qEnvironmentVariable("TELVO_BUILD_DIR") +
                                QStringLiteral("/tools/meter-sim/telvo-meter-sim");
        Simulator.start(program, {QStringLiteral("--app"), App.Dir(), QStringLiteral("--com"),
                                  QString::number(Port), QStringLiteral("--once"),
                                  QStringLiteral("--records"), QString::number(records),
                                  QStringLiteral("--seed"), QString::number(Seed)});
        ASSERT_TRUE(Simulator.waitForStarted(10000));
        ASSERT_TRUE(SpinUntil([&] { return Simulator.canReadLine(); }, 10000));
        if (Frm->GridDataList->model()->rowCount() > 0)
            Dialogs.ExpectText(
                QStringLiteral("Warning"),
                QStringLiteral("New data will overwrite the old records, continue ?"), IDYES);
        Dialogs.ExpectMatching(QStringLiteral("Message"), DonePattern.arg(records));
        Frm->btnDownload->click();
        ASSERT_TRUE(SpinUntil([&] { return !Frm->Downloading; }, TransferWaitMs));
        EXPECT_EQ(Dialogs.Pending(), 0);
    }
    int Listed() const { return Page->GridHistory->model()->rowCount(); }
    int InList() const { return Frm->GridDataList->model()->rowCount(); }
    QString Said() const { return Page->lblDownload->text(); }
    void SelectRow(int row) {
        Page->GridHistory->selectionModel()->clearSelection();
        Page->GridHistory->selectRow(row);
    }

    TTempAppFolder App;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDM> Dm;
    std::unique_ptr<TFrmMain> Frm;
    THistoryPage* Page = nullptr;
    QProcess Simulator;
};

TEST_F(History, KeepsEachResultOnceAndOutlivesClearData) {
    DownloadResults(20);
    EXPECT_EQ(Said(), QStringLiteral("Last download: 20 new, 0 already in the history"));
    EXPECT_EQ(Listed(), 20);
    DownloadResults(20);
    EXPECT_EQ(Said(), QStringLiteral("Last download: 0 new, 20 already in the history"));
    EXPECT_EQ(Listed(), 20);
    EXPECT_EQ(InList(), 20);
    DownloadResults(25);
    EXPECT_EQ(Said(), QStringLiteral("Last download: 5 new, 20 already in the history"));
    EXPECT_EQ(Listed(), 25);
    // Panel 0 keeps the end text of the transfer.
    EXPECT_TRUE(Frm->PanelText(0).startsWith(QStringLiteral("Transfer done. Received 25")));

    Dialogs.ExpectText(QStringLiteral("Warning"), QStringLiteral("Are you sure to clear the data?"),
                       IDYES);
    Frm->btnClearData->click();
    EXPECT_EQ(InList(), 0);
    Page->Refresh();
    EXPECT_EQ(Listed(), 25);
    EXPECT_EQ(Page->PeriodRecords().size(), 25u);
}

TEST_F(History, ARemovedResultStaysRemovedAndComesBackWithRestore) {
    DownloadResults(20);
    const QString removedLine = Page->GridModel->RecordAt(3)->CholesterolLine;
    const TDateTime removedDate = Page->GridModel->RecordAt(3)->TestDateTime;
    SelectRow(3);
    Dialogs.ExpectText(QStringLiteral("Warning"),
                       QStringLiteral("Remove the 1 selected results from the history?"), IDYES);
    Page->btnRemove->click();
    EXPECT_EQ(Listed(), 19);

    DownloadResults(20);
    EXPECT_EQ(Said(), QStringLiteral("Last download: 0 new, 20 already in the history"));
    EXPECT_EQ(Listed(), 19);
    EXPECT_EQ(InList(), 20);

    Page->chkShowRemoved->setChecked(true);
    ASSERT_EQ(Listed(), 20);
    ASSERT_TRUE(Page->GridModel->RecordAt(3)->Removed);
    EXPECT_EQ(Page->GridModel->RecordAt(3)->TestDateTime, removedDate);
    EXPECT_EQ(Page->GridModel->RecordAt(3)->CholesterolLine, removedLine);
    EXPECT_EQ(Page->PeriodRecords().size(), 19u);
    SelectRow(3);
    EXPECT_TRUE(Page->btnRestore->isEnabled());
    Page->btnRestore->click();
    Page->chkShowRemoved->setChecked(false);
    EXPECT_EQ(Listed(), 20);
}

TEST_F(History, AnsweringNoRemovesNothing) {
    DownloadResults(5);
    SelectRow(0);
    Page->GridHistory->selectionModel()->select(
        Page->GridModel->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Dialogs.ExpectText(QStringLiteral("Warning"),
                       QStringLiteral("Remove the 2 selected results from the history?"), IDNO);
    Page->btnRemove->click();
    EXPECT_EQ(Listed(), 5);
}

TEST_F(History, TheMenuSwitchesPagesAndAClickMovesTheListsCurrentRow) {
    DownloadResults(5);
    Frm->mniViewResults->trigger();
    EXPECT_TRUE(Frm->GridDataList->isVisible());
    EXPECT_FALSE(Page->isVisible());
    EXPECT_EQ(Frm->mniViewResults->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(Frm->mniViewHistory->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    // After the import the current row is the last one written, selected.
    TResultSet& set = Dm->qryCheckDataEntry;
    EXPECT_EQ(Frm->GridDataList->currentIndex().row(), set.RecNo());
    Frm->GridDataList->setCurrentIndex(Frm->GridDataList->model()->index(1, 0));
    EXPECT_EQ(set.RecNo(), 1);
    EXPECT_EQ(Frm->GridDataList->model()->headerData(1, Qt::Vertical).toString(),
              QStringLiteral("\u25B6"));
    Frm->mniViewHistory->trigger();
    EXPECT_TRUE(Page->isVisible());
    Page->GridHistory->setCurrentIndex(Page->GridModel->index(2, 0));
    EXPECT_EQ(Page->GridModel->headerData(2, Qt::Vertical, Qt::DisplayRole).toString(),
              QStringLiteral("\u25B6"));
    EXPECT_EQ(Page->GridModel->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QString());
}

// --- Keeping results safe --------------------------------------------------

class Safekeeping : public History {
protected:
    void SetUp() override {
        History::SetUp();
        Frm->ChooseFile = [this](bool, const QString&, const QString&, const QString&) {
            return Chosen;
        };
        Frm->AskPassphrase = [](bool) {
            return std::optional<QString>(QStringLiteral("pass phrase"));
        };
    }
    qint64 Kept() {
        TSqlStatement s =
            Dm->adoConn.Prepare(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His"));
        return s.Step() ? s.ColumnInteger(0) : -1;
    }
    QString Chosen;
};

TEST_F(Safekeeping, LostResultsComeBackFromTheTransferLogOnce) {
    DownloadResults(15);
    ASSERT_EQ(Kept(), 15);
    // A copy is kept after a download that stored new results.
    EXPECT_EQ(QDir(App.Path(QStringLiteral("VEXADATA/Data/Backup"))).entryList(QDir::Files).size(),
              1);
    Dm->adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His"));

    Chosen = RawLogFilePath();
    Dialogs.ExpectText(
        QStringLiteral("Message"),
        QStringLiteral("15 results recovered, 0 already in the history, 0 blocks unreadable"));
    Frm->mniRecoverLog->trigger();
    EXPECT_EQ(Kept(), 15);
    EXPECT_EQ(InList(), 15); // the list as it was
    Dialogs.ExpectText(
        QStringLiteral("Message"),
        QStringLiteral("0 results recovered, 15 already in the history, 0 blocks unreadable"));
    Frm->mniRecoverLog->trigger();
    EXPECT_EQ(Dialogs.Pending(), 0);
}

TEST_F(Safekeeping, ABackupFromTheFileMenuIsRestoredAfterTheHistoryWasLost) {
    DownloadResults(15);
    Chosen = App.Path(QStringLiteral("mine"));
    Dialogs.ExpectMatching(QStringLiteral("Message"),
                           QStringLiteral("^The backup was written to .*mine\\.telvobackup\\.$"));
    Frm->mniBackup->trigger();
    Dm->adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His"));

    Chosen = App.Path(QStringLiteral("mine.telvobackup"));
    Dialogs.ExpectMatching(QStringLiteral("Warning"),
                           QStringLiteral("^The backup holds 15 results in the history from "),
                           IDYES);
    Dialogs.ExpectMatching(QStringLiteral("Message"),
                           QStringLiteral("^The backup was restored\\.\r\nThe data it replaced "
                                          "are kept in .*before restore"));
    Frm->mniRestore->trigger();
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_EQ(Kept(), 15);
    Page->Refresh();
    EXPECT_EQ(Listed(), 15);
}

} // namespace

QDate DayOf(TDateTime value) {
    TDateTimeParts parts;
    return TryDecodeDateTime(value, parts) ? QDate(parts.Year, parts.Month, parts.Day) : QDate();
}

TEST_F(History, TheChartFollowsThePeriodAndTheGridAndAZoomSetsThePeriod) {
    DownloadResults(20);
    std::vector<THistoryRecord> rows;
    for (int row = 0; row < Page->GridModel->rowCount(); ++row)
        rows.push_back(*Page->GridModel->RecordAt(row));
    ASSERT_EQ(rows.size(), 20u);
    const THistoryStatistics all = Page->Trends->Statistics();
    ASSERT_TRUE(all.First && all.Last);
    EXPECT_EQ(DayOf(*all.First), DayOf(rows.back().TestDateTime)); // the grid is newest first
    EXPECT_EQ(DayOf(*all.Last), DayOf(rows.front().TestDateTime));

    // A click on a point selects its row.
    emit Page->Trends->RecordClicked(rows[7].Key);
    EXPECT_EQ(Page->GridHistory->currentIndex().row(), 7);

    // A zoom on the time axis becomes a From/To period, and the chart's
    // statistics follow it.
    const QDate from = DayOf(rows[15].TestDateTime);
    const QDate to = DayOf(rows[5].TestDateTime);
    ASSERT_LT(from, to);
    emit Page->Trends->PeriodZoomed(from.startOfDay(), to.startOfDay().addSecs(3600));
    EXPECT_EQ(Page->cbPeriod->currentIndex(), THistoryPage::BetweenDates);
    EXPECT_EQ(Page->edtFrom->date(), from);
    EXPECT_EQ(Page->edtTo->date(), to);
    EXPECT_LT(Listed(), 20);
    const THistoryStatistics zoomed = Page->Trends->Statistics();
    ASSERT_TRUE(zoomed.First && zoomed.Last);
    EXPECT_GE(DayOf(*zoomed.First), from);
    EXPECT_LE(DayOf(*zoomed.Last), to);
    EXPECT_LT(zoomed.Count, all.Count);
}
