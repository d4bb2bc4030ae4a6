// The History page's file commands as jobs beside the window: each one's
// work off the window's thread, the progress dialog of a long one, its
// Cancel at each step, a failure half-way, and the length of the PDF.
#include "CsvImportDialog.h"
#include "HistoryFileCommands.h"
#include "HistoryFilterBar.h"
#include "HistoryPage.h"
#include "JobTitles.h"
#include "PreviewAnswer.h"
#include "SaveDialog.h"
#include "SqlConnection.h"
#include "UiFixture.h"
#include "WindowJobs.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

// Answers the save dialog with a name, after `before` (a change the test
// makes while the user would be choosing).
class TNamedSave final : public TSaveDialog {
public:
    bool Execute() override {
        if (Before)
            Before();
        FileName = Answer;
        return !Answer.isEmpty();
    }
    QString Answer;
    std::function<void()> Before;
};

enum class TCancelBy { Button, Escape };

class HistoryFileJobs : public TUiFixture {
protected:
    void SetUp() override {
        TUiFixture::SetUp();
        Page = std::make_unique<THistoryPage>();
        Page->SetConnection(&Dm->adoConn);
        Page->Files()->UseSaveDialog(&Save);
        Page->Files()->UseImportDialogs(
            [this](const QString&, const QString&) { return ImportFile; },
            [this](TCsvImportDialog&) { return PreviewAnswer; });
        Page->FilterBar()->PeriodBox()->setCurrentIndex(THistoryFilterBar::AllResults);
        QObject::connect(&WindowJobs(), &TJobRunner::JobStarted, Page.get(),
                         [this] { Titles << WindowJobs().RunningTitle(); });
    }
    void TearDown() override {
        Page.reset();
        TUiFixture::TearDown();
    }
    void Fill(int count) {
        FillHistory(count);
        Page->Refresh();
    }
    QString File(const char* name) const { return Dir.filePath(QString::fromUtf8(name)); }
    QByteArray Bytes(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray DatabaseBytes() const { return Bytes(Dm->adoConn.DatabasePath()); }
    QStringList Entries() const {
        return QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }
    // Cancels the `job`th job of the command (from 0) once its progress
    // dialog shows; `cancelled` says whether it did.
    std::unique_ptr<QTimer> CancelWhenShown(int job, TCancelBy by, bool& cancelled) {
        const int before = static_cast<int>(Titles.size());
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(10);
        QTimer* watch = timer.get();
        QObject::connect(watch, &QTimer::timeout, watch, [=, this, &cancelled] {
            if (Titles.size() != before + job + 1 || !WindowJobs().Busy())
                return;
            QDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("JobProgressDialog") && w->isVisible())
                    dialog = qobject_cast<QDialog*>(w);
            if (!dialog)
                return;
            watch->stop();
            cancelled = true;
            if (by == TCancelBy::Button)
                dialog->findChild<QPushButton*>(QStringLiteral("btnJobCancel"))->click();
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        watch->start();
        return timer;
    }

    TNamedSave Save;
    QTemporaryDir Dir;
    QString ImportFile;
    int PreviewAnswer = QDialog::Accepted;
    QStringList Titles;
    std::unique_ptr<THistoryPage> Page;
};

// The text pdftotext reads from a PDF, a page per form feed.
QStringList PdfPages(const QString& file) {
    QProcess process;
    process.start(QStringLiteral(TELVO_PDFTOTEXT),
                  {QStringLiteral("-layout"), file, QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(600000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\f');
}

const QString Message = QStringLiteral("Message");

} // namespace

// Each command's work runs as jobs of its title while the window's event
// loop turns (a timer of the window's thread fires while the job runs,
// which it could not if the work ran there), and does what it did before.
TEST_F(HistoryFileJobs, EachCommandWorksBesideTheWindow) {
    Fill(300);
    ImportFile = File("lab.csv");
    QFile csv(ImportFile);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("date,cholesterol,cholesterol_unit\r\n2024-01-02,5.5,mmol/L\r\n");
    csv.close();
    int turnedInJob = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { turnedInJob += WindowJobs().Busy(); });
    tick.start();
    const struct {
        const char* Name;
        QPushButton* (THistoryFileCommands::*Button)() const;
        QStringList Jobs;
        QString Box;
    } cases[] = {
        {"csv.csv",
         &THistoryFileCommands::ExportCsvButton,
         {JobTitle::ExportCsv(), JobTitle::ExportCsv()},
         QStringLiteral("^Export to CSV finished")},
        {"fhir.json",
         &THistoryFileCommands::ExportFhirButton,
         {JobTitle::ExportFhir(), JobTitle::ExportFhir()},
         QStringLiteral("^Export to FHIR finished")},
        {"report.pdf",
         &THistoryFileCommands::PdfReportButton,
         {JobTitle::PdfReport(), JobTitle::PdfReport()},
         QStringLiteral("^The report was saved")},
        {"print", &THistoryFileCommands::PrintButton, {JobTitle::Print(), JobTitle::Print()}, {}},
        {"import",
         &THistoryFileCommands::ImportCsvButton,
         {JobTitle::ReadImport(), JobTitle::Import()},
         QStringLiteral("^1 result was added to the history")},
        {"undo",
         &THistoryFileCommands::UndoImportButton,
         {JobTitle::UndoImport()},
         QStringLiteral("^1 result was removed from the history")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Titles.clear();
        turnedInJob = 0;
        Save.Answer = File(c.Name);
        if (QByteArrayView(c.Name) == "undo")
            Dialogs.ExpectMatching(QStringLiteral("Warning"), QStringLiteral("^Remove the 1 "),
                                   IDYES);
        if (!c.Box.isEmpty())
            Dialogs.ExpectMatching(Message, c.Box);
        int previewPages = -1;
        const auto watch = WhenPreviewShows([&](QPrintPreviewDialog& preview) {
            previewPages = preview.findChild<QPrintPreviewWidget*>()->pageCount();
            preview.reject();
        });
        (Page->Files()->*c.Button)()->click();
        EXPECT_EQ(Titles, c.Jobs);
        EXPECT_GT(turnedInJob, 0);
        EXPECT_EQ(Dialogs.Pending(), 0);
        // The figures the import's jobs read beside the window are the
        // page's at once: the summary counts the result added, then not.
        if (QByteArrayView(c.Name) == "import") {
            EXPECT_TRUE(Page->SummaryLabel()->text().startsWith(QStringLiteral("301 results")))
                << Page->SummaryLabel()->text().toStdString();
        }
        if (QByteArrayView(c.Name) == "undo") {
            EXPECT_TRUE(Page->SummaryLabel()->text().startsWith(QStringLiteral("300 results")))
                << Page->SummaryLabel()->text().toStdString();
        }
        if (QByteArrayView(c.Name) == "print") {
            EXPECT_GT(previewPages, 1);
        } else if (QByteArrayView(c.Name).contains('.')) {
            EXPECT_TRUE(QFile::exists(File(c.Name)));
        }
        // The chart, recorded on the window's thread and played back on the
        // worker, fills its box as text and lines: its date axis and its
        // legend are on the summary page, not scaled off it.
        if (QByteArrayView(c.Name) == "report.pdf") {
            const QString summary = PdfPages(File(c.Name)).value(0);
            EXPECT_TRUE(summary.contains(QStringLiteral("2019-12-30"))) << summary.toStdString();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\s*Cholesterol\\s*$"),
                                           QRegularExpression::MultilineOption)
                            .match(summary)
                            .hasMatch());
        }
        // Under a real display (TELVO_SHOT_DIR set) the files are kept, to
        // be looked at (the report's chart played back from its recording).
        if (const QString shots = qEnvironmentVariable("TELVO_SHOT_DIR"); !shots.isEmpty())
            QFile::copy(File(c.Name), shots + u'/' + QString::fromUtf8(c.Name));
    }
    EXPECT_EQ(Page->PeriodCount(), 300);
}

// Cancel at each step of a long command: the progress dialog shows, its
// Cancel (or Escape) ends the command with no box, no question after it,
// and the file at the target as it was, with nothing beside it.
TEST_F(HistoryFileJobs, CancelAtEachStepLeavesTheFileAsItWas) {
    Fill(100000);
    const QString target = File("target");
    const struct {
        const char* Step;
        QPushButton* (THistoryFileCommands::*Button)() const;
        const char* Extension;
        int Job;
        TCancelBy By;
        bool Replace; // the file is chosen before the step
    } cases[] = {
        {"csv written", &THistoryFileCommands::ExportCsvButton, ".csv", 1, TCancelBy::Button, true},
        {"csv written, Escape", &THistoryFileCommands::ExportCsvButton, ".csv", 1,
         TCancelBy::Escape, true},
        {"fhir written", &THistoryFileCommands::ExportFhirButton, ".json", 1, TCancelBy::Button,
         true},
        {"pdf planned", &THistoryFileCommands::PdfReportButton, ".pdf", 0, TCancelBy::Escape,
         false},
        {"pdf written", &THistoryFileCommands::PdfReportButton, ".pdf", 1, TCancelBy::Button, true},
        {"print planned", &THistoryFileCommands::PrintButton, ".pdf", 0, TCancelBy::Button, false},
        {"preview painted", &THistoryFileCommands::PrintButton, ".pdf", 1, TCancelBy::Escape,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Step);
        const QString file = target + QString::fromUtf8(c.Extension);
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("keep me");
        old.close();
        Save.Answer = file;
        if (c.Replace)
            Dialogs.ExpectText(QStringLiteral("Warning"),
                               file + QStringLiteral(" already exists. Do you want to replace it?"),
                               IDYES);
        bool cancelled = false;
        bool previewed = false;
        const auto cancel = CancelWhenShown(c.Job, c.By, cancelled);
        const auto watch = WhenPreviewShows([&](QPrintPreviewDialog& preview) {
            previewed = true;
            preview.reject();
        });
        const qsizetype shown = Dialogs.Shown().size();
        (Page->Files()->*c.Button)()->click();
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(previewed);
        EXPECT_FALSE(WindowJobs().Busy());
        EXPECT_EQ(Bytes(file), QByteArray("keep me"));
        EXPECT_EQ(Entries(), QStringList{QFileInfo(file).fileName()});
        // Only the questions asked before the step: the replace question
        // for a file, which printing never asks.
        for (qsizetype i = shown; i < Dialogs.Shown().size(); ++i)
            EXPECT_NE(Dialogs.Shown()[i].Caption, Message) << Dialogs.Shown()[i].Text.toStdString();
        EXPECT_EQ(Dialogs.Pending(), 0);
        QFile::remove(file);
    }
}

// A long export keeps the window's event loop turning: a timer of 20 ms
// is never held up for long (the strict figure is the bench's).
TEST_F(HistoryFileJobs, ALongExportKeepsTheWindowTurning) {
    Fill(100000);
    Save.Answer = File("all.csv");
    Dialogs.ExpectMatching(Message, QStringLiteral("^Export to CSV finished"));
    QElapsedTimer since;
    qint64 longest = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!WindowJobs().Busy()) {
            since.invalidate();
            return;
        }
        if (since.isValid())
            longest = std::max(longest, since.elapsed());
        since.start();
        ++ticks;
    });
    tick.start();
    Page->Files()->ExportCsvButton()->click();
    EXPECT_GT(ticks, 5);
    EXPECT_LT(longest, 1000);
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_EQ(Bytes(File("all.csv")).count('\n'), 100001);
}

// The history changes while the user chooses the file: the report the job
// writes would lack results it planned. One box says so; nothing is saved
// or said to be.
TEST_F(HistoryFileJobs, AFailureHalfWayIsOneBoxAndNoFile) {
    Fill(500);
    Save.Answer = File("report.pdf");
    Save.Before = [this] {
        Dm->adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His WHERE rowid <= 7"));
    };
    Dialogs.ExpectMatching(Message, QStringLiteral("^The file could not be written: "));
    Page->Files()->PdfReportButton()->click();
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_EQ(Dialogs.Shown().size(), 1);
    EXPECT_TRUE(Entries().isEmpty());
}

// Cancel while the import reads the file, while it stores it, and while
// an undo takes it back: the database file stays byte for byte as it was.
TEST_F(HistoryFileJobs, CancelledImportsAndUndoLeaveTheDatabaseAsItWas) {
    Fill(10);
    ImportFile = File("lab.csv");
    QFile csv(ImportFile);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("date,time,cholesterol,cholesterol_unit\r\n");
    for (int i = 0; i < 100000; ++i)
        csv.write(QStringLiteral("%1,%2:%3,%4,mmol/L\r\n")
                      .arg(QDate(2010, 1, 1).addDays(i / 100).toString(Qt::ISODate))
                      .arg(i % 100 / 4 % 24, 2, 10, QChar(u'0'))
                      .arg(i % 60, 2, 10, QChar(u'0'))
                      .arg(3.0 + i % 40 / 10.0)
                      .toUtf8());
    csv.close();
    const struct {
        const char* Step;
        QPushButton* (THistoryFileCommands::*Button)() const;
        int Job;
        TCancelBy By;
    } cases[] = {
        {"import read", &THistoryFileCommands::ImportCsvButton, 0, TCancelBy::Button},
        {"import stored", &THistoryFileCommands::ImportCsvButton, 1, TCancelBy::Escape},
        {"undo", &THistoryFileCommands::UndoImportButton, 0, TCancelBy::Button},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Step);
        if (QByteArrayView(c.Step) == "undo") {
            // An import to take back first, made whole.
            Dialogs.ExpectMatching(Message, QStringLiteral("results were added to the history"));
            Page->Files()->ImportCsvButton()->click();
            ASSERT_EQ(Dialogs.Pending(), 0);
            ASSERT_GT(Page->PeriodCount(), 50000);
            Dialogs.ExpectMatching(QStringLiteral("Warning"), QStringLiteral("^Remove the "),
                                   IDYES);
        }
        const QByteArray before = DatabaseBytes();
        const qint64 count = Page->PeriodCount();
        bool cancelled = false;
        const auto cancel = CancelWhenShown(c.Job, c.By, cancelled);
        const qsizetype shown = Dialogs.Shown().size();
        (Page->Files()->*c.Button)()->click();
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(Dialogs.Pending(), 0);
        for (qsizetype i = shown; i < Dialogs.Shown().size(); ++i)
            EXPECT_NE(Dialogs.Shown()[i].Caption, Message) << Dialogs.Shown()[i].Text.toStdString();
        EXPECT_EQ(DatabaseBytes(), before);
        EXPECT_EQ(Page->PeriodCount(), count);
    }
    EXPECT_TRUE(Page->Files()->UndoImportButton()->isEnabled());
}

// The PDF of 100,000 results made through the page's command holds every
// one of them: its table's rows, as pdftotext reads them, are the period's
// count.
TEST_F(HistoryFileJobs, ThePdfOfAHundredThousandResultsHoldsEachOne) {
    Fill(100000);
    const qint64 count = Page->PeriodCount();
    ASSERT_EQ(count, 100000);
    Save.Answer = File("long.pdf");
    Dialogs.ExpectMatching(Message, QStringLiteral("^The report was saved"));
    Page->Files()->PdfReportButton()->click();
    ASSERT_EQ(Dialogs.Pending(), 0);
    const QStringList pages = PdfPages(File("long.pdf"));
    const QRegularExpression rowStart(QStringLiteral("^\\s*\\d{4}-\\d\\d-\\d\\d\\s"),
                                      QRegularExpression::MultilineOption);
    qint64 rows = 0;
    for (qsizetype p = 1; p < pages.size(); ++p)
        for (auto match = rowStart.globalMatch(pages[p]); match.hasNext(); match.next())
            ++rows;
    EXPECT_EQ(rows, count);
}
