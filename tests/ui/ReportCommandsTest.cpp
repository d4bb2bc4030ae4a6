/*
 * Runs the PDF, print, CSV and FHIR commands of TReportCommands against scripted dialogs and real
 * files in a temporary folder. A test first queues what the save dialog and the message boxes will
 * be asked and answer, then runs the command, then checks the proposed names, the boxes left over
 * and the bytes on disk. The order matters: the commands block on their dialogs, so a reply must
 * be in place before the call. The clock is a fixed function, which makes the dates in the
 * proposed file names predictable. Print previews are answered by a timer from WhenPreviewShows
 * that runs inside the dialog's own event loop.
 */
#include "ReportCommands.h"
#include "DataModule.h"
#include "PreviewAnswer.h"
#include "ReadOnlyFolder.h"
#include "SaveDialog.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>

namespace {

// Answers each showing of the save dialog from a script and records what
// it proposed; a showing nobody scripted cancels and fails the test.
class TScriptedSave final : public TSaveDialog {
public:
    // The proposal is recorded before the script is consulted, so a showing that was not expected
    // still appears in Proposed, Filters and Titles.
    bool Execute() override {
        Proposed << FileName;
        Filters << Filter;
        Titles << Title;
        if (Answers.isEmpty()) {
            ADD_FAILURE() << "an unexpected save dialog";
            return false;
        }
        // An entry has two forms: a string is the name the user typed, std::nullopt is Cancel. On
        // Cancel, FileName keeps what the command proposed.
        const std::optional<QString> answer = Answers.takeFirst();
        if (answer)
            FileName = *answer;
        return answer.has_value();
    }
    QList<std::optional<QString>> Answers;
    QStringList Proposed;
    QStringList Filters;
    QStringList Titles;
};

// The added 0.4 is a part of a day, about 09:36. The expected file names hold the date alone, so
// the time must not leak into them.
TDateTime Today() {
    TDateTime date = 0;
    TryEncodeDate(2026, 12, 16, date);
    return date + 0.4;
}

// Builds a record that depends on n alone. The remainders keep the month in 1 to 12 and the day in
// 1 to 28, so the date exists in each month, and the value in 4.0 to 4.9. For n = 12 that is 13
// January 2026 with 4.2 mmol/L.
THistoryRecord Result(int n) {
    THistoryRecord r;
    r.Id = n;
    TryEncodeDate(2026, 1 + n % 12, 1 + n % 28, r.TestDateTime);
    r.Downloaded = Today();
    r.TimeText = QStringLiteral("08:15");
    r.MeterType = QStringLiteral("TELVO-C1");
    r.SerialNumber = QStringLiteral("TV1");
    r.Cholesterol = 4.0 + n % 10 / 10.0;
    r.CholesterolUnit = UnitMmolPerL;
    return r;
}

// Ids run from 1 to count, and a count of 0 gives an empty list. The dates do not rise with the
// ids: record 11 falls on 12 December, record 12 on 13 January.
std::vector<THistoryRecord> Results(int count) {
    std::vector<THistoryRecord> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back(Result(i));
    return rows;
}

// The statistics carry only the count, and it equals the number of records.
// AReportLackingResultsIsNeverSaved builds its own input because it needs the two to differ.
TReportInput Input(int count) {
    THistoryStatistics statistics;
    statistics.Count = count;
    return TReportCommands::Input(Results(count), TPatient(), statistics, TUnitChoice::MmolPerL, {},
                                  nullptr);
}

// Save is declared before Commands, which is given its address, so the dialog is built first and
// destroyed last. Keep that order when adding members.
class ReportCommandsTest : public testing::Test {
protected:
    TScriptedDialogService Boxes;
    TScriptedSave Save;
    TReportCommands Commands{nullptr, &Save, Today};
    QTemporaryDir Dir;

    // Execute fails a test that shows too many dialogs; this check fails one that shows too few.
    void TearDown() override {
        EXPECT_TRUE(Save.Answers.isEmpty()) << "a scripted save dialog never came";
    }
    // Only forms the name inside the temporary folder; nothing is created there.
    QString Path(const char* name) const { return Dir.filePath(QString::fromUtf8(name)); }
};

// First argument of ExpectText for plain notices. The yes or no questions in these tests come
// under "Warning" instead.
const QString Message = QStringLiteral("Message");

} // namespace

TEST_F(ReportCommandsTest, NothingToReportIsRefusedBeforeAnyDialog) {
    const struct {
        const char* Command;
        std::function<void(TReportCommands&)> Run;
        QString Box;
    } cases[] = {
        {"pdf", [](TReportCommands& c) { c.PdfReport(Input(0)); },
         QStringLiteral("There are no results in this period to report.")},
        {"print", [](TReportCommands& c) { c.Print(Input(0)); },
         QStringLiteral("There are no results in this period to report.")},
        {"csv", [](TReportCommands& c) { c.ExportCsv(std::vector<THistoryRecord>()); },
         QStringLiteral("There are no results in this period to export.")},
    };
    for (const auto& c : cases) {
        Boxes.ExpectText(Message, c.Box);
        c.Run(Commands);
        // Checked inside the loop, so that a box that never came is blamed on the command that
        // should have shown it.
        EXPECT_EQ(Boxes.Pending(), 0) << c.Command;
    }
    EXPECT_TRUE(Save.Proposed.isEmpty());
}

TEST_F(ReportCommandsTest, PdfGetsItsExtensionAndIsSaved) {
    Save.Answers << Path("for the doctor");
    // The name was typed without an extension, and the box must give the path really written, with
    // ".pdf" added.
    Boxes.ExpectText(Message,
                     QStringLiteral("The report was saved.\r\n") + Path("for the doctor.pdf"));
    Commands.PdfReport(Input(12));
    EXPECT_EQ(Save.Proposed, QStringList{QStringLiteral("TELVO Report 2026-12-16.pdf")});
    EXPECT_EQ(Save.Filters, QStringList{QStringLiteral("PDF File (*.pdf)")});
    EXPECT_EQ(Save.Titles, QStringList{QStringLiteral("Save Report as PDF")});
    QFile pdf(Path("for the doctor.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A PDF file starts with this signature, so an empty file or one of another format fails here.
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-"));
}

TEST_F(ReportCommandsTest, DecliningToReplaceAsksForAnotherName) {
    const QString old = Path("old.csv");
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // Two showings are scripted: the first picks the existing file, the second comes after the
    // replacement is declined and picks a new name.
    Save.Answers << old << Path("new");
    Boxes.ExpectText(QStringLiteral("Warning"),
                     old + QStringLiteral(" already exists. Do you want to replace it?"), IDNO);
    Boxes.ExpectText(Message, QStringLiteral("Export to CSV finished!\r\n") + Path("new.csv"));
    Commands.ExportCsv(Results(3));
    EXPECT_EQ(Save.Proposed.first(), QStringLiteral("TELVO Results 2026-12-16.csv"));
    // The second showing starts from the name just declined, not from the dated default, so the
    // user can edit it.
    EXPECT_EQ(Save.Proposed.last(), old);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    QFile written(Path("new.csv"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("date,time,cholesterol,"));
}

TEST_F(ReportCommandsTest, AFileInUseIsToldAndLeftAlone) {
    const QString held = Path("held.pdf");
    QFile file(held);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("open elsewhere");
    // The bytes must leave QFile's buffer before the command runs, otherwise the final comparison
    // would not show whether the file on disk was touched.
    file.flush();
    // A flock lock belongs to the open file description, so a second open conflicts with it even
    // within this process. LOCK_NB makes the setup fail at once instead of hanging when the lock
    // cannot be had.
    ASSERT_EQ(::flock(file.handle(), LOCK_EX | LOCK_NB), 0);
    Save.Answers << held;
    // This is the only box scripted: the user is not asked about replacing a file that could not
    // be replaced anyway.
    Boxes.ExpectText(Message, QStringLiteral("The selected file is in use!"));
    Commands.PdfReport(Input(5));
    // Writing left the position at the end of the file; without the seek readAll would return
    // nothing.
    file.seek(0);
    EXPECT_EQ(file.readAll(), QByteArray("open elsewhere"));
}

// What stands in the way is told as it is, before any question, and
// nothing is written: a folder that takes no file (an existing file in it
// is not "in use"), and a name whose file name is a folder's.
TEST_F(ReportCommandsTest, ASaveThatCannotBeMadeSaysWhatIsWrong) {
    const QString folder = Path("read-only");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = folder + QStringLiteral("/old.csv");
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // A folder that bears the name a CSV export would get. The third case types "report", which
    // becomes "report.csv" and meets it.
    ASSERT_TRUE(QDir().mkpath(Path("report.csv")));
    {
        // The guard lives for this block only, so its destructor has run before the folder is
        // examined below and before the temporary folder is removed.
        TReadOnlyFolder readOnly(folder);
        if (!readOnly.Failure().isEmpty())
            GTEST_SKIP() << "cannot make a folder read-only here: "
                         << readOnly.Failure().toStdString();
        // The first two cases share one message although old.csv exists and old.pdf does not: the
        // state of the folder decides, not that of the file.
        const struct {
            QString Typed;
            QString Box;
            std::function<void(TReportCommands&)> Run;
        } cases[] = {
            {old, QStringLiteral("The folder %1 cannot be written.").arg(folder),
             [](TReportCommands& c) { c.ExportCsv(Results(3)); }},
            {folder + QStringLiteral("/old.pdf"),
             QStringLiteral("The folder %1 cannot be written.").arg(folder),
             [](TReportCommands& c) { c.PdfReport(Input(3)); }},
            {Path("report"), Path("report.csv") + QStringLiteral(" is a folder."),
             [](TReportCommands& c) { c.ExportCsv(Results(3)); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Typed.toStdString());
            Save.Answers << c.Typed;
            Boxes.ExpectText(Message, c.Box);
            c.Run(Commands);
            EXPECT_EQ(Boxes.Pending(), 0);
        }
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    // The listing shows more than an unchanged old.csv: no old.pdf and no half-written helper file
    // stayed behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("old.csv")});
    EXPECT_TRUE(QDir(Path("report.csv")).isEmpty());
}

TEST_F(ReportCommandsTest, AFailedSaveSaysWhy) {
    Save.Answers << Path("missing/folder/report.csv");
    // The reason after the colon is matched loosely, as any text that is not empty.
    Boxes.ExpectMatching(Message, QStringLiteral("^The file could not be written: .+"));
    Commands.ExportCsv(Results(3));
    // A failed save must not create the missing folders on the way.
    EXPECT_FALSE(QDir(Path("missing")).exists());
}

TEST_F(ReportCommandsTest, CancelEndsSilently) {
    // One Cancel for each of the two commands below.
    Save.Answers << std::nullopt << std::nullopt;
    Commands.PdfReport(Input(3));
    Commands.ExportCsv(Results(3));
    EXPECT_TRUE(Boxes.Shown().isEmpty());
    EXPECT_TRUE(QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ReportCommandsTest, PrintPreviewShowsTheReportsPages) {
    // Stays -1 if the preview never shows or has no preview widget, so the check of the page count
    // fails in both cases.
    int pages = -1;
    QString title;
    // The returned pointer owns the timer and must be kept in a variable: dropped at once, it
    // would take the timer with it and the preview would wait for an answer that never comes.
    const auto watch = WhenPreviewShows([&](QPrintPreviewDialog& preview) {
        title = preview.windowTitle();
        if (auto* widget = preview.findChild<QPrintPreviewWidget*>())
            pages = widget->pageCount();
        // Closing the dialog is what lets the Print call below return.
        preview.reject();
    });
    // 60 results: the summary page and two pages of results.
    Commands.Print(Input(60));
    EXPECT_EQ(title, QStringLiteral("Print Preview"));
    EXPECT_EQ(pages, 3);
}

// A report longer than the commands take without asking says how many
// pages it will have; declined, nothing more happens.
TEST_F(ReportCommandsTest, ALongReportSaysHowManyPagesAndAsks) {
    // The limit lies just under the length used here: 60 results make 3 pages, and 3 is above 2.
    Commands.AskAbove(2);
    const QString question =
        QStringLiteral("The report will have 3 pages. Do you want to make it?");
    const struct {
        const char* Command;
        int Answer;
        std::function<void(TReportCommands&)> Run;
    } cases[] = {
        {"pdf declined", IDNO, [](TReportCommands& c) { c.PdfReport(Input(60)); }},
        {"print declined", IDNO, [](TReportCommands& c) { c.Print(Input(60)); }},
        {"pdf agreed", IDYES, [](TReportCommands& c) { c.PdfReport(Input(60)); }},
        {"print agreed", IDYES, [](TReportCommands& c) { c.Print(Input(60)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        const bool pdf = QByteArrayView(c.Command).startsWith("pdf");
        // The agreed PDF case leaves long.pdf behind. Without the removal, the agreed print case
        // after it would find that file and fail the last check of the loop.
        QFile::remove(Path("long.pdf"));
        Boxes.ExpectText(QStringLiteral("Warning"), question, c.Answer);
        // Only an agreed PDF gets as far as the save dialog. In the other cases a showing would
        // find no scripted answer and fail the test.
        if (c.Answer == IDYES && pdf) {
            Save.Answers << Path("long");
            Boxes.ExpectText(Message,
                             QStringLiteral("The report was saved.\r\n") + Path("long.pdf"));
        }
        // Declared before the timer whose answer refers to it, so it outlives the timer. Both are
        // new in each round, which keeps the count to one case.
        int previews = 0;
        const auto watch = WhenPreviewShows([&](QPrintPreviewDialog& preview) {
            ++previews;
            preview.reject();
        });
        c.Run(Commands);
        QApplication::processEvents();
        EXPECT_EQ(Boxes.Pending(), 0);
        // Just one of the four cases opens a preview, the agreed print; a declined question must
        // open none.
        EXPECT_EQ(previews, c.Answer == IDYES && !pdf ? 1 : 0);
        EXPECT_EQ(QFile::exists(Path("long.pdf")), c.Answer == IDYES && pdf);
    }
}

// Results read as the report needs them, whose number is not the count
// beside them: the PDF is not saved and the box says so; nothing is
// offered for printing.
TEST_F(ReportCommandsTest, AReportLackingResultsIsNeverSaved) {
    // Nine records against a stated count of 10. Both inputs below read this one list by
    // reference, so it has to live until the end of the test.
    const std::vector<THistoryRecord> records = Results(9);
    const auto input = [&records] {
        THistoryStatistics statistics;
        statistics.Count = 10;
        return TReportCommands::Input(
            [&records](const THistoryVisitor& visit) {
                // Passes on a visitor's wish to stop: false means the reading was broken off, true
                // that the records ran out. Here the source ends normally, one record short.
                for (const THistoryRecord& r : records)
                    if (!visit(r))
                        return false;
                return true;
            },
            10, TPatient(), statistics, TUnitChoice::MmolPerL, {}, nullptr);
    };
    // The save dialog still comes first, because the shortfall only shows once the results have
    // been read.
    Save.Answers << Path("short");
    Boxes.ExpectText(Message,
                     QStringLiteral("The file could not be written: The report held 9 of the 10 "
                                    "results of the period."));
    Commands.PdfReport(input());
    EXPECT_EQ(Boxes.Pending(), 0);
    // No partial PDF may remain under the chosen name or any other.
    EXPECT_TRUE(QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    bool previewed = false;
    // The watch is here to prove an absence, and it also closes a preview that opens wrongly, so
    // the test fails instead of hanging.
    const auto watch = WhenPreviewShows([&](QPrintPreviewDialog& preview) {
        previewed = true;
        preview.reject();
    });
    Boxes.ExpectText(Message, QStringLiteral("The report could not be printed."));
    Commands.Print(input());
    QApplication::processEvents();
    EXPECT_EQ(Boxes.Pending(), 0);
    EXPECT_FALSE(previewed);
}

// The FHIR export reads the history itself: an empty period is refused
// before the dialog, a period with results gives the file.
TEST_F(ReportCommandsTest, FhirExportOfThePersonsResults) {
    // Declared before the data module, so that it is there when the module is built and outlives
    // it.
    TStoreFolder folder;
    TDM dm;
    TFhirRequest request;
    Boxes.ExpectText(Message, QStringLiteral("There are no results in this period to export."));
    Commands.ExportFhir(dm.adoConn, request);
    EXPECT_TRUE(Save.Proposed.isEmpty());

    // The same request is refused before this row exists and exported after it, so the row alone
    // makes the difference.
    dm.adoConn.Execute(QStringLiteral(
        "INSERT INTO Result_Log_His (rowid, fID, fPatientID, fDate, fMeterType, fSN, "
        "fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, fTime_String) VALUES (1, 1, "
        "-1000, '2026-03-01 08:15:00.000', 'TELVO-C1', 'TV1', 'Cholesterol: 5.2 mmol/L', 5.2, "
        "'mmol/L', '', '', '08:15')"));
    Save.Answers << Path("for the clinic");
    Boxes.ExpectText(Message,
                     QStringLiteral("Export to FHIR finished!\r\n") + Path("for the clinic.json"));
    Commands.ExportFhir(dm.adoConn, request);
    EXPECT_EQ(Save.Proposed, QStringList{QStringLiteral("TELVO FHIR 2026-12-16.json")});
    EXPECT_EQ(Save.Filters, QStringList{QStringLiteral("FHIR File (*.json)")});
    QFile json(Path("for the clinic.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // Only the opening of the JSON is compared, which ties the test to resourceType being written
    // first and without spaces.
    EXPECT_TRUE(json.readAll().startsWith("{\"resourceType\":\"Bundle\""));
    EXPECT_EQ(TReportCommands::ExportFhirCaption(), QStringLiteral("E&xport FHIR..."));
}
