#include "DataModule.h"
#include "HistoryStore.h"
#include "ReportDocument.h"
#include "ReportFixture.h"
#include "ReportTexts.h"
#include "ScriptedDialogService.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The date and time that begin a row of the table, as pdftotext lays it out.
const QRegularExpression RowStart(QStringLiteral("^\\s*(\\d{4}-\\d\\d-\\d\\d)\\s+(\\d\\d:\\d\\d)"),
                                  QRegularExpression::MultilineOption);

// The rows of the table a PDF holds, in its order: their dates and times.
QStringList TableRows(const QStringList& pages) {
    QStringList rows;
    for (qsizetype p = 1; p < pages.size(); ++p)
        for (auto match = RowStart.globalMatch(pages[p]); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            rows << m.captured(1) + u' ' + m.captured(2);
        }
    return rows;
}

QString RowText(const THistoryRecord& r) {
    return ReportTexts::DateText(r.TestDateTime) + u' ' + r.TimeText.trimmed();
}

TReportInput Streamed(TReportRows rows, std::optional<qint64> count) {
    TReportInput input;
    input.Rows = std::move(rows);
    input.Count = count;
    input.Patient = FullPatient();
    input.Unit = TUnitChoice::MmolPerL;
    input.ReportDate = At(2026, 12, 16, 10, 0);
    input.Program = QStringLiteral("VEXA Health Desk version 1.0.0");
    return input;
}

// A source handing over the records, each pass as `pass` changes them.
TReportRows Changing(std::vector<THistoryRecord> records,
                     std::function<void(int, std::vector<THistoryRecord>&)> pass) {
    auto passes = std::make_shared<int>(0);
    return [records, pass, passes](const THistoryVisitor& visit) {
        std::vector<THistoryRecord> handed = records;
        pass((*passes)++, handed);
        for (const THistoryRecord& r : handed)
            if (!visit(r))
                return false;
        return true;
    };
}

} // namespace

// Years of results every twenty minutes, a period of more than 120,000 of
// them (past 2,600 pages, where a text document's layout ran out of its
// coordinates and left one blank page), some removed, some with notes long
// enough to wrap: every result of the period is in the PDF once, in the
// order of the history, with the header row and the footer on every page.
TEST(ReportLengthTest, EveryResultOfALongPeriodIsInThePdf) {
    TStoreFolder folder;
    TScriptedDialogService dialogs;
    TDM dm;
    dm.adoConn.BeginTransaction();
    dm.adoConn.Execute(QStringLiteral(
        "INSERT INTO Result_Log_His (rowid, fID, fDate, fDateTime, fTime_String, fMeterType, "
        "fSN, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_v, fControl_Unit, fControl_Flag, "
        "fPatientID, fComments, fFasting, fRemoved, fTELVO_s) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 129999), "
        "t(i, moment) AS (SELECT i, datetime('2001-01-01', '+' || (i * 20) || ' minutes') FROM n) "
        "SELECT i + 1, i + 1, moment || '.000', datetime(moment, '+2 days') || '.000', "
        "strftime('%H:%M', moment), 'TELVO-C1', 'TV' || (20240117 + i / 40000), "
        "CASE WHEN i % 97 = 0 THEN NULL WHEN i % 5 = 0 THEN (3.0 + (i * 37 % 61) / 10.0) * 38.67 "
        "ELSE 3.0 + (i * 37 % 61) / 10.0 END, "
        "CASE WHEN i % 97 = 0 THEN '' WHEN i % 5 = 0 THEN 'mg/dL' ELSE 'mmol/L' END, "
        "CASE WHEN i % 97 = 0 THEN 'HI' ELSE '' END, "
        "CASE WHEN i % 50 = 0 THEN 4.85 END, CASE WHEN i % 50 = 0 THEN 'mmol/L' ELSE '' END, '', "
        "-1000, CASE WHEN i % 4999 = 0 THEN 'Retested after the walk: \"fasting\" since 20:00, "
        "felt well, slept badly' END, CASE WHEN i % 4999 = 0 THEN 1 END, "
        "CASE WHEN i % 997 = 5 THEN 1 ELSE 0 END, 'line ' || i FROM t"));
    dm.adoConn.Commit();

    THistoryFilter filter;
    filter.Period = {QDate(2001, 1, 15), QDate(2005, 9, 30)};
    const THistoryStore store(dm.adoConn);
    const qint64 count = store.Count(filter);
    ASSERT_GT(count, 120000);
    TReportInput input = Streamed(
        [&](const THistoryVisitor& visit) { return store.ForEach(filter, true, visit); }, count);
    input.Period = {filter.Period.From, filter.Period.To};

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("long.pdf"));
    const TSaveResult result = Report::WriteReportPdf(file, input);
    ASSERT_TRUE(result.Ok()) << result.Detail.toStdString();

    const QStringList pages = PdfPages(file);
    ASSERT_EQ(pages.size(), PdfInfo(file).Pages);
    QStringList expected;
    store.ForEach(filter, true, [&](const THistoryRecord& r) {
        expected << RowText(r);
        return true;
    });
    const QStringList rows = TableRows(pages);
    EXPECT_EQ(rows.size(), count);
    // Compared whole: the first difference is all a failure needs to show.
    for (qsizetype i = 0; i < std::min(rows.size(), expected.size()); ++i)
        ASSERT_EQ(rows[i], expected[i]) << "row " << i;
    const QRegularExpression header(
        QStringLiteral("Date\\s+Time\\s+Cholesterol[^\\n]*Control[^\\n]*Flags\\s+Meal\\s+Note"));
    for (qsizetype n = 1; n <= pages.size(); ++n) {
        const QString& page = pages[n - 1];
        ASSERT_TRUE(page.contains(QStringLiteral("Page %1 of %2").arg(n).arg(pages.size())))
            << "page " << n;
        if (n >= 2) {
            ASSERT_TRUE(header.match(page).hasMatch()) << "page " << n << " has no header row";
        }
    }
    EXPECT_TRUE(pages[0].contains(QStringLiteral("2001-01-15 to 2005-09-30")));
    EXPECT_TRUE(pages[0].simplified().contains(
        QStringLiteral("serial numbers TV20240117, TV20240118, TV20240119, TV20240120")));
    EXPECT_TRUE(pages.join(u'\n').simplified().contains(QStringLiteral("felt well, slept badly")));
}

// A report that would not hold exactly the results counted, or whose
// results change between counting its pages and painting them, is not
// written: the file there before stays as it was, and the box says why.
TEST(ReportLengthTest, AReportLackingResultsIsNotWritten) {
    const std::vector<THistoryRecord> records = DailyHistory(120);
    const auto same = [](int, std::vector<THistoryRecord>&) {};
    const struct {
        const char* Name;
        TReportRows Rows;
        std::optional<qint64> Count;
        QString Detail;
    } cases[] = {
        {"fewer than counted", Changing(records, same), 121,
         QStringLiteral("The report held 120 of the 121 results of the period.")},
        {"more than counted", Changing(records, same), 100,
         QStringLiteral("The report held 120 of the 100 results of the period.")},
        {"one gone before painting",
         Changing(records,
                  [](int pass, std::vector<THistoryRecord>& rows) {
                      if (pass > 0)
                          rows.erase(rows.begin() + 50);
                  }),
         std::nullopt, QStringLiteral("The results changed while the report was made.")},
        {"one more before painting",
         Changing(records,
                  [](int pass, std::vector<THistoryRecord>& rows) {
                      if (pass > 0)
                          rows.push_back(Result(999, At(2026, 1, 1), 5.0));
                  }),
         std::nullopt, QStringLiteral("The results changed while the report was made.")},
        {"a note before painting",
         Changing(records,
                  [](int pass, std::vector<THistoryRecord>& rows) {
                      if (pass > 0)
                          rows[3].Note = QStringLiteral("added meanwhile");
                  }),
         std::nullopt, QStringLiteral("The results changed while the report was made.")},
    };
    const QByteArray old = "the report the doctor already has\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.pdf"));
        ASSERT_TRUE(WriteFile(file, old));
        const TSaveResult result = Report::WriteReportPdf(file, Streamed(c.Rows, c.Count));
        EXPECT_EQ(result.Status, TSaveStatus::Failed);
        EXPECT_EQ(result.Detail, c.Detail);
        EXPECT_EQ(ReadAll(file), old);
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{QStringLiteral("report.pdf")});
    }
}

// The pages are laid out a page at a time for any caller that shows
// progress: told after each page with the pages there will be, and a stop
// raises TCancelled with nothing written.
TEST(ReportLengthTest, ProgressIsToldPerPageAndAStopWritesNothing) {
    const TReportInput input = Streamed(Changing(DailyHistory(300), [](int, auto&) {}), 300);
    const Report::TReportPlan plan = Report::PlanPdf(input);
    ASSERT_GE(plan.Pages(), 6);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    QList<std::pair<qint64, qint64>> told;
    ASSERT_TRUE(Report::WriteReportPdf(file, input, &plan, [&](qint64 done, qint64 pages) {
                    told.append({done, pages});
                    return true;
                }).Ok());
    QList<std::pair<qint64, qint64>> each;
    for (int n = 1; n <= plan.Pages(); ++n)
        each.append({n, plan.Pages()});
    EXPECT_EQ(told, each);
    EXPECT_EQ(PdfInfo(file).Pages, plan.Pages());

    for (const int stopAt : {1, 3, plan.Pages()}) {
        SCOPED_TRACE(stopAt);
        const QString stopped = dir.filePath(QStringLiteral("stopped.pdf"));
        EXPECT_THROW(Report::WriteReportPdf(stopped, input, &plan,
                                            [&](qint64 done, qint64) { return done < stopAt; }),
                     TCancelled);
        EXPECT_FALSE(QFile::exists(stopped));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("report.pdf")});
}

// A note longer than a whole page is split between pages at a line, the
// header row above each part; every word of it and every result after it
// are there, in order.
TEST(ReportLengthTest, ANoteLongerThanAPageContinuesOnTheNextPages) {
    std::vector<THistoryRecord> records = DailyHistory(80);
    QStringList words;
    for (int i = 1; i <= 600; ++i)
        words << QStringLiteral("w%1").arg(i, 3, 10, QChar(u'0'));
    records[10].Note = words.join(u' ');
    TReportInput input = Streamed(Changing(records, [](int, auto&) {}), 80);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("long note.pdf"));
    ASSERT_TRUE(Report::WriteReportPdf(file, input).Ok());

    const QStringList pages = PdfPages(file);
    ASSERT_GE(pages.size(), 5); // the summary, the note's pages, the rest
    QStringList expected;
    for (const THistoryRecord& r : records)
        expected << RowText(r);
    EXPECT_EQ(TableRows(pages), expected);
    const QString all = pages.join(u'\n');
    qsizetype at = -1;
    for (const QString& word : words) {
        const qsizetype next = all.indexOf(word, at + 1);
        ASSERT_GT(next, at) << word.toStdString() << " missing or out of order";
        at = next;
    }
    for (qsizetype n = 2; n <= pages.size(); ++n) {
        EXPECT_TRUE(pages[n - 1].contains(QStringLiteral("Flags"))) << "page " << n;
        EXPECT_TRUE(
            pages[n - 1].contains(QStringLiteral("Page %1 of %2").arg(n).arg(pages.size())));
    }
}
