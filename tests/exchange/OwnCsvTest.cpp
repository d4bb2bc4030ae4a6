// The program's own CSV read back by its import: every field of every
// result comes back as it went out, for every reading the meter can send
// and every note, and a file imported into the history it came from adds
// nothing and changes nothing.
#include "CsvImport.h"
#include "ExchangeFixture.h"
#include "FormatSettings.h"
#include "HistoryCsv.h"
#include "HistoryImport.h"
#include "PersonStore.h"
#include "RecordImport.h"
#include "ScopedTimeZone.h"
#include "SqlConnection.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The lines a meter sends, the simulator's kinds and the record format's
// edge cases: no blank before the unit, a flag in small letters with the
// number the meter sent beside it, no unit at all.
const char* const MeterLines[] = {
    "5.2 mmol/L",  "201 mg/dL",   "HI mg/dL",    "LO mmol/L",      "HI",
    "NA",          "<2.6 mmol/L", ">400 mg/dL",  "<2.59mmol/L",    "lo 3.1 mmol/L",
    "hi 12 mg/dL", "5",           "4.05 mmol/L", "  5.3   mmol/L",
};

const char* const Notes[] = {
    "",
    "plain",
    "\t=1+2",
    "'=x",
    "''=x",
    "'plain",
    "'",
    "=1+1",
    "-",
    "+49 30 1234",
    "@cmd",
    "\r+1",
    "a,b",
    "say \"hi\"",
    "two\nlines",
    "n\xC3\xBC"
    "chtern \xF0\x9F\x99\x82",
    "\t",
    "' =not a formula",
};

THistoryRecord WithReadings(const QString& cholesterol, const QString& control) {
    THistoryRecord r;
    const RecordText::TStoredReading c =
        RecordText::StoredReading(cholesterol, QStringLiteral("Cholesterol:"));
    const RecordText::TStoredReading k =
        RecordText::StoredReading(control, QStringLiteral("Control:"));
    r.CholesterolLine = c.Line;
    r.Cholesterol = c.Value;
    r.CholesterolUnit = c.Unit;
    r.CholesterolFlag = c.Flag;
    r.ControlLine = k.Line;
    r.Control = k.Value;
    r.ControlUnit = k.Unit;
    r.ControlFlag = k.Flag;
    return r;
}

// Every kind of field: each meter line as the cholesterol and as the
// control reading, each note, each meal relation, times as meters write
// them, download moments with milliseconds and in the hour the clocks
// repeat.
std::vector<THistoryRecord> EveryFieldKind() {
    std::vector<THistoryRecord> rows;
    TDateTime day = 0;
    TryEncodeDate(2024, 3, 4, day);
    const char* const times[] = {"08:05", "8:05 PM", "14:05:09", ""};
    TDateTime downloads[4] = {};
    TryEncodeDate(2024, 10, 27, downloads[0]); // 02:30 comes twice in Central Europe
    downloads[0] += (2.5 * 60) / (24 * 60);
    downloads[1] = day + 0.123456789;
    downloads[2] = day + 0.5;
    downloads[3] = day + 10.75 + 0.000001;
    int n = 0;
    const auto add = [&](THistoryRecord r) {
        r.Id = ++n;
        r.Key = n;
        r.TimeText = QString::fromUtf8(times[n % 4]);
        TDateTime time = 0;
        r.TestDateTime = day + n + (TryReadTimeOfDay(r.TimeText, time) ? time : 0);
        r.MeterType = n % 5 == 0 ? QStringLiteral("=Meter, \"Pro\"") : QStringLiteral("TELVO-C1");
        r.SerialNumber = n % 7 == 0 ? QStringLiteral("-TV 7") : QStringLiteral("TV2300001");
        r.Downloaded = downloads[n % 4];
        r.Meal = static_cast<TMealRelation>(n % 3);
        rows.push_back(r);
    };
    for (const char* line : MeterLines) {
        add(WithReadings(QStringLiteral("Cholesterol: ") + QString::fromLatin1(line), {}));
        add(WithReadings(QStringLiteral("Cholesterol: 5.0 mmol/L"),
                         QStringLiteral("Control: ") + QString::fromLatin1(line)));
    }
    for (const char* note : Notes) {
        THistoryRecord r = WithReadings(QStringLiteral("Cholesterol: 6.1 mmol/L"), {});
        r.Note = QString::fromUtf8(note);
        add(r);
    }
    return rows;
}

void ExpectReading(const RecordText::TStoredReading& read, const QString& line,
                   const std::optional<double>& value, const QString& unit, const QString& flag) {
    EXPECT_EQ(read.Line, line);
    EXPECT_EQ(read.Value, value) << line.toStdString();
    EXPECT_EQ(read.Unit, unit) << line.toStdString();
    EXPECT_EQ(read.Flag, flag) << line.toStdString();
}

TEST(OwnCsvTest, EveryFieldKindIsReadBackAsItWasWritten) {
    TScopedTimeZone zone(CentralEurope);
    const std::vector<THistoryRecord> written = EveryFieldKind();
    QBuffer in;
    in.setData(HistoryCsv::CsvText(written));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    TCsvImportReader reader(in);
    ASSERT_EQ(reader.ReadHeader(), TFileProblem::None);
    TImportRow row;
    for (const THistoryRecord& r : written) {
        ASSERT_TRUE(reader.Next(row));
        SCOPED_TRACE(r.CholesterolLine.toStdString() + " / " + r.ControlLine.toStdString() + " / " +
                     r.Note.toStdString());
        EXPECT_EQ(row.Problem, TRowProblem::None) << RowProblemText(row.Problem).toStdString();
        EXPECT_EQ(row.Test, r.TestDateTime);
        EXPECT_EQ(row.TimeText, r.TimeText);
        EXPECT_EQ(row.MeterType, r.MeterType);
        EXPECT_EQ(row.SerialNumber, r.SerialNumber);
        ExpectReading(row.Cholesterol, r.CholesterolLine, r.Cholesterol, r.CholesterolUnit,
                      r.CholesterolFlag);
        ExpectReading(row.Control, r.ControlLine, r.Control, r.ControlUnit, r.ControlFlag);
        ASSERT_TRUE(row.Downloaded.has_value());
        EXPECT_EQ(DateTimeToIsoText(*row.Downloaded), DateTimeToIsoText(r.Downloaded));
        EXPECT_EQ(row.Meal, r.Meal);
        EXPECT_EQ(row.Note, r.Note);
    }
    EXPECT_FALSE(reader.Next(row));
}

// A cell changed in a spreadsheet wins over the meter's line beside it:
// the line is only taken when it says what the cells say.
TEST(OwnCsvTest, ACellChangedBesideTheMetersLineWins) {
    const QByteArray header = HistoryCsv::HeaderLine + QByteArray("\r\n");
    const QByteArray tail = ",,,,TELVO-C1,TV1,,,,,Cholesterol: <2.59mmol/L,\r\n";
    QBuffer in;
    in.setData(header + "2024-03-04,08:00,2.59,mmol/L,<" + tail + "2024-03-04,08:00,4.4,mmol/L," +
               tail);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    TCsvImportReader reader(in);
    ASSERT_EQ(reader.ReadHeader(), TFileProblem::None);
    TImportRow row;
    ASSERT_TRUE(reader.Next(row));
    EXPECT_EQ(row.Cholesterol.Line, QStringLiteral("Cholesterol: <2.59mmol/L"));
    ASSERT_TRUE(reader.Next(row));
    EXPECT_EQ(row.Cholesterol.Line, QStringLiteral("Cholesterol: 4.4 mmol/L"));
    EXPECT_EQ(row.Cholesterol.Value, 4.4);
}

// Frames with the record format's edge cases, as the meter sends them.
QByteArray EdgeFrames() {
    const char* const readings[][2] = {
        {"Cholesterol: <2.59mmol/L", nullptr},
        {"Cholesterol: 5.6 mmol/L", "Control: lo 3.1 mmol/L"},
        {"Cholesterol: 5", nullptr},
        {"Cholesterol: HI", "Control: NA"},
        {"Cholesterol: LO mg/dL", "Control: hi 12.5 mmol/L"},
        {"Cholesterol: NA", nullptr},
        {"Cholesterol: >10.3 mmol/L", "Control: 5.2 mmol/L"},
        {"Cholesterol:  4.8   mmol/L", nullptr},
    };
    QByteArray bytes;
    int day = 1;
    for (const auto& r : readings) {
        // A day and a minute of its own for each record.
        bytes += "\x02\r\nTime: 2024-02-" + QByteArray::number(10 + day) + " 08:1" +
                 QByteArray::number((day + 1) % 10) +
                 "\r\nMeter Type: TELVO-C2\r\nSN: TV2399999\r\n";
        ++day;
        bytes += QByteArray(r[0]) + "\r\n";
        if (r[1])
            bytes += QByteArray(r[1]) + "\r\n";
        bytes += "\x03\r\n";
    }
    return bytes;
}

// The rows one side has and the other lacks, rather than two long lists.
void ExpectSameRows(const QStringList& actual, const QStringList& expected) {
    for (const QString& row : actual)
        EXPECT_TRUE(expected.contains(row)) << "not expected: " << row.toStdString();
    for (const QString& row : expected)
        EXPECT_TRUE(actual.contains(row)) << "missing: " << row.toStdString();
    EXPECT_EQ(actual.size(), expected.size());
}

class OwnCsvRoundTripTest : public ExchangeTest {
protected:
    // Every row of every table, each row one text of its columns'
    // names and values, the rows of a table in order.
    QStringList Tables(const QStringList& leaveOut = {}) {
        QStringList tables;
        TSqlStatement names = Dm.adoConn.Prepare(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        while (names.Step())
            tables << names.ColumnText(0);
        QStringList all;
        for (const QString& table : tables) {
            TSqlStatement s = Dm.adoConn.Prepare(QStringLiteral("SELECT * FROM %1").arg(table));
            QStringList rows;
            while (s.Step()) {
                QStringList columns;
                for (int c = 0; c < s.ColumnCount(); ++c) {
                    if (leaveOut.contains(table + u'.' + s.ColumnName(c)))
                        continue;
                    columns << s.ColumnName(c) + u'=' +
                                   (s.ColumnType(c) == TSqlStatement::TColumnType::Null
                                        ? QStringLiteral("<null>")
                                        : s.ColumnText(c));
                }
                rows << table + u':' + columns.join(u'|');
            }
            rows.sort();
            all += rows;
        }
        return all;
    }
    TImportOutcome Import(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const TImportPreview preview = PreviewImport(Dm.adoConn, file);
        EXPECT_EQ(preview.WithProblems(), 0);
        for (const TPreviewRow& row : preview.Listed)
            EXPECT_EQ(row.Problem, TRowProblem::None)
                << "line " << row.Line << ": " << RowProblemText(row.Problem).toStdString();
        file.seek(0);
        return StoreImport(Dm.adoConn, file, QStringLiteral("results.csv"), NotAssignedPatientID,
                           preview.Digest);
    }
    QTemporaryDir Dir;
};

TEST_F(OwnCsvRoundTripTest, ADownloadExportedAndImportedComesBackWhole) {
    TScopedTimeZone zone(CentralEurope);
    DownloadSimulated(60, 1);
    DownloadSimulated(60, 2);
    DownloadStream(EdgeFrames());
    TPersonStore people(Dm.adoConn);
    const std::vector<THistoryRecord> stored = THistoryStore(Dm.adoConn).Records({}, false);
    ASSERT_GT(stored.size(), std::size(Notes));
    for (std::size_t i = 0; i < std::size(Notes); ++i)
        people.SetNote(stored[i].Key, QString::fromUtf8(Notes[i]));
    people.SetMeal({stored[0].Key, stored[5].Key}, TMealRelation::Fasting);
    people.SetMeal({stored[1].Key}, TMealRelation::NotFasting);

    // The command line's export and the window's stream write the same file.
    const QString csv = Dir.filePath(QStringLiteral("all.csv"));
    ASSERT_TRUE(HistoryCsv::WriteCsv(csv, THistoryStore(Dm.adoConn).Records({}, false)).Ok());
    const QString streamed = Dir.filePath(QStringLiteral("streamed.csv"));
    ASSERT_TRUE(HistoryCsv::StreamCsv(streamed, [&](const THistoryStoredVisitor& visitor) {
                    return THistoryStore(Dm.adoConn).ForEachStored({}, visitor);
                }).Ok());
    QFile a(csv);
    QFile b(streamed);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QList<QByteArray> vectorLines = a.readAll().split('\n');
    const QList<QByteArray> streamLines = b.readAll().split('\n');
    ASSERT_EQ(vectorLines.size(), streamLines.size());
    for (qsizetype i = 0; i < vectorLines.size(); ++i)
        EXPECT_EQ(vectorLines[i].toStdString(), streamLines[i].toStdString());

    // Into the history it came from: nothing added, nothing changed.
    const QStringList before = Tables();
    const TImportOutcome same = Import(csv);
    ASSERT_EQ(same.Status, TImportOutcome::TStatus::Imported);
    EXPECT_EQ(same.Added, 0);
    ExpectSameRows(Tables(), before);

    // Into a history that holds none of it: every field of every result
    // as the download stored it, but the marks of the import itself (its
    // file and number) and the history's own row numbers, given in the
    // file's order.
    const QStringList marks = {QStringLiteral("Result_Log_His.fID"),
                               QStringLiteral("Result_Log_His.fSource"),
                               QStringLiteral("Result_Log_His.fImportID")};
    const auto history = [&] {
        return Tables(marks).filter(QRegularExpression(QStringLiteral("^Result_Log_His:")));
    };
    const QStringList downloaded = history();
    Dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His"));
    Dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log"));
    const TImportOutcome fresh = Import(csv);
    ASSERT_EQ(fresh.Status, TImportOutcome::TStatus::Imported);
    EXPECT_EQ(fresh.Added, static_cast<qint64>(stored.size()));
    ExpectSameRows(history(), downloaded);
}

} // namespace
