// The Export Excel command driven end to end: a real database behind the
// result list, the real template and workbook engine, scripted boxes and
// save dialog; written workbooks are read back by openpyxl and LibreOffice.

#include "ExcelExport.h"
#include "CaseName.h"
#include "Exception.h"
#include "ExportFixture.h"
#include "StartUp.h"
#include "WorkbookApplication.h"
#include "WorkbookProbe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/mount.h>

namespace {

// The proposed name carries the date and time 2024-03-05 14:30:07 and is compared as a whole, so
// these tests need a clock that gives exactly that moment. The second proposal in the answer-No
// test is two seconds later and written in another pattern.
const QString FirstName = QStringLiteral("TELVO_2024_03_05_14_30_07");
const QString FinishedText = QStringLiteral("Export to Excel finished!");
const QString InUseText = QStringLiteral("The selected file is in use!");
// Ends in a space because the engine's own message is appended directly to it.
const QString WriteErrorText = QStringLiteral("Write to Excel Error ");
// Plain text rather than a workbook, so reading the file back as a sheet succeeds only after a
// real replacement, and a byte comparison shows whether the file was touched.
const QByteArray OldContent = "a file the user made earlier";

QList<TResultRow> ThreeRows() {
    // The rows cover the forms the export must tell apart: times without seconds, with seconds and
    // with PM, a flag text in place of a number, a flag in front of one, and both units. They are
    // not in date order, and ThreeRowsReadBackByOpenpyxl expects them in the workbook in just this
    // order.
    return {
        {"2024-03-05", "14:05", "", 5.2, "mmol/L", "", 4.8, "mmol/L", "A1"},
        {"2024-12-31", "09:30:15", "HI", 0, "", "<", 2.59, "mmol/L", "A2"},
        {"2023-01-01", "2:05 PM", "", 200, "mg/dL", "", 0, "", "A3"},
    };
}

TMessageBox OverwriteQuestion(const QString& path) {
    // The path must be the one that will be written, extension included: typing "Old" has to raise
    // the question about "Old.xlsx".
    return TMessageBox{QStringLiteral("Warning"),
                       path +
                           QStringLiteral(" already exists, do you want to overwrite this file?"),
                       TMsgIcon::Question, TMsgButtons::YesNoCancel};
}

// What the workbook engine says when it fails at `step`, so a test can
// expect the box that carries it.
QString EngineMessage(const std::function<void(TWorkbookApplication&)>& step) {
    // A separate engine repeats the failing step, so the expected text follows the engine's
    // wording and the system's instead of being fixed here.
    TWorkbookApplication excel;
    try {
        step(excel);
    } catch (const std::exception& e) {
        return ExceptionMessage(e);
    }
    // This failure is not fatal: the caller goes on with an empty text, so a caller that builds on
    // the text has to check it.
    ADD_FAILURE() << "the engine did not fail";
    return {};
}

// Holds an exclusive lock on a file, as an office program holding it open
// does.
class TFileHold {
public:
    explicit TFileHold(const QString& path) : File(path) {
        // ReadWrite would create a missing file, so a test puts its file in place before taking
        // the hold.
        EXPECT_TRUE(File.open(QIODevice::ReadWrite));
        // The lock belongs to this opening of the file, so it conflicts with another opening even
        // within the same process. LOCK_NB makes a lock that is already taken fail the test
        // instead of hanging it. Destroying File closes it and releases the lock.
        EXPECT_EQ(::flock(File.handle(), LOCK_EX | LOCK_NB), 0);
    }

private:
    QFile File;
};

// A cell that is absent, or has no value, comes back as null, because the non-const lookup on the
// temporary object creates a null entry. Such a cell gives 0 from toInt and an empty text from
// toString, so a test that must tell the difference checks isNull or contains.
QJsonValue Value(const QJsonObject& sheet, const char* cell) {
    return sheet[QLatin1String(cell)].toObject()[QStringLiteral("value")];
}

// ------------------------------------------------------------ the guards

struct TGuardCase {
    const char* Name;
    bool Downloading;
    bool WithRows;
    const char* Box;
};

// GoogleTest finds this by the type of its argument and prints the case's name in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const TGuardCase& c, std::ostream* os) {
    *os << c.Name;
}

// ExportFixture is already a test fixture, so only the parameter interface is added to it.
class ExportGuards : public ExportFixture, public testing::WithParamInterface<TGuardCase> {};

TEST_P(ExportGuards, RefuseWithTheirBoxAndNoDialog) {
    const TGuardCase& c = GetParam();
    if (c.WithRows)
        StoreRows(ThreeRows());
    // The expected box is queued before the command runs, since the command shows it while
    // running.
    Boxes.Expect(InfoBox(QString::fromLatin1(c.Box)));
    Command(c.Downloading);
    EXPECT_TRUE(Dialog.Proposed.isEmpty());
    // A folder that does not exist counts as empty too, so this holds whether or not the export
    // folder was made.
    EXPECT_TRUE(QDir(ExportPath({})).isEmpty());
}

// The middle case meets both conditions at once, downloading and no rows, and expects the
// downloading text: that check has to come before the one for an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportGuards,
    testing::Values(TGuardCase{"downloading", true, true,
                               "You can't export the data while downloading process!"},
                    TGuardCase{"downloading_and_empty", true, false,
                               "You can't export the data while downloading process!"},
                    TGuardCase{"empty_list", false, false, "No Records!"}),
    TCaseName());

// ------------------------------------------------------- the save dialog

TEST_F(ExportFixture, CancellingTheDialogEndsSilently) {
    StoreRows(ThreeRows());
    Dialog.Cancel();
    Command(false);
    // Lists of one entry show that the dialog opened exactly once; cancelling must not lead to a
    // second proposal.
    EXPECT_EQ(Dialog.Proposed, QStringList{FirstName});
    EXPECT_EQ(Dialog.Filters, QStringList{QStringLiteral("Excel File (*.xlsx)")});
    EXPECT_EQ(Dialog.Titles, QStringList{QStringLiteral("Export to Excel File")});
    EXPECT_TRUE(QDir(ExportPath({})).isEmpty());
    EXPECT_EQ(ScreenCursor(), TScreenCursor::Default);
}

TEST(WorkbookExtension, IsAddedOnlyWhenTheNameHasNone) {
    // Only the last part of the path counts: the dot in the folder "v1.2" is no extension, so
    // "Results" below it still gets ".xlsx". An extension that is there stays as typed, in
    // capitals or of another kind such as ".march".
    const struct {
        const char* Typed;
        const char* Written;
    } cases[] = {
        {"/home/u/Results", "/home/u/Results.xlsx"},
        {"/home/u/v1.2/Results", "/home/u/v1.2/Results.xlsx"},
        {"/home/u/Results.xlsx", "/home/u/Results.xlsx"},
        {"/home/u/Results.XLSX", "/home/u/Results.XLSX"},
        {"/home/u/Results.march", "/home/u/Results.march"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExcelExport::WithWorkbookExtension(QString::fromLatin1(c.Typed)),
                  QString::fromLatin1(c.Written))
            << c.Typed;
}

TEST_F(ExportFixture, ANameWithoutExtensionIsWrittenWithXlsx) {
    StoreRows(ThreeRows());
    Dialog.Choose(ExportPath(QStringLiteral("Results")));
    Boxes.Expect(InfoBox(FinishedText));
    Command(false);
    EXPECT_EQ(QDir(ExportPath({})).entryList(QDir::Files), QStringList{"Results.xlsx"});
    // Titles fill row 1, so record n stands in row n + 1 with n in column A. A4 holding 3 shows
    // that the last of the three records arrived.
    EXPECT_EQ(Value(Sheet(ExportPath(QStringLiteral("Results.xlsx"))), "A4").toInt(), 3);
}

TEST_F(ExportFixture, AnsweringYesReplacesTheExistingFile) {
    StoreRows(ThreeRows());
    const QString path = ExportPath(QStringLiteral("Old.xlsx"));
    PutFile(path, OldContent);
    Dialog.Choose(path);
    Boxes.Expect(OverwriteQuestion(path), IDYES).Expect(InfoBox(FinishedText));
    Command(false);
    EXPECT_EQ(Value(Sheet(path), "A2").toInt(), 1);
    // Yes goes straight on to the save: the dialog has been asked for one name only.
    EXPECT_EQ(Dialog.Proposed, QStringList{FirstName});
}

TEST_F(ExportFixture, AnsweringNoProposesTheSecondNameAndKeepsTheFile) {
    StoreRows(ThreeRows());
    const QString path = ExportPath(QStringLiteral("Old.xlsx"));
    PutFile(path, OldContent);
    // The first choice is the file that exists; the second is used after the answer No and gets
    // its extension added like any other name.
    Dialog.Choose(path).Choose(ExportPath(QStringLiteral("New")));
    Boxes.Expect(OverwriteQuestion(path), IDNO).Expect(InfoBox(FinishedText));
    Command(false);
    // The second proposal is read from the clock when it is made.
    EXPECT_EQ(Dialog.Proposed,
              (QStringList{FirstName, QStringLiteral("TELVO2024-03-05 14_30_09")}));
    EXPECT_EQ(Dialog.Titles.size(), 2);
    EXPECT_EQ(FileBytes(path), OldContent);
    EXPECT_EQ(Value(Sheet(ExportPath(QStringLiteral("New.xlsx"))), "A3").toInt(), 2);
}

// The question is about the file that will be written: the typed name with
// the extension the engine's format brings.
TEST_F(ExportFixture, AnsweringCancelStopsAndKeepsTheFile) {
    StoreRows(ThreeRows());
    const QString path = ExportPath(QStringLiteral("Old.xlsx"));
    PutFile(path, OldContent);
    Dialog.Choose(ExportPath(QStringLiteral("Old")));
    // No finished box is queued after the question, because Cancel has to end the command there.
    Boxes.Expect(OverwriteQuestion(path), IDCANCEL);
    Command(false);
    EXPECT_EQ(FileBytes(path), OldContent);
    EXPECT_EQ(QDir(ExportPath({})).entryList(QDir::Files), QStringList{"Old.xlsx"});
}

TEST_F(ExportFixture, AFileInUseIsRefusedBeforeAnything) {
    StoreRows(ThreeRows());
    const QString path = ExportPath(QStringLiteral("Busy.xlsx"));
    PutFile(path, OldContent);
    // The hold lasts to the end of the test, so the file is in use during the whole command. The
    // lock is advisory, which is why FileBytes can still read the file below.
    TFileHold hold(path);
    Dialog.Choose(ExportPath(QStringLiteral("Busy")));
    // The file exists, yet no overwrite question is expected: the check for a file in use has to
    // come first.
    Boxes.Expect(InfoBox(InUseText));
    Command(false);
    EXPECT_EQ(FileBytes(path), OldContent);
    EXPECT_EQ(ScreenCursor(), TScreenCursor::Default);
}

TEST_F(ExportFixture, AFileTakenIntoUseBeforeTheSaveIsLeftAloneAndNotReportedFinished) {
    StoreRows(ThreeRows());
    const QString path = ExportPath(QStringLiteral("Late.xlsx"));
    PutFile(path, OldContent);
    // Declared outside the callback so that the lock, once taken, outlives the box and is still
    // held when the save is tried.
    std::unique_ptr<TFileHold> hold;
    // The hold is taken while the overwrite question is shown. By then the first check has found
    // the file free, so only a second check at the save can notice the lock.
    Watch.OnBox = [&](const TMessageBox& box) {
        // Limited to the question, because the in-use box that follows would otherwise start a
        // second hold while the first is alive, and its lock would be refused.
        if (box.Buttons == TMsgButtons::YesNoCancel)
            hold = std::make_unique<TFileHold>(path);
    };
    Dialog.Choose(path);
    Boxes.Expect(OverwriteQuestion(path), IDYES).Expect(InfoBox(InUseText));
    Command(false);
    EXPECT_EQ(FileBytes(path), OldContent);
    EXPECT_EQ(ScreenCursor(), TScreenCursor::Default);
}

// ------------------------------------------------------------- failures

TEST_F(ExportFixture, AMissingTemplateEndsInTheDefaultErrorBoxAfterTheCleanUp) {
    StoreRows(ThreeRows());
    const QString templatePath = App.Path(QStringLiteral("data/TELVOTemplate.xlsx"));
    ASSERT_TRUE(QFile::remove(templatePath));
    // Taken after the template is removed, so that the engine fails here for the same reason as in
    // the command.
    QString text = EngineMessage([&](TWorkbookApplication& e) { e.OpenWorkbook(templatePath); });
    // The default error box ends its text with a full stop, adding one only where the message has
    // none.
    if (!text.endsWith(u'.'))
        text += u'.';
    // An empty engine message would have become a lone "." by now, so more than one character
    // proves there was a real message.
    ASSERT_TRUE(text.size() > 1);
    Dialog.Choose(ExportPath(QStringLiteral("Results.xlsx")));
    Boxes.Expect(TMessageBox{ApplicationTitle(), text, TMsgIcon::Error, TMsgButtons::Ok});
    // The window runs every command this way.
    EXPECT_FALSE(RunProtected([&] { Command(false); }));
    // One box and one recorded cursor, already Default: the wait cursor has to be put back before
    // the error is shown.
    EXPECT_EQ(Watch.Cursors, QList<TScreenCursor>{TScreenCursor::Default});
    EXPECT_TRUE(QDir(ExportPath({})).isEmpty());
}

// Time texts that are no time, at the first row, one in the middle and the
// last: every row is exported whole, the time text as it was received.
TEST_F(ExportFixture, TimesThatAreNoTimeAreExportedAsReceivedAndNoRowIsLost) {
    const QStringList odd{QStringLiteral("99:99:99"), QStringLiteral("25:00"),
                          QStringLiteral("later")};
    QList<TResultRow> rows;
    // Seven rows are made by repeating the three samples, i % 3, with serial numbers R0 to R6 to
    // keep them apart.
    for (int i = 0; i < 7; ++i) {
        TResultRow row = ThreeRows()[i % 3];
        row.SerialNumber = QStringLiteral("R%1").arg(i);
        rows.append(row);
    }
    const QList<int> oddRows{0, 3, 6};
    for (int k = 0; k < oddRows.size(); ++k)
        rows[oddRows[k]].Time = odd[k];
    StoreRows(rows);
    const QString path = ExportPath(QStringLiteral("Results.xlsx"));
    Dialog.Choose(path);
    Boxes.Expect(InfoBox(FinishedText));
    Command(false);
    const QJsonObject sheet = Sheet(path);
    for (int i = 0; i < rows.size(); ++i) {
        const QByteArray row = QByteArray::number(i + 2);
        EXPECT_EQ(Value(sheet, "A" + row).toInt(), i + 1) << i;
        // A date cell is ten characters with a space on either side, 12 in all.
        EXPECT_EQ(Value(sheet, "C" + row).toString().size(), 12) << i;
        EXPECT_FALSE(Value(sheet, "E" + row).isNull()) << i;
    }
    // The odd times at rows 0, 3 and 6 belong in D2, D5 and D8, padded with spaces but otherwise
    // unchanged.
    for (int k = 0; k < oddRows.size(); ++k)
        EXPECT_EQ(Value(sheet, "D" + QByteArray::number(oddRows[k] + 2)).toString(),
                  u' ' + odd[k] + u' ');
    // Row 1 is an ordinary neighbour of an odd one and must still have its time formatted as
    // usual.
    EXPECT_EQ(Value(sheet, "D3").toString(), QStringLiteral(" 09:30:15 "));
}

// Stored dates that are no date (a damaged or hand-edited database), at the
// first row, one in the middle and the last: the export goes on, each such
// row with its date text as stored, every other row as always.
TEST_F(ExportFixture, DatesThatAreNoDateAreExportedAsStoredAndNoRowIsLost) {
    QList<TResultRow> rows;
    for (int i = 0; i < 7; ++i) {
        TResultRow row = ThreeRows()[i % 3];
        row.SerialNumber = QStringLiteral("R%1").arg(i);
        rows.append(row);
    }
    StoreRows(rows);
    // The number is the one in the serial number, not a position in the list. "2024-13-45" has the
    // shape of a date but a month that does not exist, so a check of the shape alone would let it
    // through.
    const QList<std::pair<int, QString>> odd{
        {0, QStringLiteral("abc")}, {4, QStringLiteral("2024-13-45")}, {6, QStringLiteral("")}};
    // The texts are written straight into the table after the rows are stored, which stands for a
    // database changed from outside the program.
    for (const auto& [n, text] : odd)
        Dm->adoConn.Execute(QStringLiteral("UPDATE Result_Log SET fDate = '%1' WHERE fSN = 'R%2'")
                                .arg(text)
                                .arg(n));
    // The list still holds the rows as read before the update, so it has to be read again for the
    // export to meet the odd dates.
    Rows().Requery();
    ASSERT_EQ(Rows().RecordCount(), rows.size());
    const QString path = ExportPath(QStringLiteral("Results.xlsx"));
    Dialog.Choose(path);
    Boxes.Expect(InfoBox(FinishedText));
    Command(false);
    const QJsonObject sheet = Sheet(path);
    QStringList dates;
    for (int i = 0; i < rows.size(); ++i) {
        const QByteArray row = QByteArray::number(i + 2);
        EXPECT_EQ(Value(sheet, "A" + row).toInt(), i + 1) << i;
        EXPECT_FALSE(Value(sheet, "E" + row).isNull()) << i;
        dates << Value(sheet, "C" + row).toString();
    }
    // The list's own order decides where the odd rows are; each is there once.
    for (const auto& [n, text] : odd)
        EXPECT_EQ(dates.count(u' ' + text + u' '), 1) << text.toStdString();
    // Rows 0, 4 and 6 lost their dates. Of the sample dates that leaves 2024-03-05 in row 3,
    // 2024-12-31 in row 1 and 2023-01-01 in rows 2 and 5, hence the counts 1, 1 and 2.
    EXPECT_EQ(dates.count(QStringLiteral(" 2024-03-05 ")), 1);
    EXPECT_EQ(dates.count(QStringLiteral(" 2024-12-31 ")), 1);
    EXPECT_EQ(dates.count(QStringLiteral(" 2023-01-01 ")), 2);
}

// A disk that fills up under the save, for a new file and over an old one:
// the write error box, no "finished", the old file byte for byte as it was
// and no temporary file left behind.
TEST_F(ExportFixture, AFullDiskLeavesTheOldFileAsItWasAndIsNotReportedFinished) {
    const QString folder = ExportPath({});
    QDir().mkpath(folder);
    // A tiny memory file system is mounted over the export folder, so only this folder runs full.
    // Mounting needs privileges, so the test is skipped where it is refused.
    if (::mount("telvo-export-disk", QFile::encodeName(folder).constData(), "tmpfs", 0,
                "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    // Unmounts however the test ends, a failed ASSERT included, and is set up only once the mount
    // has succeeded. MNT_DETACH lets the unmount go through even if a file in the folder is still
    // open.
    struct TUnmount {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(folder)};
    // A workbook small enough to sit in a write buffer, so that the disk
    // refuses it only when the buffer is written out at closing.
    StoreRows(ThreeRows());
    const QString old = ExportPath(QStringLiteral("Old.xlsx"));
    QByteArray oldBytes;
    for (int i = 0; i < 100; ++i)
        oldBytes += OldContent;
    // The old file, 2800 bytes, has to be written before the filler takes the remaining space.
    PutFile(old, oldBytes);
    {
        QFile filler(ExportPath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'x');
        // QFile buffers its writes, so write alone can report success on a full disk; the flush
        // after each page is what brings the refusal to light and ends the loop.
        while (filler.write(page) == page.size() && filler.flush()) {
        }
    }

    for (const QString& path : {ExportPath(QStringLiteral("New.xlsx")), old}) {
        SCOPED_TRACE(path.toStdString());
        // Decides whether the overwrite question comes first: New.xlsx goes directly to the save,
        // Old.xlsx is asked about.
        const bool exists = QFile::exists(path);
        Dialog.Choose(path);
        if (exists)
            Boxes.Expect(OverwriteQuestion(path), IDYES);
        // Matched by pattern because only the prefix and the system's text for a full disk matter;
        // what the engine puts between them is left open.
        Boxes.ExpectMatching(QStringLiteral("Message"),
                             QStringLiteral("^Write to Excel Error .*No space left on device"));
        Command(false);
        // Checked in each round, so a box that did not appear is reported for the path it belongs
        // to.
        EXPECT_EQ(Boxes.Pending(), 0);
    }
    EXPECT_FALSE(QFile::exists(ExportPath(QStringLiteral("New.xlsx"))));
    EXPECT_EQ(FileBytes(old), oldBytes);
    // Hidden files are listed as well, since a temporary file may have a name that starts with a
    // dot.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // The sort is case-sensitive, which puts "Old.xlsx" before "filler".
    EXPECT_EQ(left, (QStringList{QStringLiteral("Old.xlsx"), QStringLiteral("filler")}));
}

TEST_F(ExportFixture, AFailedSaveIsReportedAndNotFinished) {
    StoreRows(ThreeRows());
    // The folder "gone" is not created, so the template opens normally and only the save fails.
    const QString path = ExportPath(QStringLiteral("gone/Results.xlsx"));
    // The same path is used as in the command, so the messages agree even where the engine names
    // the file.
    const QString message = EngineMessage([&](TWorkbookApplication& e) {
        e.OpenWorkbook(App.Path(QStringLiteral("data/TELVOTemplate.xlsx")));
        e.SaveActiveWorkbookAs(path);
    });
    Dialog.Choose(path);
    Boxes.Expect(InfoBox(WriteErrorText + message));
    Command(false);
    // Unlike the missing template, a failed save is reported while the wait cursor is still on;
    // the next check makes sure it is put back afterwards.
    EXPECT_EQ(Watch.Cursors, QList<TScreenCursor>{TScreenCursor::HourGlass});
    EXPECT_EQ(ScreenCursor(), TScreenCursor::Default);
    EXPECT_FALSE(QFile::exists(path));
}

// --------------------------------------------------------- the workbook

TEST_F(ExportFixture, ThreeRowsReadBackByOpenpyxl) {
    StoreRows(ThreeRows());
    const QString path = ExportPath(QStringLiteral("Results.xlsx"));
    Dialog.Choose(path);
    Boxes.Expect(InfoBox(FinishedText));
    Command(false);
    EXPECT_EQ(Watch.Cursors, QList<TScreenCursor>{TScreenCursor::Default});
    // The walk leaves the list on its last row.
    EXPECT_EQ(Rows().RecNo(), 2);

    // RecNo counts from 0, so 2 is the third row.
    const QJsonObject sheet = Sheet(path);
    const char* const dates[] = {" 2024-03-05 ", " 2024-12-31 ", " 2023-01-01 "};
    // Times are written with hours, minutes and seconds on a 24-hour clock: "14:05" and "2:05 PM"
    // both become "14:05:00".
    const char* const times[] = {" 14:05:00 ", " 09:30:15 ", " 14:05:00 "};
    for (int i = 0; i < 3; ++i) {
        const QString row = QString::number(i + 2);
        auto cell = [&](char column) { return sheet[QChar::fromLatin1(column) + row].toObject(); };
        SCOPED_TRACE(row.toStdString());
        // The row number must be stored as a number; a text "1" would look the same in the sheet
        // but fail here.
        EXPECT_EQ(cell('A')[QStringLiteral("pytype")].toString(), QStringLiteral("int"));
        EXPECT_EQ(cell('A')[QStringLiteral("value")].toInt(), i + 1);
        EXPECT_EQ(cell('B')[QStringLiteral("value")].toString(), QStringLiteral("Y-M-D"));
        EXPECT_EQ(cell('C')[QStringLiteral("value")].toString(), QString::fromLatin1(dates[i]));
        EXPECT_EQ(cell('D')[QStringLiteral("value")].toString(), QString::fromLatin1(times[i]));
        for (char centred : {'B', 'C'})
            EXPECT_EQ(cell(centred)[QStringLiteral("horizontal")].toString(),
                      QStringLiteral("center"))
                << centred;
        // An alignment left unset passes as well: these columns only have to be not centred.
        for (char plain : {'A', 'D', 'E', 'F'})
            EXPECT_NE(cell(plain)[QStringLiteral("horizontal")].toString(),
                      QStringLiteral("center"))
                << plain;
        // The texts the list shows.
        const QJsonValue cholesterol = cell('E')[QStringLiteral("value")];
        const QJsonValue control = cell('F')[QStringLiteral("value")];
        EXPECT_EQ(cholesterol.toString(),
                  Rows().FieldAt(i, QStringLiteral("fTELVO_Cal")).AsString());
        // toString gives an empty text for a number too, so the type check that follows is needed
        // to tell an empty cell from one stored as a number.
        EXPECT_EQ(control.toString(), Rows().FieldAt(i, QStringLiteral("fControl_Cal")).AsString());
        for (const QJsonValue& text : {cholesterol, control})
            EXPECT_TRUE(text.isNull() || text.isString());
    }
    // Values are shown with one decimal: 2.59 with the flag "<" becomes "<2.6mmol/L" and 200
    // becomes "200.0mg/dL". The flag "HI" stands alone, without its 0.
    EXPECT_EQ(Value(sheet, "E2").toString(), QStringLiteral("5.2mmol/L"));
    EXPECT_EQ(Value(sheet, "E3").toString(), QStringLiteral("HI"));
    EXPECT_EQ(Value(sheet, "F3").toString(), QStringLiteral("<2.6mmol/L"));
    EXPECT_EQ(Value(sheet, "E4").toString(), QStringLiteral("200.0mg/dL"));
    EXPECT_TRUE(Value(sheet, "F4").isNull());
    // No fourth record may follow the three.
    EXPECT_FALSE(sheet.contains(QStringLiteral("A5")));

    // Row 1, the widths and the other sheets as the template has them.
    const QJsonObject exported = DumpWorkbook(path);
    const QJsonObject original = DumpWorkbook(App.Path(QStringLiteral("data/TELVOTemplate.xlsx")));
    const QJsonObject titles =
        original[QStringLiteral("cells")][QStringLiteral("Sheet1")].toObject();
    // With no titles the loop below would check nothing and still pass.
    ASSERT_FALSE(titles.isEmpty());
    for (auto it = titles.begin(); it != titles.end(); ++it) {
        // Two characters ending in 1 picks A1 to Z1; the length keeps out cells such as A11, which
        // also end in 1.
        if (it.key().endsWith(u'1') && it.key().size() == 2) {
            EXPECT_EQ(sheet[it.key()], it.value()) << it.key().toStdString();
        }
    }
    for (const char* part : {"sheets", "widths", "heights", "freeze", "merged"})
        EXPECT_EQ(exported[QLatin1String(part)], original[QLatin1String(part)]) << part;
}

// What the meter sends is written as it is: a control byte and XML's own
// characters must give a workbook that others open without complaint.
class ExportOddTexts : public ExportFixture {
protected:
    void SetUp() override {
        ExportFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the export would run on a fixture that is half set up.
        if (HasFatalFailure())
            return;
        // The texts are split after \x01 because a hex escape takes every hex digit that follows:
        // in one literal the "d" of "dL", or the "7", would become part of the control character.
        StoreRows({{"2024-03-05", "14:05", "<&>", 200, QStringLiteral("mg\x01") + "dL", "", 4.8,
                    "mmol/L", QStringLiteral("SN<&>\x01") + "7"}});
        Dialog.Choose(Path);
        Boxes.Expect(InfoBox(FinishedText));
        Command(false);
    }
    const QString Shown = QStringLiteral("<&>200.0mg\x01") + "dL";
    // Set while the fixture is constructed, so ExportPath is called here before SetUp has run.
    const QString Path = ExportPath(QStringLiteral("Odd.xlsx"));
};

TEST_F(ExportOddTexts, OpenInOpenpyxl) {
    // Confirms first that the list itself holds the odd text, so a later mismatch points to the
    // workbook.
    ASSERT_EQ(Rows().FieldAt(0, QStringLiteral("fTELVO_Cal")).AsString(), Shown);
    const QJsonObject sheet = Sheet(Path);
    EXPECT_EQ(Value(sheet, "A2").toInt(), 1);
    // openpyxl reads the workbook format's escape of the control byte as
    // written; spreadsheet programs turn it back into the byte (below).
    EXPECT_EQ(Value(sheet, "E2").toString(), QStringLiteral("<&>200.0mg_x0001_dL"));
    EXPECT_EQ(Value(sheet, "F2").toString(), QStringLiteral("4.8mmol/L"));
}

TEST_F(ExportOddTexts, ConvertInLibreOffice) {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice, Debian package libreoffice-calc-nogui) is not "
                        "installed; scripts/install-deps installs it";
    constexpr int ConversionTimeoutMs = 120000;
    // Serves as both the profile and the output folder. Declared before the process, it is removed
    // after it, so an office still running after a timeout is killed before its folder goes.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A profile of its own, so no running office or earlier profile interferes.
    environment.insert(QStringLiteral("HOME"), home.path());
    process.setProcessEnvironment(environment);
    process.start(office, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           QStringLiteral("--convert-to"), QStringLiteral("csv"),
                           QStringLiteral("--outdir"), home.path(), Path});
    // Also false when the program could not be started, not only when the time runs out.
    ASSERT_TRUE(process.waitForFinished(ConversionTimeoutMs)) << "LibreOffice did not finish";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The converter keeps the base name, so Odd.xlsx becomes Odd.csv.
    const QByteArray csv = FileBytes(home.filePath(QStringLiteral("Odd.csv")));
    const QList<QByteArray> lines = csv.split('\n');
    ASSERT_GE(lines.size(), 2) << csv.toStdString() << process.readAll().toStdString();
    EXPECT_TRUE(lines[0].startsWith("No.,")) << csv.toStdString();
    // Here the control character is expected as the byte itself, not as the escape openpyxl shows.
    // Only the start of the line is compared, which leaves open how it ends.
    EXPECT_TRUE(lines[1].startsWith("1,Y-M-D, 2024-03-05 , 14:05:00 ,<&>200.0mg\x01"
                                    "dL,4.8mmol/L"))
        << csv.toStdString();
}

} // namespace
