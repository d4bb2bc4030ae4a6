// The download as the user sees it: the real window, the real database and
// the simulated meter on a pseudo-terminal, with scripted message boxes.
#include "DataModule.h"
#include "FormatSettings.h"
#include "ImportRecord.h"
#include "InstalledApp.h"
#include "RecordGenerator.h"
#include "RecordImport.h"
#include "SaveDialog.h"
#include "ScreenCursor.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "SqlConnection.h"
#include "TempAppFolder.h"
#include "UnitMain.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace {

// Drives the main window through downloads, refusals, export and clearing, and checks the list,
// the status panels and the stored table. A test usually stores old rows or starts the simulator
// first, then scripts the message boxes it expects, and then gives the command. The click returns
// with the transfer still under way, so its running state can be checked before WaitForTransferEnd
// turns the event loop to the end. Several tests finally rebuild the data module and count again,
// because the list and the stored table can differ while a transfer runs.
constexpr int Port = 5;
// A limit, not a delay: the wait ends as soon as the transfer does. It must stay well above the
// seconds a silent meter takes to time out.
constexpr int TransferWaitMs = 30000;

// Waits while events go on being handled, which a plain sleep would prevent. The condition is
// tested before the deadline, so one that already holds succeeds even with a timeout of 0.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Records already stored before the test's download.
class TCannedRecords final : public TRecordSource {
public:
    explicit TCannedRecords(int count) : Left(count) {}
    // Counts down, so the latest date comes first: a count of 2 gives 2023-01-02 with SN OLD1,
    // then 2023-01-01 with SN OLD0. The count must not exceed 9, since the day is a fixed "0"
    // followed by one digit.
    bool Pop(TImportRecord& r) override {
        if (Left == 0)
            return false;
        --Left;
        r = {"2023-01-0" + QByteArray::number(Left + 1),
             "10:00:00",
             "Meter Type: OLD",
             "SN: OLD" + QByteArray::number(Left),
             "Cholesterol: 4.0 mmol/L",
             ""};
        return true;
    }

private:
    int Left;
};

const TMessageBox OverwriteQuestion{
    QStringLiteral("Warning"),
    QStringLiteral("New data will overwrite the old records, continue ?"), TMsgIcon::Question,
    TMsgButtons::YesNo};
const QString DonePattern =
    QStringLiteral("^Transfer done\\. Received %1 records\\. Spend [0-9]+s$");
const QString StoppedPattern =
    QStringLiteral("^The meter stopped answering during the transfer\\. Received %1 records\\."
                   "\r\nEvery result received was stored\\.$");
// 8 data bits, no parity, one stop bit.
constexpr int BitsPerByte = 10;

// The bytes of the first `records` whole records of a generated transfer.
qsizetype WholeRecordsBytes(const QByteArray& transfer, int records) {
    qsizetype end = 0;
    for (int i = 0; i < records; ++i)
        end = transfer.indexOf("\x03\r\n", end) + 3;
    return end;
}

class Download : public testing::Test {
protected:
    void SetUp() override {
        InstallApplicationFiles(App);
        App.WriteFile(QStringLiteral("TELVO.INI"),
                      "[COMM]\r\nPort=" + QByteArray::number(Port) + "\r\n");
        InitAppPaths();
        Dm = std::make_unique<TDM>();
        Frm = std::make_unique<TFrmMain>();
        Frm->ComPortEnumerator = [](QStringList&) {}; // no bridge plugged in
        Frm->show();
    }
    void TearDown() override {
        // A test that stopped early can leave the simulator running. It is ended here, before its
        // folder is deleted.
        if (Simulator.state() != QProcess::NotRunning) {
            Simulator.terminate();
            Simulator.waitForFinished(5000);
        }
        Frm.reset();
        Dm.reset();
    }

    // The ASSERTs in here leave this helper, not the test that called it; after a failed start the
    // test goes on and fails again at a later step.
    void StartSimulator(const QStringList& arguments) {
        // TELVO_BUILD_DIR must be set in the environment. Without it the path begins at /tools and
        // the start fails.
        const QString program = qEnvironmentVariable("TELVO_BUILD_DIR") +
                                QStringLiteral("/tools/meter-sim/telvo-meter-sim");
        Simulator.start(program,
                        QStringList{QStringLiteral("--app"), App.Dir(), QStringLiteral("--com"),
                                    QString::number(Port), QStringLiteral("--once")} +
                            arguments);
        ASSERT_TRUE(Simulator.waitForStarted(10000));
        // It prints its device once the port link is in place.
        ASSERT_TRUE(SpinUntil([&] { return Simulator.canReadLine(); }, 10000))
            << Simulator.readAllStandardError().constData();
    }

    // Goes straight to the import, without window, port or message box, so a test can begin with a
    // filled table and no scripted answers used up.
    void StoreOldRows(int count) {
        TCannedRecords old(count);
        int received = 0;
        ImportRecords(old, Dm->qryCheckDataEntry, received, [](const QString&) {});
        Dm->qryCheckDataEntry.Requery(); // as a new start would list them
        ASSERT_EQ(Rows(), count);
    }

    int Rows() const { return Frm->DataGrid()->model()->rowCount(); }
    QString Cell(int row, int column) const {
        QAbstractItemModel* m = Frm->DataGrid()->model();
        return m->data(m->index(row, column)).toString();
    }
    bool CommandsEnabled() const {
        return Frm->DownloadButton()->isEnabled() && Frm->ClearDataButton()->isEnabled() &&
               Frm->ExportExcelButton()->isEnabled() && Frm->ExitButton()->isEnabled() &&
               Frm->StartAction()->isEnabled() && Frm->ClearDataAction()->isEnabled() &&
               Frm->ExportExcelAction()->isEnabled() && Frm->ExitAction()->isEnabled();
    }
    void ExpectIdle() {
        EXPECT_FALSE(Frm->DownloadSession().Downloading);
        EXPECT_TRUE(CommandsEnabled());
        EXPECT_FALSE(Frm->DownloadSession().WaitingTimer()->isActive());
        EXPECT_EQ(ScreenCursor(), TScreenCursor::Default);
        EXPECT_EQ(Frm->PanelText(1), QString());
        EXPECT_EQ(Frm->PanelText(2), QString());
    }
    bool WaitForTransferEnd() {
        return SpinUntil([&] { return !Frm->DownloadSession().Downloading; }, TransferWaitMs);
    }

    TTempAppFolder App;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDM> Dm;
    std::unique_ptr<TFrmMain> Frm;
    QProcess Simulator;
};

TEST_F(Download, EmptyTableAsksNothingAndListsTheRecords) {
    StartSimulator({QStringLiteral("--records"), QStringLiteral("4"), QStringLiteral("--seed"),
                    QStringLiteral("3")});
    Dialogs.ExpectMatching(QStringLiteral("Message"), DonePattern.arg(4));

    Frm->DownloadButton()->click();
    EXPECT_TRUE(Frm->DownloadSession().Downloading);
    EXPECT_FALSE(Frm->DownloadButton()->isEnabled());
    EXPECT_FALSE(Frm->ExitAction()->isEnabled());
    EXPECT_TRUE(Frm->ContentAction()->isEnabled());
    EXPECT_TRUE(Frm->AboutAction()->isEnabled());
    EXPECT_EQ(Frm->PanelText(2), QStringLiteral("COM 5 Receiving Mode"));
    EXPECT_EQ(ScreenCursor(), TScreenCursor::HourGlass);

    // Within a second the wait timer writes panel 1.
    EXPECT_TRUE(SpinUntil(
        [&] {
            return Frm->PanelText(1) == QStringLiteral("DOWNLOADING") ||
                   !Frm->DownloadSession().Downloading;
        },
        5000));
    ASSERT_TRUE(WaitForTransferEnd());

    EXPECT_TRUE(QRegularExpression(DonePattern.arg(4)).match(Frm->PanelText(0)).hasMatch())
        << Frm->PanelText(0).toStdString();
    ExpectIdle();
    ASSERT_EQ(Rows(), 4);
    for (int row = 0; row < 4; ++row) {
        EXPECT_FALSE(Cell(row, 0).isEmpty());                       // Type
        EXPECT_TRUE(Cell(row, 1).startsWith(QStringLiteral("TV"))); // SN
        EXPECT_EQ(Cell(row, 2), QStringLiteral("Y-M-D"));           // Date Format
        EXPECT_EQ(Cell(row, 3).size(), 10);                         // Date
        EXPECT_FALSE(Cell(row, 5).isEmpty());                       // Cholesterol
    }
    EXPECT_EQ(Frm->DownloadSession().ReceivedCount, 0);

    // Stored: a new connection lists the same rows.
    Frm.reset();
    Dm.reset();
    Dm = std::make_unique<TDM>();
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), 4);
}

// A Port setting the meter cannot use (outside 1 to 255) leaves the port it
// had: the status names the port actually opened, never the setting.
class DownloadWithPortSetting : public Download, public testing::WithParamInterface<const char*> {};

TEST_P(DownloadWithPortSetting, NamesThePortActuallyOpened) {
    App.WriteFile(QStringLiteral("TELVO.INI"), QByteArray("[COMM]\r\nPort=") + GetParam() + "\r\n");
    StartSimulator({QStringLiteral("--records"), QStringLiteral("1")});
    Dialogs.ExpectMatching(QStringLiteral("Message"), DonePattern.arg(1));
    Frm->DownloadButton()->click();
    EXPECT_EQ(Frm->PanelText(2), QStringLiteral("COM 5 Receiving Mode"));
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(Rows(), 1);
}

// 0 and 256 lie just outside the range at either end; -1 adds a negative number.
INSTANTIATE_TEST_SUITE_P(Settings, DownloadWithPortSetting, testing::Values("0", "-1", "256"));

// The meter writes "." whatever the computer's locale: a download under a
// locale with a decimal comma stores the same values as under C, and the
// list shows them with the comma.
TEST_F(Download, AGermanLocaleStoresTheSameValuesAsC) {
    const TFormatSettings saved = FormatSettings;
    QList<QList<double>> stored;
    QStringList shown;
    for (const char* locale : {"C", "de_DE"}) {
        FormatSettings = FormatSettingsOf(QLocale(QString::fromLatin1(locale)));
        Dm->SetRegionalFormats();
        if (Rows() > 0)
            Dialogs.Expect(OverwriteQuestion, IDYES);
        StartSimulator({QStringLiteral("--records"), QStringLiteral("6"), QStringLiteral("--seed"),
                        QStringLiteral("11")});
        Dialogs.ExpectMatching(QStringLiteral("Message"), DonePattern.arg(6));
        Frm->DownloadButton()->click();
        ASSERT_TRUE(WaitForTransferEnd());
        ASSERT_EQ(Rows(), 6);
        QStringList cells;
        for (int row = 0; row < Rows(); ++row)
            cells << Cell(row, 5) << Cell(row, 6);
        shown.append(cells.join(u'|'));
        Simulator.waitForFinished(5000);

        QList<double> values;
        TSqlStatement s = Dm->adoConn.Prepare(
            QStringLiteral("SELECT fTELVO_v, fControl_v FROM Result_Log ORDER BY fID"));
        while (s.Step())
            values << s.ColumnFloat(0) << s.ColumnFloat(1);
        stored.append(values);
    }
    FormatSettings = saved;
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1], stored[0]);
    EXPECT_TRUE(std::any_of(stored[0].cbegin(), stored[0].cend(), [](double v) { return v > 0; }));
    // The same reading, each with its locale's separator.
    EXPECT_EQ(QString(shown[1]).replace(u',', u'.'), shown[0]);
    EXPECT_TRUE(shown[1].contains(u',')) << shown[1].toStdString();
}

TEST_F(Download, StoredRowsAndNoChangeNothing) {
    StoreOldRows(2);
    Dialogs.Expect(OverwriteQuestion, IDNO);
    Frm->SetPanelText(0, QStringLiteral("before"));
    Frm->StartAction()->trigger(); // the menu's Start is the same command
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Frm->PanelText(0), QStringLiteral("before"));
    ExpectIdle();
}

TEST_F(Download, StoredRowsAndYesReplaceThem) {
    StoreOldRows(2);
    StartSimulator({QStringLiteral("--records"), QStringLiteral("3"), QStringLiteral("--seed"),
                    QStringLiteral("5")});
    Dialogs.Expect(OverwriteQuestion, IDYES);
    Dialogs.ExpectMatching(QStringLiteral("Message"), DonePattern.arg(3));
    Frm->DownloadButton()->click();
    EXPECT_EQ(Rows(), 0); // cleared before the transfer starts
    ASSERT_TRUE(WaitForTransferEnd());
    ASSERT_EQ(Rows(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(Cell(row, 0), QStringLiteral("OLD"));
    Dm->qryCheckDataEntry.Requery();
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), 3);
}

TEST_F(Download, PortThatCannotBeOpenedEndsIdleWithTheReason) {
    Dialogs.ExpectMatching(QStringLiteral("Message"), QStringLiteral("^Cannot open COM5: .+"));
    Frm->DownloadButton()->click();
    ExpectIdle();
    EXPECT_EQ(Frm->PanelText(0), QString());
}

TEST_F(Download, SilentMeterEndsWithNoRecordsAfterTheIdleTime) {
    App.WriteFile(QStringLiteral("silence.bin"), QByteArray());
    StartSimulator({QStringLiteral("--input"), App.Path(QStringLiteral("silence.bin"))});
    Dialogs.ExpectMatching(QStringLiteral("Message"),
                           QStringLiteral("^Transfer done\\. Received 0 records\\. Spend [5-9]s$"));
    Frm->DownloadButton()->click();
    ASSERT_TRUE(WaitForTransferEnd());
    ExpectIdle();
    EXPECT_EQ(Rows(), 0);
}

// Download answered Yes over stored results, and then nothing comes: the
// stored results are all still in the database and listed again.
TEST_F(Download, NoMeterKeepsTheStoredResults) {
    StoreOldRows(5);
    Dialogs.Expect(OverwriteQuestion, IDYES);
    Dialogs.ExpectMatching(QStringLiteral("Message"), QStringLiteral("^Cannot open COM5: .+"));
    Frm->DownloadButton()->click();
    ExpectIdle();
    EXPECT_EQ(Rows(), 5);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("OLD"));
    Frm.reset();
    Dm.reset();
    Dm = std::make_unique<TDM>();
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), 5);
}

TEST_F(Download, SilentMeterKeepsTheStoredResults) {
    StoreOldRows(5);
    App.WriteFile(QStringLiteral("silence.bin"), QByteArray());
    StartSimulator({QStringLiteral("--input"), App.Path(QStringLiteral("silence.bin"))});
    Dialogs.Expect(OverwriteQuestion, IDYES);
    Dialogs.ExpectMatching(QStringLiteral("Message"), DonePattern.arg(0));
    Frm->DownloadButton()->click();
    EXPECT_EQ(Rows(), 0); // the list lets go of them while the meter is asked
    ASSERT_TRUE(WaitForTransferEnd());
    ExpectIdle();
    EXPECT_EQ(Rows(), 5);
    Frm.reset();
    Dm.reset();
    Dm = std::make_unique<TDM>();
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), 5);
}

TEST_F(Download, CommandsThatMustWaitAreRefusedDuringATransfer) {
    StartSimulator({QStringLiteral("--records"), QStringLiteral("2")});
    Dialogs.Expect({QStringLiteral("Message"),
                    QStringLiteral("You can't exit the software while downloading process!"),
                    TMsgIcon::Information, TMsgButtons::Ok});
    Dialogs.Expect({QStringLiteral("Message"),
                    QStringLiteral("You can't clear the data while downloading process!"),
                    TMsgIcon::Information, TMsgButtons::Ok});
    Dialogs.Expect({QStringLiteral("Message"),
                    QStringLiteral("You can't export the data while downloading process!"),
                    TMsgIcon::Information, TMsgButtons::Ok});
    Dialogs.ExpectMatching(QStringLiteral("Message"), DonePattern.arg(2));
    Frm->DownloadButton()->click();
    ASSERT_TRUE(Frm->DownloadSession().Downloading);
    Frm->close();
    EXPECT_TRUE(Frm->isVisible());
    Frm->btnClearDataClick();
    Frm->mnuExportExcelClick();
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(Rows(), 2); // nothing was cleared
}

// The window's thread does nothing else for seven seconds, longer than the
// idle time, in the middle of a long transfer (a long command, a slow
// disk): no record is lost, and the transfer ends after the meter's last
// byte, not while the window was away.
TEST_F(Download, AWindowBusyDuringTheTransferLosesNoRecordAndItEndsAfterTheLastByte) {
    constexpr int Records = 500;
    constexpr int Baud = 57600;
    constexpr std::uint32_t Seed = 7;
    constexpr int BusyMs = 7000;
    const qint64 wireMs = GenerateRecords(Records, Seed).size() * BitsPerByte * 1000 / Baud;
    ASSERT_GT(wireMs, BusyMs + 1000) << "the window must be busy inside the transfer";
    StartSimulator({QStringLiteral("--records"), QString::number(Records), QStringLiteral("--seed"),
                    QString::number(Seed), QStringLiteral("--baud"), QString::number(Baud)});
    Dialogs.ExpectMatching(QStringLiteral("Message"), DonePattern.arg(Records));

    Frm->DownloadButton()->click();
    ASSERT_TRUE(SpinUntil(
        [&] {
            return Frm->DownloadSession().ReceivedCount >= 20 ||
                   !Frm->DownloadSession().Downloading;
        },
        10000));
    ASSERT_TRUE(Frm->DownloadSession().Downloading);
    QThread::msleep(BusyMs);
    ASSERT_TRUE(WaitForTransferEnd());

    ExpectIdle();
    EXPECT_EQ(Rows(), Records);
    ASSERT_FALSE(Dialogs.Shown().isEmpty());
    const QRegularExpressionMatch spent =
        QRegularExpression(QStringLiteral("Spend ([0-9]+)s$")).match(Dialogs.Shown().last().Text);
    ASSERT_TRUE(spent.hasMatch());
    // From the first record to the end: the rest of the wire time and the
    // idle time. Rounding down and a late first look at the queue take off
    // less than the two seconds allowed; an end while the window was away
    // would take off the whole rest of the transfer.
    EXPECT_GE(spent.captured(1).toLongLong() * 1000, wireMs + 5000 - 2000)
        << "ended before the meter's last byte: " << Dialogs.Shown().last().Text.toStdString();
    Frm.reset();
    Dm.reset();
    Dm = std::make_unique<TDM>();
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), Records);
}

// A meter that stops in the middle of its fifth record, and one pulled out
// there: the box says the meter stopped answering, every whole record that
// came is listed and stored, and none is made up of the torn one.
class DownloadCutShort : public Download, public testing::WithParamInterface<bool> {};

TEST_P(DownloadCutShort, SaysTheMeterStoppedAndStoresEveryWholeRecord) {
    const bool pulledOut = GetParam();
    constexpr int Whole = 4;
    const QByteArray transfer = GenerateRecords(Whole + 2, 9);
    const qsizetype cut = WholeRecordsBytes(transfer, Whole) + 30;
    StartSimulator({QStringLiteral("--records"), QString::number(Whole + 2),
                    QStringLiteral("--seed"), QStringLiteral("9"), QStringLiteral("--pace"),
                    QStringLiteral("none"), QStringLiteral("--stop-after"), QString::number(cut)});
    Dialogs.ExpectMatching(QStringLiteral("Message"), StoppedPattern.arg(Whole));

    Frm->DownloadButton()->click();
    if (pulledOut) {
        ASSERT_TRUE(SpinUntil([&] { return Frm->DownloadSession().ReceivedCount == Whole; },
                              TransferWaitMs));
        // Its end of the line closes as it goes.
        Simulator.terminate();
    }
    ASSERT_TRUE(WaitForTransferEnd());

    ExpectIdle();
    EXPECT_EQ(Rows(), Whole);
    // The status bar holds the box's text on one line.
    const QString panel =
        StoppedPattern.arg(Whole).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    EXPECT_TRUE(QRegularExpression(panel).match(Frm->PanelText(0)).hasMatch())
        << Frm->PanelText(0).toStdString();
    Frm.reset();
    Dm.reset();
    Dm = std::make_unique<TDM>();
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), Whole);
}

INSTANTIATE_TEST_SUITE_P(Ways, DownloadCutShort, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "PulledOut" : "FallsSilent";
                         });

// Answers the save dialog with a fixed name.
class TChosenName final : public TSaveDialog {
public:
    explicit TChosenName(QString name) : Name(std::move(name)) {}
    // Returning true is the user's Save. Shown lets the test check that the dialog came up exactly
    // once.
    bool Execute() override {
        ++Shown;
        FileName = Name;
        return true;
    }
    QString Name;
    int Shown = 0;
};

TEST_F(Download, ExportWritesTheListedRows) {
    StoreOldRows(2);
    TChosenName dialog(App.Path(QStringLiteral("results")));
    Frm->SaveDialog = &dialog;
    Dialogs.Expect({QStringLiteral("Message"), QStringLiteral("Export to Excel finished!"),
                    TMsgIcon::Information, TMsgButtons::Ok});
    Frm->ExportExcelButton()->click();
    EXPECT_EQ(dialog.Shown, 1);
    EXPECT_TRUE(QFileInfo(App.Path(QStringLiteral("results.xlsx"))).isFile());
    EXPECT_EQ(Dm->qryCheckDataEntry.RecNo(), 1); // the list stands on the last row
}

TEST_F(Download, ClearDataAsksAndDeletesOnlyOnYes) {
    StoreOldRows(3);
    const TMessageBox question{QStringLiteral("Warning"),
                               QStringLiteral("Are you sure to clear the data?"),
                               TMsgIcon::Question, TMsgButtons::YesNo};
    Dialogs.Expect(question, IDNO).Expect(question, IDYES).Expect(question, IDYES);
    Frm->ClearDataButton()->click();
    EXPECT_EQ(Rows(), 3);
    Frm->ClearDataAction()->trigger();
    EXPECT_EQ(Rows(), 0);
    Frm->ClearDataButton()->click(); // an empty table: runs all the same
    EXPECT_EQ(Rows(), 0);
    Frm.reset();
    Dm.reset();
    Dm = std::make_unique<TDM>();
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), 0);
}

} // namespace
