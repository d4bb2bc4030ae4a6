#include "DataModule.h"
#include "HistoryCsv.h"
#include "HistoryStore.h"
#include "ProgressLog.h"
#include "ReportDocument.h"
#include "ReportFixture.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int StoredRows = 3000;

// A history of a few thousand results in the database, the CSV's streamed
// source over it, and the period's results in memory for the rest.
class ReportCancelTest : public testing::Test {
protected:
    void SetUp() override {
        Dm.adoConn.Execute(
            QStringLiteral("INSERT INTO Result_Log_His (rowid, fID, fDate, fDateTime, "
                           "fTime_String, fMeterType, fSN, fTELVO_v, fTELVO_Unit, fTELVO_Flag, "
                           "fPatientID, fRemoved, fTELVO_s) "
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < %1), t(i, moment) AS (SELECT i, datetime('2020-01-01', "
                           "'+' || (i * 7) || ' hours') FROM n) "
                           "SELECT i + 1, i + 1, moment || '.000', moment || '.000', "
                           "strftime('%H:%M', moment), 'TELVO-C1', 'TV20240117', "
                           "3.0 + (i * 37 % 61) / 10.0, 'mmol/L', '', -1000, 0, 'line ' || i "
                           "FROM t")
                .arg(StoredRows - 1));
    }

    TSaveResult StreamCsv(const QString& file, const TProgress& progress) {
        const THistoryStore store(Dm.adoConn);
        return HistoryCsv::StreamCsv(
            file,
            [&](const THistoryStoredVisitor& visitor) {
                return store.ForEachStored(THistoryFilter(), visitor);
            },
            store.Count(THistoryFilter()), progress);
    }

    static TReportInput Report(std::vector<THistoryRecord> records) {
        TReportInput input;
        input.Statistics = HandStatistics(static_cast<int>(records.size()));
        input.Records = std::move(records);
        input.Patient = FullPatient();
        input.Unit = TUnitChoice::MmolPerL;
        input.ReportDate = At(2026, 12, 16, 10, 0);
        input.Program = QStringLiteral("VEXA Health Desk version 1.0.0");
        return input;
    }

    TStoreFolder Folder;
    TScriptedDialogService Dialogs;
    TDM Dm;
};

// One way of making a file with a progress, and what its progress counts
// to: its rows or its pages.
struct TWriteCase {
    const char* Name;
    std::function<TSaveResult(const QString&, const TProgress&)> Write;
    qint64 Total;
};

} // namespace

// Each export told to stop at its first call, at one in the middle and at
// its last raises TCancelled and leaves the folder as it was: the file
// that was there byte for byte, no temporary file beside it. Let run, its
// progress never goes back and ends at the whole.
TEST_F(ReportCancelTest, AStopAtAnyCallLeavesTheFolderAsItWas) {
    const std::vector<THistoryRecord> records = DailyHistory(700);
    const TReportInput input = Report(records);
    const Report::TReportPlan plan = Report::PlanPdf(input);
    ASSERT_GE(plan.Pages(), 10);
    const std::vector<TWriteCase> cases = {
        {"csv of results in memory",
         [&](const QString& file, const TProgress& progress) {
             return HistoryCsv::WriteCsv(file, records, progress);
         },
         700},
        {"csv streamed from the database",
         [&](const QString& file, const TProgress& progress) { return StreamCsv(file, progress); },
         StoredRows},
        {"pdf of a plan made before",
         [&](const QString& file, const TProgress& progress) {
             return Report::WriteReportPdf(file, input, &plan, progress);
         },
         plan.Pages()},
        {"pdf that plans itself",
         [&](const QString& file, const TProgress& progress) {
             return Report::WriteReportPdf(file, input, nullptr, progress);
         },
         plan.Pages()},
    };
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        TProgressLog whole;
        const TSaveResult written =
            c.Write(dir.filePath(QStringLiteral("whole.out")), whole.Progress());
        ASSERT_TRUE(written.Ok()) << written.Detail.toStdString();
        whole.ExpectSteadyTo(c.Total);
        ASSERT_GE(whole.Count(), 3);

        const QString target = dir.filePath(QStringLiteral("target.out"));
        ASSERT_TRUE(WriteFile(target, "the file the user had\n"));
        const std::map<std::string, std::string> before = FolderFiles(dir.path());
        for (const int stopAt : StopPoints(whole.Count())) {
            SCOPED_TRACE(testing::Message()
                         << "stopped at call " << stopAt << " of " << whole.Count());
            TProgressLog stopping(stopAt);
            EXPECT_THROW(c.Write(target, stopping.Progress()), TCancelled);
            EXPECT_EQ(stopping.Count(), stopAt);
            EXPECT_EQ(FolderFiles(dir.path()), before);
        }
        // Where no file was, none is left.
        const QString fresh = dir.filePath(QStringLiteral("fresh.out"));
        TProgressLog stopping(whole.Count());
        EXPECT_THROW(c.Write(fresh, stopping.Progress()), TCancelled);
        EXPECT_FALSE(QFile::exists(fresh));
    }
}

// The plan, made before the pages are counted for the user, counts the
// results laid out of the period's, and a stop at any call raises.
TEST_F(ReportCancelTest, ThePlanCountsResultsAndStopsAtAnyCall) {
    const TReportInput input = Report(DailyHistory(700));
    TProgressLog whole;
    const Report::TReportPlan plan = Report::PlanPdf(input, whole.Progress());
    EXPECT_EQ(plan.Rows, 700);
    whole.ExpectSteadyTo(700);
    // Laid out as often as the rows ask for, not once for the whole.
    EXPECT_GE(whole.Count(), 4);
    for (const int stopAt : StopPoints(whole.Count())) {
        SCOPED_TRACE(stopAt);
        TProgressLog stopping(stopAt);
        EXPECT_THROW(Report::PlanPdf(input, stopping.Progress()), TCancelled);
        EXPECT_EQ(stopping.Count(), stopAt);
    }
    // Streamed rows without a count have no total until the end.
    TReportInput streamed = input;
    streamed.Rows = [&](const THistoryVisitor& visit) {
        for (const THistoryRecord& r : input.Records)
            if (!visit(r))
                return false;
        return true;
    };
    streamed.Records.clear();
    TProgressLog uncounted;
    Report::PlanPdf(streamed, uncounted.Progress());
    uncounted.ExpectSteadyTo(700);
    for (std::size_t i = 0; i + 1 < uncounted.Calls.size(); ++i)
        EXPECT_EQ(uncounted.Calls[i].Total, 0);
}

// A report that plans itself tells nothing of its pages before they are
// known, then each page painted of all of them.
TEST_F(ReportCancelTest, AReportThatPlansItselfTellsThePagesOnceKnown) {
    const TReportInput input = Report(DailyHistory(300));
    const Report::TReportPlan plan = Report::PlanPdf(input);
    QTemporaryDir dir;
    TProgressLog log;
    ASSERT_TRUE(Report::WriteReportPdf(dir.filePath(QStringLiteral("r.pdf")), input, nullptr,
                                       log.Progress())
                    .Ok());
    std::vector<std::pair<qint64, qint64>> pages;
    for (const TProgressLog::TCall& call : log.Calls)
        if (call.Total != 0 || call.Done != 0)
            pages.emplace_back(call.Done, call.Total);
    std::vector<std::pair<qint64, qint64>> each;
    for (int n = 1; n <= plan.Pages(); ++n)
        each.emplace_back(n, plan.Pages());
    EXPECT_EQ(pages, each);
    EXPECT_GT(log.Count(), plan.Pages()); // the pass before the pages was told too
}

// The printer hears the same pages; a stop raises once the painter let the
// printer go.
TEST_F(ReportCancelTest, PrintingTellsItsPagesAndAStopRaises) {
    const TReportInput input = Report(DailyHistory(300));
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    Report::UseReportPage(printer);
    const Report::TReportPlan plan = Report::PlanReport(input, printer);
    printer.setFromTo(2, 5);
    TProgressLog whole;
    ASSERT_TRUE(Report::PrintReport(input, printer, 2, 5, &plan, whole.Progress()));
    whole.ExpectSteadyTo(4);
    EXPECT_EQ(whole.Count(), 4);
    TProgressLog stopping(2);
    EXPECT_THROW(Report::PrintReport(input, printer, 2, 5, &plan, stopping.Progress()), TCancelled);
    EXPECT_EQ(stopping.Count(), 2);
    EXPECT_NE(printer.printerState(), QPrinter::Active);
}
