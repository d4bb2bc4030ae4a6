// Long commands of the window as jobs: they run beside the window, Cancel
// leaves the data as they were, and what must not run together is refused
// or waits, visibly.
#include "WindowJobs.h"
#include "BackupCommands.h"
#include "DownloadSession.h"
#include "HistoryGrid.h"
#include "HistoryPage.h"
#include "HistoryPeopleCommands.h"
#include "JobRunner.h"
#include "PersonStore.h"
#include "SqlConnection.h"
#include "WindowWithResults.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Every file of a folder with its bytes' hash: what a cancelled job must
// leave as it found it.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path,
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return files;
}

// Stands in for the window's dialog: presses Cancel as soon as a job
// starts, so the work stops at its first look.
struct TCancelAtOnce : TJobProgressView {
    void JobStarted(const TJobStatus&) override {
        ++Started;
        WindowJobs().Cancel();
    }
    void ShowProgress(const TJobStatus&) override {}
    void JobEnded() override {}
    int Started = 0;
};

// A job that runs until it is cancelled (or for `limit`), counting.
TJob EndlessJob(std::atomic<bool>& ran, std::chrono::milliseconds limit = 20s) {
    TJob job;
    job.Title = QStringLiteral("Exporting to CSV");
    job.Work = [&ran, limit](TJobContext& context) {
        ran = true;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (qint64 done = 1; std::chrono::steady_clock::now() < until; ++done) {
            std::this_thread::sleep_for(5ms);
            Advance(context.Progress(), done, 0);
        }
    };
    return job;
}

class WindowJobs : public TWindowWithResults {
protected:
    void SetUp() override {
        TWindowWithResults::SetUp();
        Frm->BackupCommands().ChooseFile = [this](bool, const QString&, const QString&,
                                                  const QString&) { return Chosen; };
        Frm->BackupCommands().AskPassphrase = [](bool) {
            return std::optional<QString>(QStringLiteral("pass phrase"));
        };
        Saved = ::WindowJobs().CurrentView();
    }
    void TearDown() override {
        ::WindowJobs().SetView(Saved);
        TWindowWithResults::TearDown();
    }
    QString Chosen;
    TJobProgressView* Saved = nullptr;
};

TEST_F(WindowJobs, ACancelledRestoreLeavesTheDataAsTheyWere) {
    Download(12);
    Chosen = App.Path(QStringLiteral("mine"));
    Dialogs.ExpectMatching(QStringLiteral("Message"), QStringLiteral("^The backup was written"));
    Frm->BackupCommands().BackupAction()->trigger();
    ASSERT_EQ(Dialogs.Pending(), 0);
    Dm->adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His WHERE fID % 2 = 0"));
    const QString data = App.Path(QStringLiteral("VEXADATA/Data"));
    const QMap<QString, QByteArray> before = Snapshot(data);

    // The check of the backup goes through; the restore itself is
    // cancelled at its first step.
    Chosen = App.Path(QStringLiteral("mine.telvobackup"));
    TCancelAtOnce cancel;
    struct TCancelSecond : TJobProgressView {
        TJobProgressView* Then;
        int Jobs = 0;
        explicit TCancelSecond(TJobProgressView* then) : Then(then) {}
        void JobStarted(const TJobStatus& s) override {
            if (++Jobs == 2)
                Then->JobStarted(s);
        }
        void ShowProgress(const TJobStatus&) override {}
        void JobEnded() override {}
    } second(&cancel);
    ::WindowJobs().SetView(&second);
    Dialogs.ExpectMatching(QStringLiteral("Warning"), QStringLiteral("^The backup holds 12 "),
                           IDYES);
    Frm->BackupCommands().RestoreAction()->trigger();
    EXPECT_EQ(cancel.Started, 1);
    // No box says it was restored, nor that it failed: the user cancelled.
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_TRUE(Dialogs.Shown().last().Text.startsWith(QStringLiteral("The backup holds")));
    EXPECT_EQ(Snapshot(data), before);
}

TEST_F(WindowJobs, ACancelledBackupLeavesNoFileAndSaysNothingWasWritten) {
    Download(5);
    const qsizetype boxes = Dialogs.Shown().size();
    Chosen = App.Path(QStringLiteral("cancelled"));
    TCancelAtOnce cancel;
    ::WindowJobs().SetView(&cancel);
    Frm->BackupCommands().BackupAction()->trigger();
    EXPECT_EQ(cancel.Started, 1);
    EXPECT_EQ(Dialogs.Shown().size(), boxes);
    EXPECT_FALSE(QFile::exists(App.Path(QStringLiteral("cancelled.telvobackup"))));
    EXPECT_TRUE(QDir(App.Dir()).entryList({QStringLiteral("*.telvobackup*")}).isEmpty());
}

TEST_F(WindowJobs, TheBackupRunsBesideTheWindowWhichKeepsTurning) {
    Download(5);
    Chosen = App.Path(QStringLiteral("turning"));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    bool busyDuring = false;
    QTimer::singleShot(0, [&] { busyDuring = ::WindowJobs().Busy(); });
    Dialogs.ExpectMatching(QStringLiteral("Message"), QStringLiteral("^The backup was written"));
    Frm->BackupCommands().BackupAction()->trigger();
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_TRUE(busyDuring) << "the backup ran before the window's loop turned again";
    EXPECT_GT(ticks, 0);
}

TEST_F(WindowJobs, ADownloadWaitsForAJobAndAJobForADownload) {
    std::atomic<bool> ran{false};
    QTimer::singleShot(100, [&] {
        Dialogs.ExpectText(QStringLiteral("Message"),
                           QStringLiteral("Exporting to CSV is still running. Wait until it has "
                                          "ended."));
        Frm->btnDownloadClick();
        EXPECT_FALSE(Frm->DownloadSession().Downloading);
        ::WindowJobs().Cancel();
    });
    EXPECT_EQ(::WindowJobs().Run(EndlessJob(ran)).Status, TJobOutcome::Cancelled);
    EXPECT_EQ(Dialogs.Pending(), 0);

    // While the meter is read, a backup is refused before it asks anything.
    Frm->DownloadSession().Downloading = true;
    bool asked = false;
    Frm->BackupCommands().ChooseFile = [&](bool, const QString&, const QString&, const QString&) {
        asked = true;
        return QString();
    };
    Dialogs.ExpectText(QStringLiteral("Message"),
                       QStringLiteral("The meter is being read. Wait until the download has "
                                      "ended."));
    Frm->BackupCommands().BackupAction()->trigger();
    EXPECT_FALSE(asked);
    EXPECT_EQ(Dialogs.Pending(), 0);
    Frm->DownloadSession().Downloading = false;
}

// Another program holding the database: one clear line that offers to try
// again, and the job runs once the database is free; never a hang.
TEST_F(WindowJobs, ADatabaseHeldElsewhereIsSaidOnceAndCanBeTriedAgain) {
    Download(3);
    const std::shared_ptr<const TJobDatabase> database = JobDatabaseOf(&Dm->adoConn);
    TSqlConnection other;
    other.OpenBeside(database->Path, database->Key);
    other.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
    qint64 read = -1;
    TJob job;
    job.Title = QStringLiteral("Exporting to CSV");
    job.Database = database;
    job.Work = [&](TJobContext& context) {
        TSqlStatement count =
            context.Connection().Prepare(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His"));
        read = count.Step() ? count.ColumnInteger(0) : -1;
    };
    const QString held = QStringLiteral(
        "The database is in use by another program. Try again when it has finished.\r\nTry "
        "again?");
    Dialogs.ExpectText(QStringLiteral("Warning"), held, IDNO);
    EXPECT_FALSE(RunWindowJob(job));
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_EQ(read, -1);

    // The other program lets go once the question has been answered Yes:
    // the job runs again and reads.
    Dialogs.ExpectText(QStringLiteral("Warning"), held, IDYES);
    const qsizetype asked = Dialogs.Shown().size();
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (Dialogs.Shown().size() > asked && other.InTransaction())
            other.Execute(QStringLiteral("COMMIT"));
    });
    release.start(10);
    EXPECT_TRUE(RunWindowJob(job));
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_EQ(read, 3);
}

// The results' persons and removal marks, and the day summaries: what a
// cancelled change of many results must leave as it was.
QStringList PeopleColumns(TSqlConnection& connection) {
    QStringList rows;
    for (const char* sql : {"SELECT fID, fPatientID, fRemoved FROM Result_Log_His ORDER BY fID",
                            "SELECT * FROM History_Day ORDER BY 1"}) {
        TSqlStatement s = connection.Prepare(QString::fromLatin1(sql));
        while (s.Step()) {
            QStringList cells;
            for (int c = 0; c < s.ColumnCount(); ++c)
                cells << QString::fromLatin1(s.ColumnBlob(c).toByteArray().toHex());
            rows << cells.join(u',');
        }
    }
    return rows;
}

TEST_F(WindowJobs, CancelledChangesOfTheChosenResultsChangeNothing) {
    Download(20);
    TPatient anna;
    anna.Name = QStringLiteral("Anna");
    const qint64 annaId = TPersonStore(Dm->adoConn).Save(anna);
    Frm->ViewHistoryAction()->trigger();
    Page()->Refresh();
    Page()->Grid()->selectAll();
    const QStringList before = PeopleColumns(Dm->adoConn);
    ASSERT_FALSE(before.isEmpty());
    TCancelAtOnce cancel;
    ::WindowJobs().SetView(&cancel);

    Page()->People()->AssignSelected(annaId);
    EXPECT_FALSE(Page()->People()->CanUndoAssignment());
    EXPECT_EQ(PeopleColumns(Dm->adoConn), before);
    // The question counts the chosen (a short job that does not stop);
    // the removal after Yes is cancelled.
    Dialogs.ExpectText(QStringLiteral("Warning"),
                       QStringLiteral("Remove the 20 selected results from the history?"), IDYES);
    Page()->People()->RemoveSelected();
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_EQ(PeopleColumns(Dm->adoConn), before);
    EXPECT_EQ(cancel.Started, 3);

    // Let through, the same commands do their work and the question says
    // how many results it is about.
    ::WindowJobs().SetView(Saved);
    Page()->Grid()->selectAll();
    Page()->People()->AssignSelected(annaId);
    EXPECT_TRUE(Page()->People()->CanUndoAssignment());
    EXPECT_NE(PeopleColumns(Dm->adoConn), before);
    Page()->Grid()->selectAll();
    Dialogs.ExpectText(QStringLiteral("Warning"),
                       QStringLiteral("Remove the 20 selected results from the history?"), IDYES);
    Page()->People()->RemoveSelected();
    EXPECT_EQ(Dialogs.Pending(), 0);
}

struct TCloseCase {
    const char* Name;
    int Answer;
    TJobOutcome::TStatus Status;
    bool Closed;
};

class WindowJobsClose : public WindowJobs, public testing::WithParamInterface<TCloseCase> {};

// Closing during a job asks; Yes cancels it and the window closes once the
// job's caller is done, No lets it run on with the window open.
TEST_P(WindowJobsClose, ClosingDuringAJobAsksAndWaitsForItsEnd) {
    const TCloseCase& c = GetParam();
    std::atomic<bool> ran{false};
    Dialogs.ExpectText(QStringLiteral("Warning"),
                       QStringLiteral("Exporting to CSV is still running. Cancel it and close the "
                                      "window?"),
                       c.Answer);
    QTimer::singleShot(100, [&] { Frm->close(); });
    // A job that ends by itself after a while when nobody cancels it.
    const TJobOutcome outcome = ::WindowJobs().Run(EndlessJob(ran, 1500ms));
    EXPECT_TRUE(ran);
    EXPECT_EQ(outcome.Status, c.Status);
    EXPECT_TRUE(Frm->isVisible()) << "the window closed under its job";
    ASSERT_EQ(Dialogs.Pending(), 0);
    SpinUntil([&] { return !Frm->isVisible(); }, 2000);
    EXPECT_EQ(!Frm->isVisible(), c.Closed);
}

INSTANTIATE_TEST_SUITE_P(Answers, WindowJobsClose,
                         testing::Values(TCloseCase{"Yes", IDYES, TJobOutcome::Cancelled, true},
                                         TCloseCase{"No", IDNO, TJobOutcome::Done, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The dialog a long job shows, driven with the keyboard alone: Escape is
// its Cancel, and the window behind it still repaints.
TEST_F(WindowJobs, TheProgressDialogShowsAndEscapeCancels) {
    std::atomic<bool> ran{false};
    QDialog* seen = nullptr;
    int paints = 0;
    QTimer::singleShot(TJobRunner::ShowDelay + 300ms, [&] {
        seen = Frm->findChild<QDialog*>(QStringLiteral("JobProgressDialog"));
        ASSERT_NE(seen, nullptr);
        EXPECT_TRUE(seen->isVisible());
        EXPECT_EQ(seen->windowModality(), Qt::WindowModal);
        Frm->repaint();
        ++paints;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(seen, &escape);
    });
    EXPECT_EQ(::WindowJobs().Run(EndlessJob(ran)).Status, TJobOutcome::Cancelled);
    EXPECT_EQ(paints, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Frm->findChild<QDialog*>(QStringLiteral("JobProgressDialog")), nullptr);
    // The keys go to the window again, as before the dialog.
    EXPECT_TRUE(SpinUntil([&] { return QApplication::activeWindow() == Frm.get(); }, 2000));
}

} // namespace
