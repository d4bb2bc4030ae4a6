// The CSV of a real download: the simulated meter's varied records (HI, LO,
// NA, "<", ">", with and without a control test) go through the window,
// the database and the history, and the file is read back by Python's csv
// module. Every cell is checked against the meter's own lines, so a reading
// without a number can never turn into a 0 that a statistics program would
// take for a measurement.
#include "CommPort.h"
#include "DataModule.h"
#include "HistoryCsv.h"
#include "HistoryStore.h"
#include "InstalledApp.h"
#include "RecordGenerator.h"
#include "ScriptedDialogService.h"
#include "Settings.h"
#include "TempAppFolder.h"
#include "TestPty.h"
#include "TickSource.h"
#include "UnitHBMeter.h"
#include "UnitMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Goes both into TELVO.INI and into the name of the port link, so the window opens the test's own
// pseudo-terminal.
constexpr int Port = 7;
// The longest any single wait may take, in milliseconds; a wait ends as soon as its condition
// holds.
constexpr int WaitMs = 30000;
// Two meters, one counting in mmol/L, one in mg/dL, whose records hold
// every kind of reading; the test checks so.
constexpr int RecordsPerMeter = 40;
constexpr int Records = 2 * RecordsPerMeter;
// The checks on the kinds of reading rest on what these seeds yield: another seed or a smaller
// count may leave a kind out and fail the test before any download.
constexpr std::uint32_t MmolSeed = 1;
constexpr std::uint32_t MgdlSeed = 2;

// Holds the transfer's idle end back until every record has been sent.
class THeldClock final : public ITickSource {
public:
    std::uint32_t GetTickCount() override { return Now.load(); }
    void Sleep(std::uint32_t milliseconds) override {
        // Until Run is called the time stays at 1000, so silence measured by this clock never
        // grows. Afterwards a Sleep(50) adds 50 at once but costs about 1 ms of real time, which
        // makes the idle end come quickly.
        if (Running)
            Now += milliseconds;
        // A real pause even while the clock stands still, so that a polling caller does not spin.
        QThread::msleep(1);
    }
    void Run() { Running = true; }

private:
    // Atomic, so the test can call Run while another thread is reading or advancing the clock.
    std::atomic<std::uint32_t> Now{1000};
    std::atomic<bool> Running{false};
};

// The three cells a reading line of the meter must give.
struct TExpectedReading {
    // Kept as text, because empty means "no number", which a numeric field could not tell from 0.
    QString Number;
    QString Unit;
    QString Flag;
};

// From the meter's own words: "5.2 mmol/L", "HI mg/dL", "<2.6 mmol/L", "NA".
TExpectedReading Expected(const QString& reading) {
    // Sign, number, unit: "<2.6 mmol/L" gives "<", "2.6" and "mmol/L", and the sign becomes the
    // flag. Without a sign the flag is empty.
    static const QRegularExpression form(QStringLiteral(R"(^([<>]?)([0-9.]+) (\S+)$)"));
    if (reading.isEmpty())
        return {};
    if (reading == QLatin1String("NA"))
        return {QString(), QString(), QStringLiteral("NA")};
    const QStringList words = reading.split(u' ');
    // "HI mg/dL" gives an empty number, the unit "mg/dL" and the flag "HI".
    if (words.first() == QLatin1String("HI") || words.first() == QLatin1String("LO"))
        return {QString(), words.value(1), words.first()};
    const QRegularExpressionMatch m = form.match(reading);
    // An ASSERT cannot stand in a function that returns a value. After a mismatch the test is
    // already marked as failed and the three cells come back empty.
    EXPECT_TRUE(m.hasMatch()) << reading.toStdString();
    return {m.captured(2), m.captured(3), m.captured(1)};
}

struct TExpectedRow {
    QString Date;
    QString Time;
    TExpectedReading Cholesterol;
    TExpectedReading Control;
    QString MeterType;
    QString Serial;
    QString CholesterolLine; // the meter's lines as it sent them
    QString ControlLine;
};

// Works out the rows from the sent bytes alone, without the program's own parser, so that a
// parsing mistake cannot hide on both sides. Byte 0x03 ends a record, and within it each line is
// recognised by its label.
QList<TExpectedRow> ExpectedRows(const QByteArray& bytes) {
    QList<TExpectedRow> rows;
    for (const QByteArray& frame : bytes.split('\x03')) {
        TExpectedRow row;
        bool any = false;
        for (QByteArray line : frame.split('\n')) {
            // Splitting at the line feed leaves the carriage return on the line; trimming takes it
            // off.
            const QString text = QString::fromLatin1(line.trimmed());
            const auto after = [&](const char* label) {
                return text.mid(qsizetype(std::strlen(label))).trimmed();
            };
            if (text.startsWith(QLatin1String("Time:"))) {
                const QStringList parts = after("Time:").split(u' ');
                // "2026/01/05 08:30" becomes the date "2026-01-05" and the time "08:30".
                row.Date = parts.value(0).replace(u'/', u'-');
                row.Time = parts.value(1);
                any = true;
            } else if (text.startsWith(QLatin1String("Meter Type:"))) {
                row.MeterType = after("Meter Type:");
            } else if (text.startsWith(QLatin1String("SN:"))) {
                row.Serial = after("SN:");
            } else if (text.startsWith(QLatin1String("Cholesterol:"))) {
                row.Cholesterol = Expected(after("Cholesterol:"));
                row.CholesterolLine = text;
            } else if (text.startsWith(QLatin1String("Control:"))) {
                row.Control = Expected(after("Control:"));
                row.ControlLine = text;
            }
        }
        // Only a piece with a "Time:" line counts as a record, which drops the empty piece after
        // the last 0x03.
        if (any)
            rows << row;
    }
    // Oldest test first, as the file lists them.
    std::stable_sort(rows.begin(), rows.end(), [](const TExpectedRow& a, const TExpectedRow& b) {
        // Dates compare as text because the year comes first; times are parsed. Tests of the same
        // moment keep the order they were sent in, as rows are later matched by position.
        return std::pair(a.Date, QTime::fromString(a.Time, Qt::ISODate)) <
               std::pair(b.Date, QTime::fromString(b.Time, Qt::ISODate));
    });
    return rows;
}

QList<QStringList> ReadWithPython(const QString& file) {
    QProcess python;
    // The reader script prints the file as a JSON array of rows, each an array of strings.
    python.start(QStringLiteral(TELVO_PYTHON3), {QStringLiteral(TELVO_CSV_READER), file});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

// The same number, however each side writes it ("5.0" and "5").
void ExpectNumber(const QString& written, const QString& expected, const std::string& where) {
    // Must come before the numeric comparison: an empty text converts to 0, so a written "0" would
    // otherwise pass for a missing number.
    if (expected.isEmpty()) {
        EXPECT_EQ(written, QString()) << where;
        return;
    }
    bool ok = false;
    EXPECT_EQ(written.toDouble(&ok), expected.toDouble()) << where << " " << written.toStdString();
    // Text that is no number also converts to 0, so the conversion itself has to be checked.
    EXPECT_TRUE(ok) << where << " " << written.toStdString();
}

class CsvOfDownload : public testing::Test {
protected:
    void SetUp() override {
        InstallApplicationFiles(App);
        App.WriteFile(QStringLiteral("TELVO.INI"),
                      "[COMM]\r\nPort=" + QByteArray::number(Port) + "\r\n");
        InitAppPaths();
        ASSERT_TRUE(Line.LinkAs(ComPortLinkPath(ComPortsFolder(), Port)));
        Dm = std::make_unique<TDM>();
        ASSERT_TRUE(Dm->adoConn.Connected());
        Frm = std::make_unique<TFrmMain>();
        Frm->ComPortEnumerator = [](QStringList&) {};
        // Has to be in place before the download starts, or the held clock would not govern its
        // idle end.
        Frm->Meter->SetTickSource(Clock);
    }
    void TearDown() override {
        // The window goes before the data module, in reverse order of creation, and both go while
        // the folder, the line and the dialogs still exist.
        Frm.reset();
        Dm.reset();
    }

    TTempAppFolder App;
    TTestPty Line;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDM> Dm;
    std::unique_ptr<TFrmMain> Frm;
    std::shared_ptr<THeldClock> Clock = std::make_shared<THeldClock>();
};

} // namespace

TEST_F(CsvOfDownload, EveryCellSaysWhatTheMeterSent) {
    const QByteArray sent =
        GenerateRecords(RecordsPerMeter, MmolSeed) + GenerateRecords(RecordsPerMeter, MgdlSeed);
    const QList<TExpectedRow> expected = ExpectedRows(sent);
    ASSERT_EQ(expected.size(), Records);
    // The records hold every kind of reading the file must tell apart.
    QSet<QString> kinds;
    int withControl = 0;
    for (const TExpectedRow& row : expected) {
        // "5.2 mmol/L" counts as "number", "<2.6 mmol/L" as "<". A missing control adds an empty
        // kind, which is not looked up.
        for (const TExpectedReading& r : {row.Cholesterol, row.Control})
            kinds << (r.Flag.isEmpty() && !r.Number.isEmpty() ? QStringLiteral("number") : r.Flag);
        // Either one is enough: "NA" has a flag but no unit, a plain number a unit but no flag.
        withControl += !row.Control.Unit.isEmpty() || !row.Control.Flag.isEmpty();
    }
    for (const char* kind : {"number", "HI", "LO", "NA", "<", ">"})
        EXPECT_TRUE(kinds.contains(QLatin1String(kind))) << kind;
    EXPECT_TRUE(sent.contains(" mmol/L\r\n") && sent.contains(" mg/dL\r\n"));
    ASSERT_GT(withControl, 0);
    ASSERT_LT(withControl, Records);

    Dialogs.ExpectMatching(
        QStringLiteral("Message"),
        QStringLiteral("^Transfer done\\. Received %1 records\\. Spend [0-9]+s$").arg(Records));
    Frm->btnDownloadClick();
    ASSERT_TRUE(Frm->DownloadSession().Downloading);
    // The meter's side stays silent until the window has sent its start command, then answers with
    // all records in one go.
    ASSERT_EQ(Line.Read(START_COMMAND.size(), WaitMs), START_COMMAND);
    Line.Write(sent);
    ASSERT_TRUE(SpinUntil([&] { return Frm->DownloadSession().ReceivedCount == Records; }, WaitMs))
        << Frm->DownloadSession().ReceivedCount;
    // Released only after all 80 records have arrived; released earlier, a slow machine could see
    // the transfer end with part of them.
    Clock->Run();
    ASSERT_TRUE(SpinUntil([&] { return !Frm->DownloadSession().Downloading; }, WaitMs));
    EXPECT_EQ(Dialogs.Pending(), 0);

    const QString file = App.Path(QStringLiteral("results.csv"));
    const TSaveResult saved =
        HistoryCsv::WriteCsv(file, THistoryStore(Dm->adoConn).Records({}, false));
    ASSERT_TRUE(saved.Ok()) << saved.Detail.toStdString();

    const QList<QStringList> rows = ReadWithPython(file);
    // One header line and 80 records make 81, so a lost or doubled record shows here.
    ASSERT_EQ(rows.size(), Records + 1);
    EXPECT_EQ(rows[0].join(u','), QString::fromLatin1(HistoryCsv::HeaderLine));
    // Only the form is checked: a local time with its offset, such as "2026-01-05T08:30:00+01:00",
    // the milliseconds being optional.
    static const QRegularExpression moment(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d\d\d)?[+-]\d\d:\d\d$)"));
    for (int i = 0; i < Records; ++i) {
        const QStringList& row = rows[i + 1];
        const TExpectedRow& want = expected[i];
        const std::string where = "line " + std::to_string(i + 2);
        // Stops the test here, because the checks below index up to cell 15.
        ASSERT_EQ(row.size(), 16) << where;
        EXPECT_EQ(row[0], want.Date) << where;
        EXPECT_EQ(row[1], want.Time) << where;
        ExpectNumber(row[2], want.Cholesterol.Number, where + " cholesterol");
        EXPECT_EQ(row[3], want.Cholesterol.Unit) << where;
        EXPECT_EQ(row[4], want.Cholesterol.Flag) << where;
        ExpectNumber(row[5], want.Control.Number, where + " control");
        EXPECT_EQ(row[6], want.Control.Unit) << where;
        EXPECT_EQ(row[7], want.Control.Flag) << where;
        EXPECT_EQ(row[8], want.MeterType) << where;
        EXPECT_EQ(row[9], want.Serial) << where;
        EXPECT_TRUE(moment.match(row[10]).hasMatch()) << where << " " << row[10].toStdString();
        // No person, meal relation or note: nobody owns the meter yet.
        EXPECT_EQ(row.mid(11, 3), QStringList({QString(), QString(), QString()})) << where;
        EXPECT_EQ(row[14], want.CholesterolLine) << where;
        EXPECT_EQ(row[15], want.ControlLine) << where;
    }
}
