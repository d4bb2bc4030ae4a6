// The history as the user sees it: the real window, database and simulated
// meter, downloads repeated, Clear Data, removing and restoring.
#include "BackupCommands.h"
#include "DataModule.h"
#include "HistoryFilterBar.h"
#include "HistoryGrid.h"
#include "HistoryGridModel.h"
#include "HistoryPage.h"
#include "HistoryPeopleCommands.h"
#include "HistoryTrendsPanel.h"
#include "InstalledApp.h"
#include "PersonStore.h"
#include "RecordGenerator.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "TempAppFolder.h"
#include "UnitLog.h"
#include "UnitMain.h"
#include "WindowWithResults.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Seed used when a test names none. Downloads with the same seed repeat the same records, so a
// longer one starts with the records of a shorter one and the history can recognise them.
constexpr int Seed = 11;

// %1 takes the record count and the seconds may be any number. DownloadResults splices extra text
// in at the closing "s$", so the pattern must keep that ending.
const QString DonePattern =
    QStringLiteral("^Transfer done\\. Received %1 records\\. Spend [0-9]+s$");

// Opens the window on the history page and gives the tests one call that runs a whole download
// with its message boxes scripted. Tests then compare the history page, the results list and the
// "Last download" label, which can differ after the same download.
class History : public TWindowWithResults {
protected:
    // The base's SetUp has to run first, since the window it leaves in Frm is used here. Page is
    // taken from that window and is good only as long as the window lives.
    void SetUp() override {
        TWindowWithResults::SetUp();
        Frm->ViewHistoryAction()->trigger();
        Page = Frm->History();
    }

    // One download of the meter's first `records` results; the list is
    // replaced when it holds any.
    void DownloadResults(int records, int seed = Seed, const QString& afterDone = QString()) {
        PlugInMeter(records, seed);
        // The overwrite question is scripted only when the list holds rows. Scripted over an empty
        // list, it would stay unanswered and fail the Pending check below.
        if (Frm->DataGrid()->model()->rowCount() > 0)
            Dialogs.ExpectText(
                QStringLiteral("Warning"),
                QStringLiteral("New data will overwrite the old records, continue ?"), IDYES);
        QString done = DonePattern.arg(records);
        // Text expected after the transfer line goes between the seconds and the end anchor, as a
        // second line of the box. It becomes part of a regular expression, so callers escape its
        // dots.
        if (!afterDone.isEmpty())
            done.replace(QLatin1String("s$"), QStringLiteral("s\r\n") + afterDone + u'$');
        Dialogs.ExpectMatching(QStringLiteral("Message"), done);
        Frm->DownloadButton()->click();
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // own checks.
        ASSERT_TRUE(SpinUntil([&] { return !Frm->DownloadSession().Downloading; }, TransferWaitMs));
        // Nothing pending means that each scripted box was really shown.
        EXPECT_EQ(Dialogs.Pending(), 0);
    }
    // Rows on the history page, after its filters; InList counts the rows of the last download's
    // list instead.
    int Listed() const { return Page->Grid()->model()->rowCount(); }
    int InList() const { return Frm->DataGrid()->model()->rowCount(); }
    QString Said() const { return Page->DownloadLabel()->text(); }
    // Clearing first leaves exactly this row selected, so the counts in the Remove question are
    // predictable.
    void SelectRow(int row) {
        Page->Grid()->selectionModel()->clearSelection();
        Page->Grid()->selectRow(row);
    }

    // The page the fixture shows (the base's Page() names the same).
    THistoryPage* Page = nullptr;
};

TEST_F(History, KeepsEachResultOnceAndOutlivesClearData) {
    DownloadResults(20);
    EXPECT_EQ(Said(), QStringLiteral("Last download: 20 new, 0 already in the history"));
    EXPECT_EQ(Listed(), 20);
    DownloadResults(20);
    EXPECT_EQ(Said(), QStringLiteral("Last download: 0 new, 20 already in the history"));
    EXPECT_EQ(Listed(), 20);
    EXPECT_EQ(InList(), 20);
    // The first 20 of these 25 records are the ones already kept, hence 5 new and 20 known.
    DownloadResults(25);
    EXPECT_EQ(Said(), QStringLiteral("Last download: 5 new, 20 already in the history"));
    EXPECT_EQ(Listed(), 25);
    // Panel 0 keeps the end text of the transfer.
    EXPECT_TRUE(Frm->PanelText(0).startsWith(QStringLiteral("Transfer done. Received 25")));

    Dialogs.ExpectText(QStringLiteral("Warning"), QStringLiteral("Are you sure to clear the data?"),
                       IDYES);
    Frm->ClearDataButton()->click();
    EXPECT_EQ(InList(), 0);
    // Refreshed after the clear, so that the 25 rows are not simply what the page showed before
    // it.
    Page->Refresh();
    EXPECT_EQ(Listed(), 25);
    EXPECT_EQ(Page->PeriodRecords().size(), 25u);
}

TEST_F(History, ARemovedResultStaysRemovedAndComesBackWithRestore) {
    DownloadResults(20);
    // Line and date are noted before the removal, to show later that the same result comes back at
    // row 3.
    const QString removedLine = Page->Grid()->Model()->RecordAt(3)->CholesterolLine;
    const TDateTime removedDate = Page->Grid()->Model()->RecordAt(3)->TestDateTime;
    SelectRow(3);
    Dialogs.ExpectText(QStringLiteral("Warning"),
                       QStringLiteral("Remove the 1 selected results from the history?"), IDYES);
    Page->People()->RemoveButton()->click();
    EXPECT_EQ(Listed(), 19);

    // The meter sends the removed result again. It counts as already in the history, so 20 are
    // known while only 19 are listed.
    DownloadResults(20);
    EXPECT_EQ(Said(), QStringLiteral("Last download: 0 new, 20 already in the history"));
    EXPECT_EQ(Listed(), 19);
    EXPECT_EQ(InList(), 20);

    Page->People()->ShowRemovedBox()->setChecked(true);
    ASSERT_EQ(Listed(), 20);
    ASSERT_TRUE(Page->Grid()->Model()->RecordAt(3)->Removed);
    EXPECT_EQ(Page->Grid()->Model()->RecordAt(3)->TestDateTime, removedDate);
    EXPECT_EQ(Page->Grid()->Model()->RecordAt(3)->CholesterolLine, removedLine);
    // A removed result can be listed but stays out of the period's records: 20 rows shown, 19
    // records.
    EXPECT_EQ(Page->PeriodRecords().size(), 19u);
    SelectRow(3);
    EXPECT_TRUE(Page->People()->RestoreButton()->isEnabled());
    Page->People()->RestoreButton()->click();
    // With removed results hidden again, 20 rows prove that the result is no longer marked as
    // removed.
    Page->People()->ShowRemovedBox()->setChecked(false);
    EXPECT_EQ(Listed(), 20);
}

TEST_F(History, AnsweringNoRemovesNothing) {
    DownloadResults(5);
    SelectRow(0);
    // Select without Clear adds row 2 to row 0, and Rows widens the single index to its whole row.
    // The question therefore speaks of 2 results.
    Page->Grid()->selectionModel()->select(Page->Grid()->Model()->index(2, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Dialogs.ExpectText(QStringLiteral("Warning"),
                       QStringLiteral("Remove the 2 selected results from the history?"), IDNO);
    Page->People()->RemoveButton()->click();
    EXPECT_EQ(Listed(), 5);
}

TEST_F(History, TheMenuSwitchesPagesAndAClickMovesTheListsCurrentRow) {
    DownloadResults(5);
    Frm->ViewResultsAction()->trigger();
    EXPECT_TRUE(Frm->DataGrid()->isVisible());
    EXPECT_FALSE(Page->isVisible());
    EXPECT_EQ(Frm->ViewResultsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(Frm->ViewHistoryAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    // After the import the current row is the last one written, selected.
    TResultSet& set = Dm->qryCheckDataEntry;
    EXPECT_EQ(Frm->DataGrid()->currentIndex().row(), set.RecNo());
    Frm->DataGrid()->setCurrentIndex(Frm->DataGrid()->model()->index(1, 0));
    // RecNo counts from zero, like the grid's rows.
    EXPECT_EQ(set.RecNo(), 1);
    EXPECT_EQ(Frm->DataGrid()->model()->headerData(1, Qt::Vertical).toString(),
              QStringLiteral("\u25B6"));
    Frm->ViewHistoryAction()->trigger();
    EXPECT_TRUE(Page->isVisible());
    Page->Grid()->setCurrentIndex(Page->Grid()->Model()->index(2, 0));
    EXPECT_EQ(Page->Grid()->Model()->headerData(2, Qt::Vertical, Qt::DisplayRole).toString(),
              QStringLiteral("\u25B6"));
    EXPECT_EQ(Page->Grid()->Model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
              QString());
}

// The serial number the simulated meter of `seed` sends.
QString SerialOf(int seed) {
    // Takes the run of non-blank characters after "SN: " in a single generated record. Without a
    // match the result is an empty string.
    return QRegularExpression(QStringLiteral("SN: (\\S+)"))
        .match(QString::fromLatin1(GenerateRecords(1, static_cast<std::uint32_t>(seed))))
        .captured(1);
}

TEST_F(History, EachMetersResultsGoToItsOwnerAndAnUnknownMetersStayNotAssigned) {
    // Two seeds with the same serial number would send both meters' results to one owner and spoil
    // the counts below.
    ASSERT_EQ(QSet<QString>({SerialOf(21), SerialOf(22), SerialOf(23)}).size(), 3);
    TPersonStore people(Dm->adoConn);
    TPatient anna;
    anna.Name = QStringLiteral("Anna");
    anna.Meters = {SerialOf(21)};
    TPatient ben;
    ben.Name = QStringLiteral("Ben");
    // Ben's meter is entered in lower case, so his 6 results also show that case does not matter
    // when a meter is matched to its owner.
    ben.Meters = {SerialOf(22).toLower()};
    const qint64 annaId = people.Save(anna);
    const qint64 benId = people.Save(ben);

    DownloadResults(8, 21);
    DownloadResults(6, 22);
    DownloadResults(5, 23,
                    QStringLiteral("5 new results are \"Not assigned\": no person owns their "
                                   "meter\\."));
    EXPECT_EQ(people.ResultCount(annaId), 8);
    EXPECT_EQ(people.ResultCount(benId), 6);
    EXPECT_EQ(people.ResultCount(NotAssignedPatientID), 5);

    // The unknown meter's results, assigned by hand from the page and the
    // assignment taken back.
    Page->ChoosePerson(NotAssignedPatientID);
    ASSERT_EQ(Listed(), 5);
    Page->Grid()->selectAll();
    QMenu* menu = Page->People()->AssignButton()->menu();
    // The menu is never opened on screen, so the signal that precedes its showing is sent by hand
    // before its actions are read.
    emit menu->aboutToShow();
    // The persons below the count of results that go to them.
    ASSERT_EQ(menu->actions().value(0)->text(),
              QStringLiteral("Assign the 5 selected results to:"));
    ASSERT_EQ(menu->actions().value(2)->text(), QStringLiteral("Ben"));
    menu->actions()[2]->trigger();
    // The page still shows "Not assigned", which the 5 results have just left. Ben now has 6 + 5 =
    // 11.
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(people.ResultCount(benId), 11);
    Page->ChoosePerson(benId);
    EXPECT_EQ(Listed(), 11);
    // Undo takes back the whole assignment at once: Ben falls from 11 to 6 and the 5 results have
    // no owner again.
    Page->People()->UndoButton()->click();
    EXPECT_EQ(Listed(), 6);
    EXPECT_EQ(people.ResultCount(NotAssignedPatientID), 5);
    EXPECT_EQ(people.ResultCount(annaId), 8);
}

// --- Keeping results safe --------------------------------------------------

class Safekeeping : public History {
protected:
    void SetUp() override {
        History::SetUp();
        Frm->BackupCommands().ChooseFile = [this](bool, const QString&, const QString&,
                                                  const QString&) { return Chosen; };
        // The same passphrase is given at every request, so a backup made in a test can be opened
        // again in it.
        Frm->BackupCommands().AskPassphrase = [](bool) {
            return std::optional<QString>(QStringLiteral("pass phrase"));
        };
    }
    // Counts the table's rows directly, whatever the page filters. If no row comes back it gives
    // -1, which no expected count equals.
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
    // Deletes behind the application's back, to stand for a lost history; the results list is left
    // alone.
    Dm->adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His"));

    Chosen = RawLogFilePath();
    Dialogs.ExpectText(
        QStringLiteral("Message"),
        QStringLiteral("15 results recovered, 0 already in the history, 0 blocks unreadable"));
    Frm->BackupCommands().RecoverLogAction()->trigger();
    EXPECT_EQ(Kept(), 15);
    EXPECT_EQ(InList(), 15); // the list as it was
    // A second recovery from the same log finds all 15 results present and adds none.
    Dialogs.ExpectText(
        QStringLiteral("Message"),
        QStringLiteral("0 results recovered, 15 already in the history, 0 blocks unreadable"));
    Frm->BackupCommands().RecoverLogAction()->trigger();
    EXPECT_EQ(Dialogs.Pending(), 0);
}

TEST_F(Safekeeping, ABackupFromTheFileMenuIsRestoredAfterTheHistoryWasLost) {
    DownloadResults(15);
    // Named without an extension; the box below shows that the file written is mine.telvobackup,
    // the name the restore then uses.
    Chosen = App.Path(QStringLiteral("mine"));
    Dialogs.ExpectMatching(QStringLiteral("Message"),
                           QStringLiteral("^The backup was written to .*mine\\.telvobackup\\.$"));
    Frm->BackupCommands().BackupAction()->trigger();
    Dm->adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His"));

    Chosen = App.Path(QStringLiteral("mine.telvobackup"));
    // The pattern has no end anchor, as the text after "from " is left open. Yes lets the restore
    // go on to the second box.
    Dialogs.ExpectMatching(QStringLiteral("Warning"),
                           QStringLiteral("^The backup holds 15 results in the history from "),
                           IDYES);
    Dialogs.ExpectMatching(QStringLiteral("Message"),
                           QStringLiteral("^The backup was restored\\.\r\nThe data it replaced "
                                          "are kept in .*before restore"));
    Frm->BackupCommands().RestoreAction()->trigger();
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_EQ(Kept(), 15);
    Page->Refresh();
    EXPECT_EQ(Listed(), 15);
}

} // namespace

// A value that cannot be decoded gives a null date.
QDate DayOf(TDateTime value) {
    TDateTimeParts parts;
    return TryDecodeDateTime(value, parts) ? QDate(parts.Year, parts.Month, parts.Day) : QDate();
}

TEST_F(History, TheChartFollowsThePeriodAndTheGridAndAZoomSetsThePeriod) {
    DownloadResults(20);
    // Records are copied by value, because the zoom further down changes which rows the grid
    // holds.
    std::vector<THistoryRecord> rows;
    for (int row = 0; row < Page->Grid()->Model()->rowCount(); ++row)
        rows.push_back(*Page->Grid()->Model()->RecordAt(row));
    ASSERT_EQ(rows.size(), 20u);
    const THistoryStatistics all = Page->Trends()->Statistics();
    // Both ends are optional and are dereferenced next, so the test stops here if either is
    // missing.
    ASSERT_TRUE(all.First && all.Last);
    EXPECT_EQ(DayOf(*all.First), DayOf(rows.back().TestDateTime)); // the grid is newest first
    EXPECT_EQ(DayOf(*all.Last), DayOf(rows.front().TestDateTime));

    // A click on a point selects its row.
    emit Page->Trends()->RecordClicked(rows[7].Key);
    EXPECT_EQ(Page->Grid()->currentIndex().row(), 7);

    // A zoom on the time axis becomes a From/To period, and the chart's
    // statistics follow it.
    const QDate from = DayOf(rows[15].TestDateTime);
    const QDate to = DayOf(rows[5].TestDateTime);
    ASSERT_LT(from, to);
    // The zoom ends at 01:00 on the last day, yet the To field must show that day: the period is
    // kept in whole days.
    emit Page->Trends()->PeriodZoomed(from.startOfDay(), to.startOfDay().addSecs(3600));
    EXPECT_EQ(Page->FilterBar()->PeriodBox()->currentIndex(), THistoryFilterBar::BetweenDates);
    EXPECT_EQ(Page->FilterBar()->FromEdit()->date(), from);
    EXPECT_EQ(Page->FilterBar()->ToEdit()->date(), to);
    EXPECT_LT(Listed(), 20);
    const THistoryStatistics zoomed = Page->Trends()->Statistics();
    ASSERT_TRUE(zoomed.First && zoomed.Last);
    EXPECT_GE(DayOf(*zoomed.First), from);
    EXPECT_LE(DayOf(*zoomed.Last), to);
    // Compared with the statistics taken before the zoom, the smaller count shows that the chart
    // was narrowed along with the grid.
    EXPECT_LT(zoomed.Count, all.Count);
}
