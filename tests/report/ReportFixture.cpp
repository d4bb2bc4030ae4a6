/*
 * Builds the sample histories, statistics, patient and chart that the tests feed in, and runs the
 * outside programs that read the results back. The history builders make each record through At
 * and Result, then overwrite the fields that should differ. Values come from the loop index with
 * no randomness, so the data is the same on each run. PdfPages and PdfInfo go through RunProgram
 * and report a failed run as a failed expectation, then carry on with whatever output there is.
 */
#include "ReportFixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

TDateTime At(int year, int month, int day, int hour, int minute, int second) {
    // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so a bad date
    // is recorded as a failure and the code goes on; the zeros give it a defined start.
    TDateTime date = 0;
    TDateTime time = 0;
    EXPECT_TRUE(TryEncodeDate(year, month, day, date));
    EXPECT_TRUE(TryEncodeTime(hour, minute, second, 0, time));
    return ComposeDateTime(date, time);
}

THistoryRecord Result(qint64 id, TDateTime test, double value) {
    THistoryRecord r;
    r.Id = id;
    r.TestDateTime = test;
    // Date-times count in days, so this is three days and six hours after the test.
    r.Downloaded = test + 3.25;
    TDateTimeParts p;
    TryDecodeDateTime(test, p);
    r.TimeText = QString::asprintf("%02d:%02d", p.Hour, p.Minute);
    r.MeterType = QStringLiteral("TELVO-C1");
    r.SerialNumber = QStringLiteral("TV20240117");
    r.CholesterolLine = QStringLiteral("Cholesterol: %1 mmol/L").arg(value);
    r.Cholesterol = value;
    r.CholesterolUnit = UnitMmolPerL;
    return r;
}

std::vector<THistoryRecord> DailyHistory(int count) {
    std::vector<THistoryRecord> rows;
    const TDateTime start = At(2025, 1, 1, 8, 30);
    for (int i = 0; i < count; ++i) {
        // The extra 0.01 day is 14.4 minutes, at most 57.6, so times vary while dates still rise.
        // The value steps through 50 tenths: i = 8 gives 56 % 50 = 6, hence 3.6.
        THistoryRecord r = Result(i + 1, start + i + (i % 5) * 0.01, 3.0 + (i * 7 % 50) / 10.0);
        // The first match wins where the cycles meet, which first happens at i = 390 (17 x 23 =
        // 391). With 300 results that leaves 17 HI, 13 LO and 10 control tests.
        if (i % 17 == 16) {
            r.CholesterolFlag = QStringLiteral("HI");
            r.Cholesterol = std::nullopt;
            r.CholesterolUnit.clear();
        } else if (i % 23 == 22) {
            r.CholesterolFlag = QStringLiteral("LO");
            r.Cholesterol = std::nullopt;
            r.CholesterolUnit.clear();
        } else if (i % 29 == 28) {
            r.Cholesterol = std::nullopt;
            r.CholesterolUnit = QStringLiteral("NA");
            r.CholesterolFlag = QStringLiteral("NA");
            r.Control = 4.8;
            r.ControlUnit = UnitMmolPerL;
        }
        rows.push_back(r);
    }
    return rows;
}

std::vector<THistoryRecord> YearOfResults() {
    std::vector<THistoryRecord> rows;
    for (int i = 0; i < 30; ++i) {
        // Integer division spreads the months: i = 29 gives 1 + 348 / 30 = 12. Days stay within 3
        // to 27 and so exist in any month. Dates do not always rise: i = 5 is 8 March, i = 7 is 5
        // March.
        const int month = 1 + i * 12 / 30;
        const int day = 3 + (i * 11) % 25;
        const double value = 4.2 + 1.3 * std::sin(i / 4.0) + (i % 3) * 0.2;
        rows.push_back(Result(i + 1, At(2025, month, day, 7 + i % 12, (i * 13) % 60), value));
    }
    // The fixed indexes, up to 24, need the loop above to make at least 25 rows.
    rows[7].CholesterolFlag = QStringLiteral("HI");
    rows[7].Cholesterol = std::nullopt;
    rows[7].CholesterolUnit.clear();
    rows[19].CholesterolFlag = QStringLiteral("LO");
    rows[19].Cholesterol = std::nullopt;
    rows[19].CholesterolUnit.clear();
    for (const int i : {11, 24}) {
        rows[i].Cholesterol = std::nullopt;
        rows[i].CholesterolUnit = QStringLiteral("NA");
        rows[i].CholesterolFlag = QStringLiteral("NA");
        rows[i].Control = 4.9;
        rows[i].ControlUnit = UnitMmolPerL;
    }
    return rows;
}

THistoryStatistics HandStatistics(int count) {
    THistoryStatistics s;
    // Only the count follows the argument; the other figures stay the same for any history.
    s.Count = count;
    s.First = At(2025, 1, 3);
    s.Last = At(2025, 12, 21);
    s.Minimum = 2.9;
    s.Median = 4.4;
    s.Mean = 4.46;
    s.Maximum = 5.9;
    s.Unit = UnitMmolPerL;
    s.AboveTarget = 6;
    s.BelowTarget = 2;
    s.High = 1;
    s.Low = 1;
    s.NotAvailable = 2;
    s.ControlTests = 2;
    return s;
}

TPatient FullPatient() {
    TPatient p;
    p.Name = QStringLiteral("Zoë Ångström-Łukasiewicz");
    p.BirthDate = QDate(1961, 4, 23);
    p.TargetLow = 3.0;
    p.TargetHigh = 5.2;
    p.TargetUnit = UnitMmolPerL;
    return p;
}

TChartPainter SimpleChart(const std::vector<THistoryRecord>& records) {
    // Captures a copy of the records, so the painter function stays usable after the caller's list
    // is gone.
    return [records](QPainter& painter, const QRectF& rect) {
        painter.save();
        painter.setPen(QPen(Qt::gray, 0));
        painter.drawRect(rect);
        const QRectF plot = rect.adjusted(rect.width() * 0.05, rect.height() * 0.08,
                                          -rect.width() * 0.03, -rect.height() * 0.1);
        double first = HUGE_VAL;
        double last = -HUGE_VAL;
        for (const THistoryRecord& r : records) {
            first = std::min(first, r.TestDateTime);
            last = std::max(last, r.TestDateTime);
        }
        // At least one day, so a single record does not divide by zero; with no records the
        // difference is minus infinity and also becomes 1.
        const double span = std::max(last - first, 1.0);
        QPolygonF line;
        for (const THistoryRecord& r : records) {
            if (!r.Cholesterol)
                continue;
            const double x = plot.left() + (r.TestDateTime - first) / span * plot.width();
            // The axis runs from 2.0 at the bottom to 8.0 at the top, so 5.0 lands halfway.
            const double y = plot.bottom() - (*r.Cholesterol - 2.0) / 6.0 * plot.height();
            line << QPointF(x, y);
        }
        // Records may come in any order; unsorted points would make the line run back and forth.
        std::sort(line.begin(), line.end(),
                  [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        painter.setPen(QPen(QColor(0x1F, 0x5F, 0xA8), rect.height() / 150.0));
        painter.drawPolyline(line);
        painter.restore();
    };
}

TRun RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    TRun run;
    // Also false when the program cannot be started. ExitCode then keeps its -1, and the error
    // text is taken before kill can change it.
    if (!process.waitForFinished(60000)) {
        run.Err = "did not finish: " + process.errorString().toUtf8();
        process.kill();
        process.waitForFinished();
        return run;
    }
    // An exit code means nothing after a crash, so that counts as -1.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

QStringList PdfPages(const QString& file) {
    const TRun run = RunProgram(QStringLiteral(TELVO_PDFTOTEXT),
                                {QStringLiteral("-layout"), file, QStringLiteral("-")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Blank pages in the middle stay in the list, so index n - 1 remains page n.
    QStringList pages = QString::fromUtf8(run.Out).split(u'\f');
    // pdftotext ends the last page with a form feed too.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

TPdfInfo PdfInfo(const QString& file) {
    const TRun run = RunProgram(QStringLiteral(TELVO_PDFINFO), {file});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    TPdfInfo info;
    const QString text = QString::fromUtf8(run.Out);
    // Multiline mode lets ^ and $ match at each line; without a match the defaults 0 and empty
    // remain.
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(text);
    if (pages.hasMatch())
        info.Pages = pages.captured(1).toInt();
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("^Page size:\\s+(.*)$"),
                                                            QRegularExpression::MultilineOption)
                                             .match(text);
    if (size.hasMatch())
        info.PageSize = size.captured(1).trimmed();
    return info;
}

QByteArray ReadAll(const QString& file) {
    QFile f(file);
    // A file that cannot be opened looks the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    // The flush matters because a buffered write can still fail on its way to the disk.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}
