#include "ExchangeFixture.h"
#include "FhirExport.h"
#include "HistoryImport.h"
#include "ProgressLog.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr int ImportRows = 10000;

class ExchangeCancelTest : public ExchangeTest {
protected:
    // A file of results of other days than the history's, long enough to
    // be read in several blocks.
    QString ImportFile() {
        QByteArray text = "date,cholesterol,cholesterol_unit,note\r\n";
        for (int i = 0; i < ImportRows; ++i)
            text += QDate(1990, 1, 1).addDays(i).toString(Qt::ISODate).toLatin1() +
                    " 08:" + QByteArray::number(10 + i % 50) + ',' +
                    QByteArray::number(3.0 + (i * 37 % 61) / 10.0) + ",mmol/L,row " +
                    QByteArray::number(i) + "\r\n";
        // And one row with a problem, which the import leaves out.
        text += "not a date,5.0,mmol/L,\r\n";
        const QString path = Dir.filePath(QStringLiteral("results.csv"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(text), text.size());
        return path;
    }
    TImportPreview Preview(const QString& path, const TProgress& progress) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return PreviewImport(Dm.adoConn, file, progress);
    }
    TImportOutcome Store(const QString& path, const QByteArray& digest, const TProgress& progress) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return StoreImport(Dm.adoConn, file, QStringLiteral("results.csv"), -1000, digest,
                           progress);
    }
    // The database's folder, the database and its journal, byte for byte.
    std::map<std::string, std::string> Database() const {
        return FolderFiles(QFileInfo(Dm.adoConn.DatabasePath()).absolutePath());
    }

    QTemporaryDir Dir;
};

} // namespace

// The FHIR export counts the person's rows of the period read of them all;
// told to stop at its first call, one in the middle or its last, it raises
// TCancelled and leaves the folder as it was: the old file byte for byte,
// no temporary file, and no file where there was none.
TEST_F(ExchangeCancelTest, AStopOfTheFhirExportLeavesTheFolderAsItWas) {
    ASSERT_GT(DownloadSimulated(400, 7).New, 0);
    ASSERT_GT(DownloadSimulated(400, 8).New, 0);
    const qint64 rows = Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His"));
    ASSERT_GT(rows, 700);
    TFhirRequest request;
    request.Now = 46000;
    TProgressLog whole;
    ASSERT_TRUE(Fhir::WriteBundle(Dm.adoConn, Dir.filePath(QStringLiteral("whole.json")), request,
                                  whole.Progress())
                    .Ok());
    whole.ExpectSteadyTo(rows);
    ASSERT_GE(whole.Count(), 4);

    const QString target = Dir.filePath(QStringLiteral("target.json"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{\"the\": \"bundle the clinic has\"}\n");
    old.close();
    const std::map<std::string, std::string> before = FolderFiles(Dir.path());
    for (const int stopAt : StopPoints(whole.Count())) {
        SCOPED_TRACE(stopAt);
        TProgressLog stopping(stopAt);
        EXPECT_THROW(Fhir::WriteBundle(Dm.adoConn, target, request, stopping.Progress()),
                     TCancelled);
        EXPECT_EQ(stopping.Count(), stopAt);
        EXPECT_EQ(FolderFiles(Dir.path()), before);
    }
    const QString fresh = Dir.filePath(QStringLiteral("fresh.json"));
    TProgressLog stopping(whole.Count());
    EXPECT_THROW(Fhir::WriteBundle(Dm.adoConn, fresh, request, stopping.Progress()), TCancelled);
    EXPECT_FALSE(QFile::exists(fresh));
}

// The preview and the import count the bytes of the file read of its size.
// Stopped at any call, either raises TCancelled and the database is as it
// was byte for byte, its journal gone; let run, the import adds the rows.
TEST_F(ExchangeCancelTest, AStopOfThePreviewOrTheImportLeavesTheDatabaseAsItWas) {
    DownloadSimulated(50, 7);
    const QString csv = ImportFile();
    const qint64 size = QFileInfo(csv).size();
    TProgressLog previewed;
    const TImportPreview preview = Preview(csv, previewed.Progress());
    EXPECT_EQ(preview.New, ImportRows);
    previewed.ExpectSteadyTo(size);
    ASSERT_GE(previewed.Count(), 5); // a call for each block read

    const std::map<std::string, std::string> before = Database();
    const qint64 rows = Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His"));
    for (const int stopAt : StopPoints(previewed.Count())) {
        SCOPED_TRACE(testing::Message() << "preview stopped at " << stopAt);
        TProgressLog stopping(stopAt);
        EXPECT_THROW(Preview(csv, stopping.Progress()), TCancelled);
        EXPECT_EQ(stopping.Count(), stopAt);
    }
    // The import reads as the preview did, so it makes as many calls.
    for (const int stopAt : StopPoints(previewed.Count())) {
        SCOPED_TRACE(testing::Message() << "import stopped at " << stopAt);
        TProgressLog stopping(stopAt);
        EXPECT_THROW(Store(csv, preview.Digest, stopping.Progress()), TCancelled);
        EXPECT_EQ(stopping.Count(), stopAt);
        EXPECT_EQ(Database(), before);
        EXPECT_FALSE(LastImport(Dm.adoConn).has_value());
    }

    TProgressLog stored;
    const TImportOutcome outcome = Store(csv, preview.Digest, stored.Progress());
    EXPECT_EQ(outcome.Status, TImportOutcome::TStatus::Imported);
    EXPECT_EQ(outcome.Added, ImportRows);
    stored.ExpectSteadyTo(size);
    EXPECT_EQ(stored.Count(), previewed.Count());
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His")), rows + ImportRows);
}

// The undo counts the rows it removes, a step at a time; stopped at any
// call it raises TCancelled and changes nothing: the database byte for
// byte, the import still the one to undo. Let run, it removes them all.
TEST_F(ExchangeCancelTest, AStopOfTheUndoChangesNothing) {
    DownloadSimulated(50, 7);
    const qint64 downloaded = Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His"));
    const QString csv = ImportFile();
    ASSERT_EQ(Store(csv, {}, {}).Added, ImportRows);
    // A first undo shows how many calls it makes; the import is then made
    // again for the stops.
    TProgressLog whole;
    EXPECT_EQ(UndoLastImport(Dm.adoConn, whole.Progress()), ImportRows);
    whole.ExpectSteadyTo(ImportRows);
    ASSERT_GE(whole.Count(), 10);
    ASSERT_EQ(Store(csv, {}, {}).Added, ImportRows);
    const std::optional<TPastImport> last = LastImport(Dm.adoConn);
    ASSERT_TRUE(last.has_value());

    const std::map<std::string, std::string> before = Database();
    for (const int stopAt : StopPoints(whole.Count())) {
        SCOPED_TRACE(stopAt);
        TProgressLog stopping(stopAt);
        EXPECT_THROW(UndoLastImport(Dm.adoConn, stopping.Progress()), TCancelled);
        EXPECT_EQ(stopping.Count(), stopAt);
        EXPECT_EQ(Database(), before);
        ASSERT_TRUE(LastImport(Dm.adoConn).has_value());
        EXPECT_EQ(LastImport(Dm.adoConn)->Id, last->Id);
    }
    EXPECT_EQ(UndoLastImport(Dm.adoConn), ImportRows);
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His")), downloaded);
}
