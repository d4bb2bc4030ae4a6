/*
 * Feeds meter records from a fake queue through ImportRecords() and checks what reaches the
 * Result_Log table and the data module's list over it. A test pushes records, calls Import(), then
 * reads the table with its own SQL and the list through its fields. FormatSettings is
 * process-wide, so the fixture saves it before the data module exists and restores it after the
 * module is gone. The last test works without the fixture and builds a smaller table by hand, to
 * reach the field errors.
 */
#include "RecordImport.h"
#include "CaseName.h"
#include "DataModule.h"
#include "DatabasePassword.h"
#include "EngineHandle.h"
#include "FormatSettings.h"
#include "ScreenCursor.h"
#include "ScriptedDialogService.h"
#include "StartUp.h"
#include "StoreTestSupport.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

class RecordImportTest : public testing::Test {
protected:
    void SetUp() override {
        // Copied before anything can fail: googletest runs TearDown() even after a fatal failure
        // in SetUp(), and it would otherwise restore formats that were never read.
        Saved = FormatSettings;
        Dm = std::make_unique<TDM>();
        ASSERT_TRUE(Dm->adoConn.Connected());
        FormatSettings.DecimalSeparator = u'.';
    }
    void TearDown() override {
        Dm.reset();
        FormatSettings = Saved;
    }

    // Runs one import over whatever Queue holds. ReceivedCount goes in as the starting count and
    // comes out raised by the accepted records; Status keeps the last text reported.
    void Import() {
        TRecordQueueSource<TFakeRecordQueue> source(Queue);
        ImportRecords(source, Dm->qryCheckDataEntry, ReceivedCount,
                      [this](const QString& text) { Status = text; });
    }

    // Counts in the table itself, so rows still pending in qryCheckDataEntry are not taken for
    // stored ones.
    qint64 StoredRows() {
        TSqlStatement s = Dm->adoConn.Prepare(QStringLiteral("SELECT count(*) FROM Result_Log"));
        s.Step();
        return s.ColumnInteger(0);
    }

    // Column text as stored, NULL as "<null>".
    QString Stored(qint64 id, const char* column) {
        // An SQL parameter can stand for a value but not for a column name, so the name has to go
        // into the text.
        TSqlStatement s =
            Dm->adoConn.Prepare(QStringLiteral("SELECT %1 FROM Result_Log WHERE fID = %2")
                                    .arg(QLatin1String(column))
                                    .arg(id));
        if (!s.Step())
            return QStringLiteral("<no row>");
        return s.ColumnType(0) == TSqlStatement::TColumnType::Null ? QStringLiteral("<null>")
                                                                   : s.ColumnText(0);
    }

    TFormatSettings Saved;
    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDM> Dm;
    TFakeRecordQueue Queue;
    int ReceivedCount = 0;
    QString Status;
};

// The third record is dropped for its year part "13-0" and not counted, so 3 grows by four to 7.
// It takes no fID either: the fourth and fifth records pushed become rows 3 and 4.
TEST_F(RecordImportTest, FiveRecordsWithOneBadDateStoreFourAndCountThem) {
    ReceivedCount = 3;
    Queue.Push(TypicalRecord("2013-05-07", "14:05"));
    Queue.Push(TypicalRecord("2013/05/08", "08:30:15"));
    Queue.Push(TypicalRecord("13-05-07", "14:05"));
    Queue.Push(TypicalRecord("2013-05-09", "later"));
    Queue.Push(TypicalRecord("2013-05-10", "2:05 PM", "Cholesterol: >10.3mmol/L"));
    const TDateTime before = Now();
    Import();
    const TDateTime after = Now();

    EXPECT_EQ(ReceivedCount, 7);
    EXPECT_EQ(Status, QStringLiteral("Received record 7"));
    EXPECT_TRUE(Queue.Records.isEmpty());
    EXPECT_EQ(StoredRows(), 4);
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), 4);
    EXPECT_EQ(Dm->qryCheckDataEntry.PendingCount(), 0);
    EXPECT_EQ(ScreenCursor(), TScreenCursor::Default);
    EXPECT_FALSE(Dm->qryCheckDataEntry.ControlsDisabled());

    // The typical line is stored whole, longer than its declared size.
    EXPECT_EQ(Stored(1, "fTELVO_s"), QStringLiteral("Cholesterol: 5.2 mmol/L"));
    EXPECT_EQ(Stored(1, "fPatientID"), QStringLiteral("-1000"));
    EXPECT_EQ(Stored(1, "fDate"), QStringLiteral("2013-05-07 14:05:00.000"));
    EXPECT_EQ(Stored(1, "fTime"), QStringLiteral("2013-05-07 14:05:00.000"));
    EXPECT_EQ(Stored(2, "fDate"), QStringLiteral("2013-05-08 08:30:15.000"));
    // "later" is no time of day, so both columns fall back to midnight of the test date, while
    // fTime_String keeps the text as received.
    EXPECT_EQ(Stored(3, "fDate"), QStringLiteral("2013-05-09 00:00:00.000"));
    EXPECT_EQ(Stored(3, "fTime"), QStringLiteral("2013-05-09 00:00:00.000"));
    EXPECT_EQ(Stored(3, "fTime_String"), QStringLiteral("later"));
    EXPECT_EQ(Stored(4, "fDate"), QStringLiteral("2013-05-10 14:05:00.000"));
    EXPECT_EQ(Stored(4, "fTELVO_Flag"), QStringLiteral(">"));
    EXPECT_EQ(Stored(1, "fProviderID"), QStringLiteral("<null>"));
    EXPECT_EQ(Stored(1, "fComments"), QStringLiteral("<null>"));
    TDateTime importedAt = 0;
    ASSERT_TRUE(TryIsoTextToDateTime(Stored(1, "fDateTime"), importedAt));
    // One millisecond of slack on each side, in days as TDateTime counts them, because the stored
    // text ends at milliseconds and Now() may carry a finer fraction.
    EXPECT_GE(importedAt, before - 1.0 / MSecsPerDay);
    EXPECT_LE(importedAt, after + 1.0 / MSecsPerDay);

    // A re-query, then a new connection, still list them with their
    // display fields.
    Dm->qryCheckDataEntry.Requery();
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), 4);
    // Dropped first, because a plain assignment would build the second module, with its
    // connection, while the first is still open.
    Dm.reset();
    Dm = std::make_unique<TDM>();
    TResultSet& list = Dm->qryCheckDataEntry;
    list.SetSort(QStringLiteral("FID"));
    ASSERT_EQ(list.RecordCount(), 4);
    EXPECT_EQ(list.FieldAt(0, QStringLiteral("fTELVO_Cal")).AsString(),
              QStringLiteral("5.2mmol/L"));
    EXPECT_EQ(list.FieldAt(0, QStringLiteral("fControl_Cal")).AsString(),
              QStringLiteral("4.8mmol/L"));
    EXPECT_EQ(list.FieldAt(0, QStringLiteral("fDate_Cal")).AsString(),
              QStringLiteral("2013-05-07"));
    EXPECT_EQ(list.FieldAt(0, QStringLiteral("fDateFmt_Cal")).AsString(), QStringLiteral("Y-M-D"));
    EXPECT_EQ(list.FieldAt(0, QStringLiteral("fMeterType")).AsString(), QStringLiteral("TELVO"));
    EXPECT_EQ(list.FieldAt(0, QStringLiteral("fSN")).AsString(), QStringLiteral("A1234"));
    EXPECT_EQ(list.FieldAt(2, QStringLiteral("fTime_String")).AsString(), QStringLiteral("later"));
    EXPECT_EQ(list.FieldAt(3, QStringLiteral("fTELVO_Cal")).AsString(),
              QStringLiteral(">10.3mmol/L"));
    EXPECT_EQ(list.FieldAt(3, QStringLiteral("fDate_Cal")).AsString(),
              QStringLiteral("2013-05-10"));
}

// Record lists the date, the time, then the meter type, serial number, reading and control lines.
// Expected names just the columns a case is about.
struct TFieldCase {
    TImportRecord Record;
    QList<std::pair<const char*, const char*>> Expected; // column, stored text or "<null>"
};

// An empty meter type line becomes NONE, but a line without its label is kept whole, blanks
// included. A missing control and a HI reading store 0.0, whereas NANA leaves the value NULL. The
// year part 1e03 counts as a number and comes out as 2010.
TEST_F(RecordImportTest, EachRecordBecomesItsRow) {
    const TFieldCase cases[] = {
        {{"2013-05-07", "14:05", "", "", "Cholesterol: 5.2 mmol/L", ""},
         {{"fMeterType", "NONE"},
          {"fSN", ""},
          {"fControl_s", ""},
          {"fControl_Unit", ""},
          {"fControl_Flag", ""},
          {"fControl_v", "0.0"}}},
        {{"2013-05-07", "14:05", "  TELVO without its label ", "SN:  B77 ", "Cholesterol: HI mg/dL",
          "Control: LO"},
         {{"fMeterType", "  TELVO without its label "},
          {"fSN", "B77"},
          {"fTELVO_Flag", "HI"},
          {"fTELVO_v", "0.0"},
          {"fTELVO_Unit", " mg/dL"},
          {"fControl_Flag", "LO"},
          {"fControl_Unit", ""}}},
        {{"2013-05-07", "14:05", "Meter Type:TELVO", "SN:X", "Cholesterol: NANA",
          "Control: 200 mg/dL"},
         {{"fMeterType", "TELVO"},
          {"fTELVO_Unit", "NA"},
          {"fTELVO_v", "<null>"},
          {"fControl_v", "200.0"},
          {"fControl_Unit", "mg/dL"}}},
        {{"1e03-05-07", "12:00 AM", "Meter Type: T", "", "Cholesterol:    < 2.59 mmol/L", ""},
         {{"fDate", "2010-05-07 00:00:00.000"},
          {"fTime_String", "12:00 AM"},
          {"fTELVO_Flag", "<"},
          {"fTELVO_v", "2.59"}}},
        {{"2013-05-07", "14:05", "Meter Type: \xC4\xFF", "SN: \xE9", "Cholesterol: 5.2 mmol/L", ""},
         {{"fMeterType", "\xC3\x84\xC3\xBF"}, {"fSN", "\xC3\xA9"}}},
    };
    for (const TFieldCase& c : cases)
        Queue.Push(c.Record);
    Import();
    // Has to hold before the rows are read: one dropped record would shift the ids of those after
    // it.
    ASSERT_EQ(StoredRows(), static_cast<qint64>(std::size(cases)));
    qint64 id = 0;
    for (const TFieldCase& c : cases) {
        ++id;
        // The last case sends single bytes such as E9, which the import reads as Latin-1. The
        // expected text spells the same letter as the UTF-8 bytes C3 A9, hence fromUtf8.
        for (const auto& [column, expected] : c.Expected)
            EXPECT_EQ(Stored(id, column), QString::fromUtf8(expected))
                << "row " << id << " " << column;
    }
}

struct TLocaleCase {
    const char* Name;
    const char* Locale;
    QChar Separator; // the locale's own decimal separator
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TLocaleCase.
void PrintTo(const TLocaleCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReadingsInEveryLocale : public RecordImportTest,
                              public testing::WithParamInterface<TLocaleCase> {};

// The meter writes "." whatever the computer's locale: every locale stores
// the same values, and the list shows them with the locale's separator.
TEST_P(ReadingsInEveryLocale, StoreTheMeterValueAndShowItTheUsersWay) {
    const TLocaleCase& locale = GetParam();
    // SetUp() has already built the module and set a point, so the new formats are put in place
    // first and then handed on through SetRegionalFormats(). The assertion checks that this step
    // kept the locale's separator.
    FormatSettings = FormatSettingsOf(QLocale(QString::fromLatin1(locale.Locale)));
    Dm->SetRegionalFormats();
    ASSERT_EQ(FormatSettings.DecimalSeparator, locale.Separator);
    // The list rounds to one decimal while the table keeps the value: 4.05 is stored as it is and
    // shown as 4.1. For 5,2, which is no number in any of these locales, just the unit appears; HI
    // appears without its unit.
    const struct {
        QByteArray Line;
        double Value;
        const char* Shown; // "." stands for the locale's separator
    } readings[] = {
        {"Cholesterol: 5.2 mmol/L", 5.2, "5.2mmol/L"},
        {"Cholesterol: >10.3mmol/L", 10.3, ">10.3mmol/L"},
        {"Cholesterol:    < 2.59 mmol/L", 2.59, "<2.6mmol/L"},
        {"Cholesterol: 200 mg/dL", 200, "200.0mg/dL"},
        {"Cholesterol: 4.05 mmol/L", 4.05, "4.1mmol/L"},
        {"Cholesterol: 5,2 mmol/L", 0, "mmol/L"},
        {"Cholesterol: HI mg/dL", 0, "HI"},
    };
    for (const auto& r : readings) {
        TImportRecord record = TypicalRecord("2013-05-07", "14:05:30", r.Line);
        // The label, its colon and one blank make 13 characters, so "Cholesterol: 5.2 mmol/L"
        // becomes "Control: 5.2 mmol/L" and both columns must show the same.
        record.ControlLine = "Control: " + r.Line.mid(13);
        Queue.Push(record);
    }
    Import();
    ASSERT_EQ(StoredRows(), static_cast<qint64>(std::size(readings)));
    TResultSet& list = Dm->qryCheckDataEntry;
    list.SetSort(QStringLiteral("FID"));
    for (int i = 0; i < static_cast<int>(std::size(readings)); ++i) {
        const auto& r = readings[i];
        for (const char* column : {"fTELVO_v", "fControl_v"})
            EXPECT_DOUBLE_EQ(Stored(i + 1, column).toDouble(), r.Value) << r.Line.constData();
        QString shown = QString::fromLatin1(r.Shown);
        shown.replace(u'.', locale.Separator);
        EXPECT_EQ(list.FieldAt(i, QStringLiteral("fTELVO_Cal")).AsString(), shown)
            << r.Line.constData();
        EXPECT_EQ(list.FieldAt(i, QStringLiteral("fControl_Cal")).AsString(), shown)
            << r.Line.constData();
    }
    EXPECT_EQ(Stored(1, "fTime"), QStringLiteral("2013-05-07 14:05:30.000"));
}

// The last argument names the instances; googletest needs those names to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Locales, ReadingsInEveryLocale,
                         testing::Values(TLocaleCase{"C", "C", u'.'},
                                         TLocaleCase{"German", "de_DE", u','},
                                         TLocaleCase{"French", "fr_FR", u','},
                                         TLocaleCase{"English", "en_US", u'.'}),
                         TCaseName());

TEST_F(RecordImportTest, AnEmptyQueueOnlyShowsTheCount) {
    ReceivedCount = 12;
    Import();
    EXPECT_EQ(Status, QStringLiteral("Received record 12"));
    EXPECT_EQ(ReceivedCount, 12);
    EXPECT_EQ(StoredRows(), 0);
    EXPECT_EQ(Dm->qryCheckDataEntry.RecordCount(), 0);
}

TEST_F(RecordImportTest, OpensTheListWhenItIsClosed) {
    // The data module opens the list when it is built, so the test has to close it to make the
    // import open it.
    Dm->qryCheckDataEntry.Close();
    Queue.Push(TypicalRecord());
    Import();
    EXPECT_TRUE(Dm->qryCheckDataEntry.Active());
    EXPECT_EQ(StoredRows(), 1);
}

TEST_F(RecordImportTest, AFailedBatchWriteLosesNothing) {
    const QByteArray key = DatabasePassword(Folder.DataFolder()).toUtf8();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Folder.DatabasePath()).constData(), &other),
              SQLITE_OK);
    // The key has to be set before the first statement, since an encrypted database cannot be read
    // without it.
    KeyEngineHandle(other, key);
    // The exclusive transaction of this second connection makes the import's write fail with
    // SQLITE_BUSY, whose text is "database is locked".
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    Queue.Push(TypicalRecord("2013-05-07"));
    Queue.Push(TypicalRecord("2013-05-08"));
    QString error;
    try {
        Import();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(error, QStringLiteral("database is locked"));
    // The guard still restored the list and the cursor; the rows wait.
    EXPECT_EQ(ScreenCursor(), TScreenCursor::Default);
    EXPECT_FALSE(Dm->qryCheckDataEntry.ControlsDisabled());
    // Both records are counted although the table has neither yet: they stay as pending rows of
    // the list until a later import writes them.
    EXPECT_EQ(Dm->qryCheckDataEntry.PendingCount(), 2);
    EXPECT_EQ(ReceivedCount, 2);

    // The lock has to go before the next import, which gets no new records and still writes the
    // two pending rows.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Import();
    EXPECT_EQ(StoredRows(), 2);
    EXPECT_EQ(Dm->qryCheckDataEntry.PendingCount(), 0);
}

// A result table that lacks two of the columns the import sets: the
// import's own boxes come up and the row is still stored.
TEST(RecordImportBoxesTest, FieldErrorsShowTheirBoxesAndTheRowIsStillPosted) {
    // Declared before conn and so destroyed after it, which ends the connection before the folder
    // is removed. In the same way q, which is given a pointer to conn, goes before conn does.
    QTemporaryDir dir;
    TSqlConnection conn;
    conn.Create(dir.path() + QStringLiteral("/t.dat"), QByteArrayLiteral("k"));
    conn.Execute(QStringLiteral(
        "CREATE TABLE Result_Log (fID INTEGER PRIMARY KEY AUTOINCREMENT, fPatientID INTEGER, "
        "fMeterType TEXT, fSN TEXT, fDate DATETIME, fTime DATETIME, fTime_String TEXT, "
        "fTELVO_s TEXT, fTELVO_v DOUBLE, fTELVO_Unit TEXT, fControl_s TEXT, fControl_v DOUBLE, "
        "fControl_Unit TEXT, fControl_Flag TEXT)"));
    TResultSet q(QStringLiteral("qryCheckDataEntry"));
    q.SetConnection(&conn);
    q.SetSQL({QStringLiteral("Select * from Result_Log")});

    TScriptedDialogService dialogs;
    const QString title = ApplicationTitle();
    // The first box gives the record line by line. The second names the missing column and runs
    // date, time, meter type, serial number and reading together with nothing between them.
    dialogs.Expect(TMessageBox{title,
                               QStringLiteral("Error Data\r\nMeter Type: TELVO\r\nA1234\r\n"
                                              "2013-05-07 14:05\r\nCholesterol: 5.2 mmol/L\r\n"),
                               TMsgIcon::None, TMsgButtons::Ok});
    dialogs.Expect(
        TMessageBox{title,
                    QStringLiteral("qryCheckDataEntry: Field 'fTELVO_Flag' not found\r\n\r\r"
                                   "2013-05-0714:05Meter Type: TELVOA1234"
                                   "Cholesterol: 5.2 mmol/L"),
                    TMsgIcon::None, TMsgButtons::Ok});
    TFakeRecordQueue queue;
    queue.Push(TypicalRecord());
    TRecordQueueSource<TFakeRecordQueue> source(queue);
    int count = 0;
    // The status callback may be null. The record still counts, although some of its fields could
    // not be set.
    ImportRecords(source, q, count, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(dialogs.Pending(), 0);
    TSqlStatement s = conn.Prepare(QStringLiteral(
        "SELECT fDate, fTime_String, fTELVO_s, fTELVO_Unit, fControl_s FROM Result_Log"));
    ASSERT_TRUE(s.Step());
    // What was set before each failure stays; the control reading never came.
    EXPECT_EQ(s.ColumnText(0), QStringLiteral("2013-05-07 14:05:00.000"));
    EXPECT_EQ(s.ColumnText(1), QStringLiteral("14:05"));
    EXPECT_EQ(s.ColumnText(2), QStringLiteral("Cholesterol: 5.2 mmol/L"));
    // The unit is stored although fTELVO_Flag failed, so the import sets the unit before the flag
    // and the control columns after it.
    EXPECT_EQ(s.ColumnText(3), QStringLiteral("mmol/L"));
    EXPECT_EQ(s.ColumnType(4), TSqlStatement::TColumnType::Null);
}

} // namespace
