#include "HistoryImport.h"
#include "ExchangeFixture.h"
#include "HistoryCsv.h"
#include "PersonStore.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class HistoryImportTest : public ExchangeTest {
protected:
    // The whole history as the program's own CSV.
    QString ExportCsv(const QString& name) {
        const QString path = Dir.filePath(name);
        const TSaveResult saved =
            HistoryCsv::WriteCsv(path, THistoryStore(Dm.adoConn).Records({}, false));
        EXPECT_TRUE(saved.Ok()) << saved.Detail.toStdString();
        return path;
    }
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    TImportPreview Preview(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return PreviewImport(Dm.adoConn, file);
    }
    TImportOutcome Store(const QString& path, qint64 person = -1000, QByteArray digest = {}) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return StoreImport(Dm.adoConn, file, QStringLiteral("results.csv"), person, digest);
    }
    QTemporaryDir Dir;
};

// The program's own CSV brings every result back as it was downloaded,
// once; the undo takes back exactly what the import added.
TEST_F(HistoryImportTest, OwnCsvRoundTripOnceAndUndo) {
    DownloadSimulated(120, 7);
    DownloadSimulated(120, 8);
    // Notes and meal relations, some of them texts a CSV must quote or
    // guard, come back with their results.
    TPersonStore people(Dm.adoConn);
    const std::vector<THistoryRecord> stored = THistoryStore(Dm.adoConn).Records({}, false);
    ASSERT_GT(stored.size(), 10u);
    people.SetNote(stored[0].Key, QStringLiteral("after lunch, \"big\" one"));
    people.SetNote(stored[1].Key, QStringLiteral("=1+1"));
    people.SetNote(stored[2].Key, QStringLiteral("zwei\nZeilen, Größe"));
    people.SetMeal({stored[0].Key, stored[3].Key}, TMealRelation::Fasting);
    people.SetMeal({stored[4].Key}, TMealRelation::NotFasting);
    const QStringList before = HistoryRows();
    ASSERT_GT(before.size(), 200);
    const QString csv = ExportCsv(QStringLiteral("all.csv"));
    // Another computer, or a history lost: nothing of these results is left.
    Dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His"));
    Dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log"));

    const TImportPreview preview = Preview(csv);
    EXPECT_EQ(preview.FileProblem, TFileProblem::None);
    EXPECT_EQ(preview.New, before.size());
    EXPECT_EQ(preview.WithProblems(), 0);
    EXPECT_EQ(static_cast<qint64>(preview.Listed.size()), preview.Rows);
    const TImportOutcome first = Store(csv, -1000, preview.Digest);
    ASSERT_EQ(first.Status, TImportOutcome::TStatus::Imported);
    EXPECT_EQ(first.Added, before.size());
    EXPECT_EQ(HistoryRows(), before);
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fSource = "
                                    "'results.csv' AND fImportID = %1")
                         .arg(first.ImportId)),
              before.size());
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log")), 0);

    const TImportPreview again = Preview(csv);
    EXPECT_EQ(again.Known, before.size());
    EXPECT_EQ(again.New, 0);
    EXPECT_EQ(Store(csv).Added, 0);

    // The import that added nothing leaves the last real one to undo.
    const std::optional<TPastImport> last = LastImport(Dm.adoConn);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->Added, before.size());
    EXPECT_EQ(UndoLastImport(Dm.adoConn), before.size());
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His")), 0);
    EXPECT_FALSE(LastImport(Dm.adoConn).has_value());
    EXPECT_EQ(UndoLastImport(Dm.adoConn), 0);
}

// Imported rows go to the history of the chosen person; results the
// history holds, removed ones included, are not added again, and rows with
// a problem never are.
TEST_F(HistoryImportTest, AddsOnlyNewGoodRowsForThePerson) {
    TFakeRecordQueue queue;
    queue.Push(TypicalRecord("2013-05-07"));
    queue.Push(TypicalRecord("2013-05-08"));
    Download(std::move(queue));
    Dm.adoConn.Execute(
        QStringLiteral("UPDATE Result_Log_His SET fRemoved = 1 WHERE fDate LIKE '2013-05-08%'"));
    const QByteArray header = "date;time;cholesterol;cholesterol_unit;control;control_unit;"
                              "meter_type;serial_number\r\n";
    const QString path = WriteFile(QStringLiteral("mixed.csv"),
                                   header + "2013-05-07;14:05;5,2;mmol/L;4,8;mmol/L;TELVO;A1234\r\n"
                                            "2013-05-08;14:05;5,2;mmol/L;4,8;mmol/L;TELVO;A1234\r\n"
                                            "2013-05-09;14:05;5,2;mmol/L;4,8;mmol/L;TELVO;A1234\r\n"
                                            "03/04/2024;14:05;5,2;mmol/L;;;TELVO;A1234\r\n"
                                            "2013-05-10;09:00;212;mg/dL;;;TELVO;A1234\r\n");
    const TImportPreview preview = Preview(path);
    EXPECT_EQ(preview.Known, 2);
    EXPECT_EQ(preview.New, 2);
    EXPECT_EQ(preview.Problems[static_cast<std::size_t>(TRowProblem::AmbiguousDate)], 1);
    ASSERT_EQ(preview.Listed.size(), 5u);
    EXPECT_TRUE(preview.Listed[1].Known);
    EXPECT_EQ(preview.Listed[3].Line, 5);

    const TImportOutcome outcome = Store(path, 5, preview.Digest);
    EXPECT_EQ(outcome.Added, 2);
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fPatientID = 5 "
                                    "AND fSource = 'results.csv' AND fRemoved = 0")),
              2);
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fRemoved = 1")), 1);
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log")), 2);
    // The history's own numbering goes on: rowid and fID one value, past the rest.
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE rowid <> fID")), 0);
    EXPECT_EQ(Number(QStringLiteral("SELECT MIN(rowid) FROM Result_Log_His WHERE fImportID = %1")
                         .arg(outcome.ImportId)),
              3);
}

// A result the list of a download holds never leaves the history: the
// undo keeps it, as a downloaded result.
TEST_F(HistoryImportTest, UndoKeepsResultsTheListHolds) {
    TFakeRecordQueue queue;
    queue.Push(TypicalRecord("2013-05-07"));
    queue.Push(TypicalRecord("2013-05-08"));
    Download(std::move(queue));
    const QString csv = ExportCsv(QStringLiteral("two.csv"));
    Dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His WHERE fDate LIKE '2013-05-08%'"));
    Dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log WHERE fDate LIKE '2013-05-07%'"));
    Dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log_His WHERE fDate LIKE '2013-05-07%'"));
    EXPECT_EQ(Store(csv).Added, 2);
    EXPECT_EQ(UndoLastImport(Dm.adoConn), 1);
    EXPECT_EQ(HistoryRows(), QStringList{HistoryRows(QStringLiteral("fDate LIKE '2013-05-08%'"))});
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fImportID IS NULL "
                                    "AND fSource IS NULL")),
              1);
}

// A file that changed after its preview is not imported at all.
TEST_F(HistoryImportTest, FileChangedSincePreviewStoresNothing) {
    const QByteArray rows = "date,cholesterol,cholesterol_unit\r\n2013-05-07,5.2,mmol/L\r\n";
    const QString path = WriteFile(QStringLiteral("changing.csv"), rows);
    const TImportPreview preview = Preview(path);
    EXPECT_EQ(preview.New, 1);
    WriteFile(QStringLiteral("changing.csv"), rows + "2013-05-08,5.3,mmol/L\r\n");
    const TImportOutcome outcome = Store(path, -1000, preview.Digest);
    EXPECT_EQ(outcome.Status, TImportOutcome::TStatus::FileChanged);
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His")), 0);
    EXPECT_FALSE(LastImport(Dm.adoConn).has_value());
}

// The import adds its rows without the per-row day trigger: the days of
// its rows must still be marked for the figures, and the trigger must be
// back as it was, after an import and after one that stored nothing.
TEST_F(HistoryImportTest, ImportMarksItsDaysAndKeepsTheDayTrigger) {
    const auto triggerSql = [this] {
        TSqlStatement s =
            Dm.adoConn.Prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = "
                                              "'trigger' AND name = 'History_Day_Insert'"));
        return s.Step() ? s.ColumnText(0) : QString();
    };
    const auto staleDays = [this] {
        TSqlStatement s = Dm.adoConn.Prepare(
            QStringLiteral("SELECT group_concat(fDay, ' ') FROM (SELECT fDay FROM "
                           "History_Day_Stale ORDER BY fDay)"));
        return s.Step() ? s.ColumnText(0) : QString();
    };
    const QString trigger = triggerSql();
    ASSERT_FALSE(trigger.isEmpty());
    Dm.adoConn.Execute(QStringLiteral("DELETE FROM History_Day_Stale"));
    const QString path = WriteFile(QStringLiteral("days.csv"),
                                   "date,cholesterol,cholesterol_unit\r\n2013-05-09,5.2,mmol/L\r\n"
                                   "2013-05-07,5.3,mmol/L\r\n2013-05-09,5.4,mmol/L\r\n"
                                   "03/04/2013,5.5,mmol/L\r\n");
    EXPECT_EQ(Store(path).Added, 3);
    EXPECT_EQ(staleDays(), QStringLiteral("2013-05-07 2013-05-09"));
    EXPECT_EQ(triggerSql(), trigger);

    // A second import adds nothing and marks nothing; one of a changed
    // file stores nothing: the trigger stays either way, and still marks.
    Dm.adoConn.Execute(QStringLiteral("DELETE FROM History_Day_Stale"));
    EXPECT_EQ(Store(path).Added, 0);
    EXPECT_EQ(Store(path, -1000, QByteArray("another file")).Status,
              TImportOutcome::TStatus::FileChanged);
    EXPECT_EQ(staleDays(), QString());
    EXPECT_EQ(triggerSql(), trigger);
    EXPECT_EQ(UndoLastImport(Dm.adoConn), 3);
    EXPECT_EQ(staleDays(), QStringLiteral("2013-05-07 2013-05-09"));
}

// The preview's counts are what the import then adds: a result the file
// repeats is one result, said as a repeat, also when the history holds it;
// the counts add up to the file's rows.
TEST_F(HistoryImportTest, RepeatedRowsAreCountedOnceAndThePreviewIsWhatIsAdded) {
    TFakeRecordQueue queue;
    queue.Push(TypicalRecord("2013-05-07"));
    Download(std::move(queue));
    const QString known = ExportCsv(QStringLiteral("known.csv"));
    QFile knownFile(known);
    ASSERT_TRUE(knownFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> own = knownFile.readAll().split('\n');
    ASSERT_GE(own.size(), 2);
    const QByteArray header = own[0] + '\n';
    const QByteArray knownRow = own[1] + '\n';
    const QByteArray row = "2013-05-09,09:00,5.2,mmol/L,,,,,TELVO-C1,TV1,,,,,,\r\n";
    const QByteArray other = "2013-05-10,09:00,5.2,mmol/L,,,,,TELVO-C1,TV1,,,,,,\r\n";
    const QByteArray bad = "2013-05-11,25:61,5.2,mmol/L,,,,,TELVO-C1,TV1,,,,,,\r\n";
    QByteArray bytes = header;
    for (int i = 0; i < 5; ++i)
        bytes += row + knownRow + bad;
    bytes += other;
    const QString path = WriteFile(QStringLiteral("repeated.csv"), bytes);

    const TImportPreview preview = Preview(path);
    EXPECT_EQ(preview.FileProblem, TFileProblem::None);
    EXPECT_EQ(preview.Rows, 16);
    EXPECT_EQ(preview.New, 2);
    EXPECT_EQ(preview.Known, 1);
    EXPECT_EQ(preview.Repeated, 8);
    EXPECT_EQ(preview.Problems[static_cast<std::size_t>(TRowProblem::BadTime)], 5);
    EXPECT_EQ(preview.New + preview.Known + preview.Repeated + preview.WithProblems(),
              preview.Rows);
    ASSERT_EQ(preview.Listed.size(), 16u);
    EXPECT_FALSE(preview.Listed[0].Repeats);
    EXPECT_TRUE(preview.Listed[1].Known);
    EXPECT_FALSE(preview.Listed[1].Repeats);
    EXPECT_TRUE(preview.Listed[3].Repeats);
    EXPECT_TRUE(preview.Listed[4].Repeats);
    EXPECT_FALSE(preview.Listed[5].Repeats);
    EXPECT_FALSE(preview.Listed[15].Repeats);
    EXPECT_EQ(RepeatedRowsText(preview.Repeated),
              QStringLiteral("8 rows repeat another row of the file."));

    const TImportOutcome outcome = Store(path, -1000, preview.Digest);
    ASSERT_EQ(outcome.Status, TImportOutcome::TStatus::Imported);
    EXPECT_EQ(outcome.Added, preview.New);
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fImportID = %1")
                         .arg(outcome.ImportId)),
              preview.New);
}

} // namespace
