/*
 * Runs the same three checks under five locales. For each one the fixture installs the locale both
 * as Qt's default and in FormatSettings, then gives a chart three fixed readings and a person's
 * targets. The main test collects the text of each place in a table and looks in it for the
 * expected numbers and for any number written with the other separator. The other two tests read
 * typed targets back and compare the backup summary with fixed ISO dates. Both settings are
 * global, so TearDown has to reset them.
 */
#include "Backup.h"
#include "CsvImport.h"
#include "DisplayFields.h"
#include "FormatSettings.h"
#include "HistoryChart.h"
#include "HistoryTrendsPanel.h"
#include "Job.h"
#include "PatientDialog.h"
#include "ReportDocument.h"
#include "Settings.h"
#include "TempAppFolder.h"

#include <QBuffer>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// Every place that shows a person a number writes it with the decimal
// separator the result list uses, under every locale; the restore question
// writes its dates as the rest of the program does.

namespace {

constexpr TDateTime Start = 46027; // 2026-01-05

// The day counts from Start and 0.375 of a day is 09:00, so Mmol(2, 7, 4.6) is a reading of
// 2026-01-12 09:00. The line of text has a point under every locale, since arg() with a plain %1
// ignores the default locale.
THistoryRecord Mmol(qint64 id, double day, double value) {
    THistoryRecord r;
    r.Id = id;
    r.Key = id;
    r.TestDateTime = Start + day + 0.375;
    r.Cholesterol = value;
    r.CholesterolUnit = UnitMmolPerL;
    r.CholesterolLine = QStringLiteral("Cholesterol: %1 mmol/L").arg(value);
    r.MeterType = QStringLiteral("TELVO");
    r.SerialNumber = QStringLiteral("SN1");
    return r;
}

const std::vector<THistoryRecord> Records = {Mmol(1, 0, 5.2), Mmol(2, 7, 4.6), Mmol(3, 14, 6.3)};

// Of the three readings, 4.6 and 5.2 lie within these targets and 6.3 lies above them.
TPatient Targets() {
    TPatient p;
    p.Name = QStringLiteral("Anna");
    p.TargetLow = 4.5;
    p.TargetHigh = 5.5;
    p.TargetUnit = UnitMmolPerL;
    return p;
}

struct TLocaleCase {
    const char* Name;
    QLocale::Language Language;
    QLocale::Territory Territory;
};

// "5.2" with the case's separator, and a pattern for a number written with
// the other one.
struct TStyle {
    QChar Separator;
    // Replaces every point in the text, so "4.5 - 5.5 mmol/L" becomes "4,5 - 5,5 mmol/L" where the
    // separator is a comma. Pass only texts whose points are all decimal points.
    QString Number(const char* plain) const {
        return QString::fromLatin1(plain).replace(u'.', Separator);
    }
    // Asks for a digit on both sides, so a comma between words does not count. With a decimal
    // comma the pattern is \d\.\d, which finds "5.2" but also a date such as 05.01.2026; a place
    // that shows dates with points would fail. The backslash keeps the point from matching any
    // character.
    QRegularExpression Wrong() const {
        const QChar other = Separator == u'.' ? u',' : u'.';
        return QRegularExpression(QStringLiteral("\\d\\") + other + QStringLiteral("\\d"));
    }
};

// The "-" sends the text to standard output instead of a file. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value; after a failure the caller gets
// whatever was read.
QString PdfText(const QString& file) {
    QProcess process;
    process.start(QStringLiteral(TELVO_PDFTOTEXT), {file, QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Gathers the visible text items of the whole scene without telling axis from legend, so a caller
// that wants one kind has to filter.
QStringList SceneTexts(const QChart& chart) {
    QStringList texts;
    for (QGraphicsItem* item : chart.scene()->items())
        if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            texts << text->toPlainText();
    return texts;
}

class LocaleNumbers : public testing::TestWithParam<TLocaleCase> {
protected:
    void SetUp() override {
        InitAppPaths();
        // Saved before the locale overwrites it, for TearDown to put back.
        Old = FormatSettings;
        const QLocale locale(GetParam().Language, GetParam().Territory);
        // As the user's regional settings would have it at start-up.
        QLocale::setDefault(locale);
        // Set before the chart gets its data. The chart object itself was built with the fixture,
        // before this locale was in force, so its number texts must be made from here on.
        FormatSettings = FormatSettingsOf(locale);
        Style.Separator = FormatSettings.DecimalSeparator;
        Chart.resize(900, 480);
        Chart.SetPatient(Targets());
        Chart.SetRecords(Records);
        Chart.show();
        // Lets the shown chart handle its pending events before a test reads texts from its scene.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        FormatSettings = Old;
        QLocale::setDefault(QLocale::c());
    }
    TTempAppFolder App;
    TFormatSettings Old;
    TStyle Style;
    THistoryChart Chart;
};

// A place, the text it shows, and the numbers (written with ".") that
// text must hold.
struct TPlace {
    const char* Name;
    // Called only in the loop at the end of the test, so whatever it captures by reference has to
    // live until then.
    std::function<QString()> Shown;
    // Left empty where no exact number is fixed, as for the chart axis; then only the search for
    // the other separator applies.
    std::vector<const char*> Numbers;
};

TEST_P(LocaleNumbers, EveryPlaceWritesTheSeparatorTheListDoes) {
    // Qt's default locale and FormatSettings must agree first, or the places could not all be held
    // to one separator.
    ASSERT_EQ(QLocale().decimalPoint(), QString(Style.Separator));
    QTemporaryDir dir;
    const std::vector<TPlace> places = {
        {"result list",
         [] { return ReadingText({}, 5.2, UnitMmolPerL, FormatSettings.DecimalSeparator); },
         {"5.2"}},
        {"chart axis",
         [&] {
             // The pattern takes any single non-digit as the separator, so both "4.5" and "4,5"
             // are collected and a wrong label still reaches the check below. The count is needed
             // because an empty text would pass that check.
             QStringList numbers;
             for (const QString& t : SceneTexts(*Chart.Chart()))
                 if (QRegularExpression(QStringLiteral("^\\d+\\D\\d$")).match(t).hasMatch())
                     numbers << t;
             // 4.0 to 6.5 mmol/L in steps of 0.5 at least.
             EXPECT_GE(numbers.size(), 3) << SceneTexts(*Chart.Chart()).join(u'|').toStdString();
             return numbers.join(u' ');
         },
         {}},
        {"chart legend", [&] { return SceneTexts(*Chart.Chart()).join(u'|'); }, {"4.5", "5.5"}},
        {"target lines",
         [&] {
             // The label of a target line is held in the point label format of a scatter series,
             // so it is read from there and not from the scene.
             QStringList labels;
             for (QAbstractSeries* s : Chart.Chart()->series())
                 if (auto* scatter = qobject_cast<QScatterSeries*>(s);
                     scatter && scatter->pointLabelsVisible())
                     labels << scatter->pointLabelsFormat();
             return labels.join(u'|');
         },
         {"4.5", "5.5"}},
        {"chart tool tip", [&] { return Chart.ToolTipText(1); }, {"5.2"}},
        {"statistics",
         [&] {
             // A panel of its own, built under the test's locale and never shown. The chart's
             // accessible description is added because a screen reader speaks its numbers too.
             THistoryTrendsPanel panel;
             panel.SetPatient(Targets());
             panel.SetRecords(Records);
             QStringList texts;
             for (QLabel* label : panel.findChildren<QLabel*>())
                 texts << label->text();
             return texts.join(u'|') + u'|' + panel.Chart()->FocusView()->accessibleDescription();
         },
         {"4.6", "5.2", "5.4", "6.3"}},
        {"target fields",
         [] {
             const TPatientForm form = PatientFormOf(Targets());
             return form.TargetLow + u' ' + form.TargetHigh;
         },
         {"4.5", "5.5"}},
        {"import preview",
         [] {
             // One file has commas between fields and a decimal point, the other semicolons and a
             // decimal comma. Both must preview as the same value, written with the locale's
             // separator and not the file's.
             QStringList shown;
             for (const QByteArray& file : {QByteArray("date,time,cholesterol,cholesterol_unit\r\n"
                                                       "2026-01-05,08:00,5.2,mmol/L\r\n"),
                                            QByteArray("date;time;cholesterol;cholesterol_unit\r\n"
                                                       "2026-01-05;08:00;5,2;mmol/L\r\n")}) {
                 // QBuffer needs an array it may change, and the loop variable is const.
                 QByteArray bytes = file;
                 QBuffer in(&bytes);
                 in.open(QIODevice::ReadOnly);
                 TCsvImportReader reader(in);
                 EXPECT_EQ(reader.ReadHeader(), TFileProblem::None);
                 TImportRow row;
                 EXPECT_TRUE(reader.Next(row));
                 shown << row.CholesterolField;
             }
             return shown.join(u'|');
         },
         {"5.2 mmol/L|5.2 mmol/L"}},
        {"progress",
         [] {
             TJobStatus status;
             status.Unit = TJobUnit::Bytes;
             // Multiplied before halving, so this is exactly 1572864 bytes, or 1.5 MB of 1048576
             // bytes each.
             status.Done = 3 * 1024 * 1024 / 2;
             status.Total = 10 * 1024 * 1024;
             return ProgressText(status);
         },
         {"1.5 of 10.0 MB"}},
        {"PDF report",
         [&] {
             TReportInput input;
             input.Records = Records;
             input.Patient = Targets();
             input.Statistics = ComputeStatistics(Records, TUnitChoice::AsMeasured, Targets());
             // The report paints the fixture's chart, so the numbers drawn in it are subject to
             // the same search.
             input.Chart = [this](QPainter& p, const QRectF& r) { Chart.PaintChart(p, r); };
             input.ReportDate = Start + 20;
             input.Program = QStringLiteral("TELVO");
             const QString file = dir.filePath(QStringLiteral("report.pdf"));
             const TSaveResult saved = Report::WriteReportPdf(file, input);
             EXPECT_TRUE(saved.Ok()) << saved.Detail.toStdString();
             return PdfText(file);
         },
         {"5.2", "4.6", "6.3", "4.5 - 5.5 mmol/L", "5.4 mmol/L"}},
    };
    // Both checks are needed: a text with 5.2 in one spot and 5,2 in another holds the expected
    // number and still fails the second. EXPECT lets the loop go on, so one run names every place
    // that fails.
    for (const TPlace& place : places) {
        const QString shown = place.Shown();
        for (const char* number : place.Numbers)
            EXPECT_TRUE(shown.contains(Style.Number(number)))
                << place.Name << " lacks " << Style.Number(number).toStdString() << " in\n"
                << shown.toStdString();
        EXPECT_FALSE(shown.contains(Style.Wrong()))
            << place.Name << " writes another separator in\n"
            << shown.toStdString();
    }
}

// What the target fields show they read back, and a person may type the
// number either way.
TEST_P(LocaleNumbers, TargetFieldsReadTheSeparatorTheyShow) {
    // Under German these are "4,5", "4.5" and " 4,5 " with spaces around it. The high target stays
    // as the form wrote it, so it is a round trip in the locale's own style.
    for (const QString& typed :
         {Style.Number("4.5"), QStringLiteral("4.5"), QStringLiteral(" 4,5 ")}) {
        TPatient read;
        TPatientForm form = PatientFormOf(Targets());
        form.TargetLow = typed;
        EXPECT_EQ(ReadPatientForm(form, read), QString()) << typed.toStdString();
        EXPECT_EQ(read.TargetLow, 4.5) << typed.toStdString();
        EXPECT_EQ(read.TargetHigh, 5.5) << form.TargetHigh.toStdString();
    }
    TPatient read;
    TPatientForm form = PatientFormOf(Targets());
    // Must be refused with a message, not read as 4.5 with the rest dropped.
    form.TargetLow = QStringLiteral("4.5.1");
    EXPECT_FALSE(ReadPatientForm(form, read).isEmpty());
}

// The restore question (and the command line's "Restored:") write the
// dates as ISO dates, whatever the locale's short date format.
TEST_P(LocaleNumbers, TheRestoreQuestionWritesIsoDates) {
    TBackupSummary summary;
    summary.Results = 3;
    summary.FirstDay = QDate(2023, 2, 20);
    summary.LastDay = QDate(2027, 1, 3);
    summary.MadeAt = QDateTime(QDate(2027, 1, 3), QTime(10, 8));
    EXPECT_EQ(SummaryText(summary), QStringLiteral("3 results in the history from 2023-02-20 to "
                                                   "2027-01-03, made on 2027-01-03 10:08"));
    // The two days stay set, so the range has to be left out because of the count alone.
    summary.Results = 0;
    EXPECT_EQ(SummaryText(summary),
              QStringLiteral("0 results in the history, made on 2027-01-03 10:08"));
}

// English and Swiss German write a point and the other three a comma, so both patterns of Wrong
// are used. The names become part of the test names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleNumbers,
    testing::Values(TLocaleCase{"English", QLocale::English, QLocale::UnitedStates},
                    TLocaleCase{"German", QLocale::German, QLocale::Germany},
                    TLocaleCase{"French", QLocale::French, QLocale::France},
                    TLocaleCase{"Polish", QLocale::Polish, QLocale::Poland},
                    // The separator is the locale's, not the language's.
                    TLocaleCase{"SwissGerman", QLocale::German, QLocale::Switzerland}),
    [](const testing::TestParamInfo<TLocaleCase>& info) { return std::string(info.param.Name); });

} // namespace
