// The table of results as pdftotext reads it: no title, time, date,
// reading, flag or meal relation is broken across two lines of its cell,
// in English and in the language with the longest titles, with and
// without the columns of notes, in each unit choice.
#include "LanguageChoice.h"
#include "PersonStore.h"
#include "ReportDocument.h"
#include "ReportFixture.h"
#include "ReportTexts.h"
#include "TempAppFolder.h"
#include "Translation.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The words the table shows, as pdftotext lays them out (columns side by
// side, a cell's second line under its first).
QSet<QString> TableWords(const QStringList& pages, int summaryPages) {
    QSet<QString> words;
    // Pages count from 0 here, so starting at summaryPages skips just the summary: with 2 summary
    // pages, reading begins at pages[2]. The set drops order and repeats, so a test can tell that
    // a word stands whole somewhere in the table, not in which row.
    for (qsizetype n = summaryPages; n < pages.size(); ++n)
        for (const QString& word :
             pages[n].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            words.insert(word);
    return words;
}

// Times with seconds at every hour, flags of both kinds, readings beyond
// the meter's range in both units and a control test now and then.
std::vector<THistoryRecord> Results(bool notes) {
    std::vector<THistoryRecord> rows = DailyHistory(48);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        THistoryRecord& r = rows[i];
        // The hour runs 00 to 23 twice over the 48 rows and the last digit follows i: row 13 gets
        // 13:17:03, row 47 gets 23:17:07.
        r.TimeText = QStringLiteral("%1:17:0%2").arg(i % 24, 2, 10, QLatin1Char('0')).arg(i % 10);
        // Rows 1, 7, 13 and so on to 43; row 31 also meets the i % 7 == 3 case below, so one row
        // carries both flagged readings in different units.
        if (i % 6 == 1) {
            r.CholesterolUnit = UnitMgPerDl;
            r.Cholesterol = 499;
            r.CholesterolFlag = QStringLiteral(">");
        }
        if (i % 7 == 3) {
            r.Control = 2.6;
            r.ControlUnit = UnitMmolPerL;
            r.ControlFlag = QStringLiteral("<");
        }
    }
    if (notes) {
        rows[2].Note = QStringLiteral("After the walk");
        rows[2].Meal = TMealRelation::Fasting;
        rows[5].Meal = TMealRelation::NotFasting;
    }
    return rows;
}

// The parameter is the language ID the whole report is written in.
class ReportWords : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        QFile file(QStringLiteral(TELVO_TRANSLATIONS "/1045/telvo.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        App.WriteFile(QStringLiteral("1045/telvo.txt"), file.readAll());
        Storage.SetAutoDetect(true);
        Storage.SetLanguagePath(App.Dir());
        SetLanguageManager(&Manager);
        // The manager must be set and the storage pointed at the temporary folder before a
        // language is selected. A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(SelectLanguage(GetParam()));
    }
    void TearDown() override {
        // English is selected while the manager is still set; the pointer is then cleared because
        // Manager dies with the fixture and later tests would otherwise reach a destroyed object.
        SelectLanguage(EnglishLanguageID);
        SetLanguageManager(nullptr);
    }

    TTempAppFolder App;
    TLangFileStorage Storage;
    // Declared after Storage, whose address it takes, so it is built after it and destroyed before
    // it.
    TLangManager Manager{&Storage};
};

TEST_P(ReportWords, NoWordOrTimeOfTheTableIsBroken) {
    static const char* const Headers[] = {"Date",  "Time", "Cholesterol", "Control",
                                          "Flags", "Meal", "Note"};
    for (const bool notes : {true, false})
        for (const TUnitChoice unit :
             {TUnitChoice::MmolPerL, TUnitChoice::MgPerDl, TUnitChoice::AsMeasured}) {
            SCOPED_TRACE(std::string(notes ? "with" : "without") + " notes, unit " +
                         std::to_string(static_cast<int>(unit)));
            TReportInput input;
            input.Records = Results(notes);
            input.Statistics = HandStatistics(static_cast<int>(input.Records.size()));
            input.Patient = FullPatient();
            input.Unit = unit;
            input.ReportDate = At(2026, 12, 16, 10, 0);
            input.Chart = SimpleChart(input.Records);
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("report.pdf"));
            ASSERT_TRUE(Report::WriteReportPdf(file, input).Ok());
            const QStringList pages = PdfPages(file);
            // The same input is planned again only to learn where the table begins in the PDF.
            const int summary = Report::PlanPdf(input).SummaryPages;
            ASSERT_GT(pages.size(), summary);
            const QSet<QString> words = TableWords(pages, summary);

            QStringList expected;
            // A title of several words may wrap between them, so it is split and each word is
            // looked for by itself.
            for (const char* header : Headers)
                if (notes || (QLatin1String(header) != "Meal" && QLatin1String(header) != "Note"))
                    expected << TranslateText(QString::fromLatin1(header))
                                    .split(u' ', Qt::SkipEmptyParts);
            for (const THistoryRecord& r : input.Records) {
                expected << ReportTexts::DateText(r.TestDateTime) << r.TimeText;
                const TResultCells cells = ResultCells(r);
                // Splitting lets a value and its unit stand on separate lines, while a break
                // inside either still fails; an empty text adds nothing to look for.
                for (const TReadingCells& reading : {cells.Cholesterol, cells.Control})
                    expected
                        << ReportTexts::ReadingText(reading, unit).split(u' ', Qt::SkipEmptyParts);
                if (notes && r.Meal != TMealRelation::Unknown)
                    expected << MealText(r.Meal).split(u' ', Qt::SkipEmptyParts);
            }
            if (notes)
                expected << QStringLiteral("After") << QStringLiteral("walk");
            // Not split, so this translation has to be a single word to be found.
            expected << TranslateText(QStringLiteral("control"));
            // A word cut in two enters the set as two pieces, neither equal to the whole. The form
            // with a comma counts too, for a word followed by another in a list.
            for (const QString& word : expected)
                EXPECT_TRUE(words.contains(word) || words.contains(word + u','))
                    << "\"" << word.toStdString() << "\" is broken or missing";
        }
}

// 1045 is also the folder name SetUp copies the translation into.
INSTANTIATE_TEST_SUITE_P(Languages, ReportWords, testing::Values(EnglishLanguageID, 1045));

} // namespace
