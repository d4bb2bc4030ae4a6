/*
 * Checks that the history written to a CSV file straight from the stored rows has the same bytes
 * as the history read into records first. The fixture fills a database with awkward rows, once
 * numbered along their dates and once against them. For each filter the test builds the expected
 * text record by record, streams the same selection into a file and compares the two. A separate
 * test lets the row source throw part way and expects the error to come through and the folder to
 * stay empty.
 */
#include "DataModule.h"
#include "HistoryCsv.h"
#include "HistoryStore.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A history holding every text and value a CSV trips over, as the database
// can hold it: the stored bytes (including ones that are no UTF-8), NULLs,
// numbers stored where texts belong, dates in every form met.
struct TStoredCase {
    // The texts are pieces of SQL and not plain values: they are pasted into the INSERT as they
    // stand. A text therefore brings its own quotes, and NULL, a number, a blob or a char()
    // expression can stand in its place.
    const char* Date;
    const char* Downloaded;
    const char* Time;
    const char* Meter;
    const char* Serial;
    // Fills three columns at once, so it must always hold three values with commas between them.
    const char* Cholesterol; // value, unit, flag
    const char* Control;     // value, unit, flag
    const char* Person;
    const char* Note;
    const char* Fasting;
    int Removed;
};

// Several rows share a date, so the order among equals is compared too. Exactly one row is marked
// as removed, and the line count in the test below relies on that.
const TStoredCase StoredCases[] = {
    {"'2024-03-01 08:05:00.000'", "'2024-03-08 09:15:02.000'", "'08:05'", "'TELVO-C1'",
     "'TV20240117'", "5.2, 'mmol/L', ''", "NULL, '', ''", "1", "'nüchtern, 12 h 🙂'", "1", 0},
    {"'2024-03-01 08:05:00.000'", "'2024-07-01 12:00:00.000'", "'08:05'", "'Meter \"Pro\", v2'",
     "'SN,42'", "200, 'mg/dL', '<'", "4.85, 'mmol/L', ''", "2",
     "'after lunch' || char(13, 10) || 'second line'", "0", 0},
    {"'2024-03-02 20:05:00.000'", "'2024-03-09 09:15:02.000'", "'8:05 PM'",
     "'Cholestérol-Messgerät Ω'", "'№7 日本'", "400, 'mg/dL', '>'", "NULL, 'NA', 'NA'", "-1000",
     "'=HYPERLINK(\"http://x\")'", "NULL", 0},
    {"'2024-03-03 10:00:00.000'", "NULL", "'-2'", "'+1'", "'@SUM(A1)'", "0, '', 'HI'",
     "-1.5, 'mmol/L', ''", "NULL", "char(9) || '=1,2'", "2", 0},
    {"'2024-03-04 11:00:00.000'", "'not a date'", "''", "''", "''", "0, ' mg/dL ', ' hi '",
     "2.1, 'mmol/L', 'Lo'", "7", "X'41FF42C3'", "1", 0},
    // Units and flags with blanks past ASCII, and letters that only look
    // like a flag.
    {"'2024-03-04 11:00:00.000'", "'2024-03-11 11:00:00.000'", "'11:00'", "'TELVO-C1'",
     "'TV20240117'", "6.25, 'mmol/L' || char(160), char(12288) || 'na'",
     "4.4, char(11) || 'mmol/L', 'ＨＩ'", "1", "NULL", "NULL", 0},
    {"'2024-03-04 11:00:00.000'", "'2024-03-11 11:00:00.000'", "'11:00'", "'TELVO-C1'",
     "'TV20240117'", "5.1, 'mmol/L', ''", "NULL, '', ''", "1", "'removed'", "1", 1},
    // Dates as no download writes them; numbers where texts belong.
    {"NULL", "'2024-03-11 11:00:00.000'", "NULL", "NULL", "NULL", "NULL, NULL, NULL",
     "NULL, NULL, NULL", "NULL", "NULL", "NULL", 0},
    {"'not a date'", "'2024-03-11T11:00:00'", "1105", "42", "4.5", "'5.2', 'mmol/L', ''",
     "NULL, '', ''", "'1'", "12", "'yes'", 0},
    {"'2024-03-05'", "'2024-03-11 11:00'", "'11:00'", "'TELVO-C1'", "'TV20240117'",
     "199.95, 'mg/dL', ''", "NULL, '', ''", "2", "''", "0", 0},
    {"'2024-03-05T10:00:00.000'", "' 2024-03-11 11:00:00.000 '", "'10:00'", "'TELVO-C1'",
     "'TV20240117'", "0.30000000000000004, 'mmol/L', ''", "NULL, '', ''", "1", "'a\"b'", "1", 0},
    {"20240305", "'2024-13-11 11:00:00.000'", "'10:00'", "'TELVO-C1'", "'TV20240117'",
     "1e6, 'mmol/L', ''", "NULL, '', ''", "1", "''", "1", 0},
    {"'0001-01-01 00:00:00.000'", "'0001-01-01 00:00:00.000'", "'00:00'", "'TELVO-C1'",
     "'TV20240117'", "7.005, 'mmol/L', ''", "NULL, '', ''", "1", "''", "1", 0},
    {"'9999-12-31 23:59:59.999'", "'9999-12-31 23:59:59.999'", "'23:59'", "'TELVO-C1'",
     "'TV20240117'", "7, 'mmol/L', ''", "NULL, '', ''", "1", "X'EFBBBF3D31'", "1", 0},
};

class HistoryCsvStreamTest : public testing::TestWithParam<bool> {
protected:
    // The rows numbered in the order of their dates, or against it.
    void SetUp() override {
        // Only persons 1 and 2 exist. The rows also refer to 7, to -1000 and to NULL, so results
        // without a matching patient are covered, and the second name begins like a formula.
        Dm.adoConn.Execute(QStringLiteral("INSERT INTO Patient_info (fID, fProviderID, fFullName) "
                                          "VALUES (1, -1000, 'Anna Müller'), (2, -1000, '=Bob')"));
        const int count = static_cast<int>(std::size(StoredCases));
        Dm.adoConn.BeginTransaction();
        for (int i = 0; i < count; ++i) {
            const TStoredCase& c = StoredCases[i];
            // With 14 rows the first gets key 1 and the last 14, or the other way round. An order
            // that came from the row number instead of the date would show in one of the two runs.
            const int key = GetParam() ? i + 1 : count - i;
            // The first arg puts the key in for every %1, the next call fills %2 to %10 in one
            // pass, and the last two fill %11 and %12. Those last two also search the texts
            // already inserted, so a case must not contain a per cent sign followed by a digit.
            Dm.adoConn.Execute(
                QStringLiteral(
                    "INSERT INTO Result_Log_His (rowid, fID, fDate, fDateTime, fTime_String, "
                    "fMeterType, fSN, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_v, "
                    "fControl_Unit, fControl_Flag, fPatientID, fComments, fFasting, fRemoved, "
                    "fTELVO_s) VALUES (%1, %1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, "
                    "'line %1')")
                    .arg(key)
                    .arg(QString::fromUtf8(c.Date), QString::fromUtf8(c.Downloaded),
                         QString::fromUtf8(c.Time), QString::fromUtf8(c.Meter),
                         QString::fromUtf8(c.Serial), QString::fromUtf8(c.Cholesterol),
                         QString::fromUtf8(c.Control), QString::fromUtf8(c.Person),
                         QString::fromUtf8(c.Note))
                    .arg(QString::fromUtf8(c.Fasting))
                    .arg(c.Removed));
        }
        Dm.adoConn.Commit();
    }

    QByteArray Streamed(const THistoryFilter& filter) {
        const QString file = Dir.filePath(QStringLiteral("streamed.csv"));
        // A file left by the previous filter must not pass for the result of this one.
        QFile::remove(file);
        const TSaveResult result =
            HistoryCsv::StreamCsv(file, [&](const THistoryStoredVisitor& visitor) {
                // Hands the visitor straight to the store, so no list of rows is built in between.
                return THistoryStore(Dm.adoConn).ForEachStored(filter, visitor);
            });
        EXPECT_TRUE(result.Ok()) << result.Detail.toStdString();
        QFile read(file);
        // A file that cannot be opened gives an empty text, which never equals the expected one,
        // as that has at least the header line.
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }
    // The rows read into memory the way every other pass reads them, each
    // written as a line of its own, in the order the store hands them.
    QByteArray InMemory(const THistoryFilter& filter) {
        // The header is written here once, so a filter that finds nothing still expects a file
        // with that single line.
        QByteArray text = QByteArray(HistoryCsv::HeaderLine) + "\r\n";
        THistoryStore(Dm.adoConn).ForEach(filter, true, [&](const THistoryRecord& r) {
            const QByteArray one = HistoryCsv::CsvText({r});
            // CsvText puts the header before the record, so everything up to the first line break
            // is cut off, and the 2 skips the break itself. Later breaks, such as one inside a
            // note, stay. This works only while the header is a single line.
            text += one.mid(one.indexOf("\r\n") + 2);
            return true;
        });
        return text;
    }

    // Members are made from top to bottom and destroyed in reverse, so the folder and the dialogs
    // exist before Dm and outlive it.
    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
    QTemporaryDir Dir;
};

} // namespace

TEST_P(HistoryCsvStreamTest, WritesTheBytesOfTheRowsReadIntoMemory) {
    // The last period starts on 2 March and ends on 1 March, so no date can lie inside it.
    const struct {
        const char* Name;
        THistoryFilter Filter;
    } filters[] = {
        {"all", {}},
        {"a period", {{QDate(2024, 3, 2), QDate(2024, 3, 4)}}},
        {"a person", {{}, false, 1}},
        {"no person", {{}, false, NotAssignedPatientID}},
        {"fasting only", {{}, false, std::nullopt, true}},
        {"from 2030 on", {{QDate(2030, 1, 1), std::nullopt}}},
        {"an empty period", {{QDate(2024, 3, 2), QDate(2024, 3, 1)}}},
    };
    for (const auto& f : filters) {
        // Names the filter in a failure message, since all filters share one test.
        SCOPED_TRACE(f.Name);
        const QByteArray expected = InMemory(f.Filter);
        EXPECT_EQ(Streamed(f.Filter), expected);
        // Comparing the two texts alone would also succeed if both lacked the special rows. With
        // 14 cases, one of them removed, the count is 13 rows, the header and the break in a note:
        // 15.
        if (QByteArrayView(f.Name) == "all") {
            // The fixture reaches the cases it was made for.
            // The header, a line per row kept, a line break in a note.
            EXPECT_EQ(expected.count("\r\n"), std::size(StoredCases) - 1 + 1 + 1);
            // These three bytes are the replacement character in UTF-8, which takes the place of
            // bytes that cannot be decoded.
            EXPECT_TRUE(expected.contains("\xEF\xBF\xBD")) << "a damaged note";
            // The removed case has this word as its note, so the line would give it away if it
            // were exported.
            EXPECT_FALSE(expected.contains(",removed\r\n"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Numbering, HistoryCsvStreamTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names in place of the bare values 0 and
                             // 1.
                             return std::string(info.param ? "InDateOrder" : "AgainstDateOrder");
                         });

// A source that fails part way leaves no file behind.
TEST(HistoryCsvStreamFailureTest, ASourceThatFailsLeavesNoFile) {
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.csv"));
    const QByteArray note = "first";
    // Delivers one row before it throws, so the failure comes after writing has had a chance to
    // begin. The return type is spelled out because the body has no return statement to derive it
    // from.
    const auto failing = [&](const THistoryStoredVisitor& visitor) -> bool {
        THistoryStoredRow row;
        row.Note = note;
        visitor(row);
        throw std::runtime_error("database is locked");
    };
    // The exception has to reach the caller and not be swallowed or turned into a save result.
    EXPECT_ANY_THROW(HistoryCsv::StreamCsv(broken, failing));
    EXPECT_FALSE(QFileInfo::exists(broken));
    // Also catches a leftover under another name, such as a temporary file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
