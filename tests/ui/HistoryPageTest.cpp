// The History page over a real database, without a download: what it says
// about the period and what a person's targets change at once.
#include "HistoryPage.h"
#include "CsvImportDialog.h"
#include "ExchangeCommands.h"
#include "HistoryChart.h"
#include "HistoryFileCommands.h"
#include "HistoryFilterBar.h"
#include "HistoryPeopleCommands.h"
#include "HistoryTrendsPanel.h"
#include "NumberedRecords.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "RecordImport.h"
#include "UiFixture.h"

#include <QAbstractSeries>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

class HistoryPageTest : public TUiFixture {
protected:
    void SetUp() override {
        TUiFixture::SetUp();
        ASSERT_TRUE(Dm->adoConn.Connected());
        Page = std::make_unique<THistoryPage>();
        Page->SetConnection(&Dm->adoConn);
        Dm->AfterBatchWritten = Page->BatchStep();
        Page->FilterBar()->PeriodBox()->setCurrentIndex(THistoryFilterBar::AllResults);
    }
    void TearDown() override {
        Dm->AfterBatchWritten = nullptr;
        Page.reset();
        TUiFixture::TearDown();
    }
    // Results 1 .. count stored as a download stores them.
    void Store(int count) {
        TNumberedRecords records(1, count);
        int received = 0;
        ImportRecords(records, Dm->qryCheckDataEntry, received, nullptr,
                      [this] { Dm->WriteResults(); });
        Page->Refresh();
    }
    std::unique_ptr<THistoryPage> Page;
};

} // namespace

TEST_F(HistoryPageTest, TheSummaryCountsInTheRightNumber) {
    Page->Refresh();
    EXPECT_EQ(Page->SummaryLabel()->text(), QStringLiteral("No results in the period"));
    Store(1);
    EXPECT_EQ(Page->SummaryLabel()->text(),
              QStringLiteral("1 result in the period, from 2013-05-07 to 2013-05-07"));
    Store(2);
    EXPECT_EQ(Page->SummaryLabel()->text(),
              QStringLiteral("2 results in the period, from 2013-05-07 to 2013-05-07"));
}

// Every period, person or unit chosen builds the chart again; the value
// axis's labels and unit, left of the plot, stay drawn.
TEST_F(HistoryPageTest, TheChartKeepsItsAxisLabelsAcrossRefreshes) {
    Page->resize(1040, 640);
    Page->show();
    Store(12);
    const auto axisText = [this] {
        QCoreApplication::processEvents();
        const QImage image = Page->Trends()->Chart()->findChild<QChartView*>()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < std::min(60, image.width()); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
        return dark;
    };
    const int first = axisText();
    ASSERT_GT(first, 0);
    for (int refresh = 2; refresh <= 5; ++refresh) {
        Page->Refresh();
        EXPECT_EQ(axisText(), first) << "refresh " << refresh;
    }
}

// A person's targets edited in People show at once: their lines on the
// chart and their counts, without leaving the page.
TEST_F(HistoryPageTest, APersonsTargetsShowAtOnceAfterPeople) {
    Store(3);
    EXPECT_FALSE(Page->Trends()->Statistics().AboveTarget.has_value());
    const auto targetLines = [&] {
        int lines = 0;
        for (QAbstractSeries* s : Page->Trends()->Chart()->Chart()->series())
            lines += s->name().contains(QStringLiteral("target"), Qt::CaseInsensitive);
        return lines;
    };
    const int linesBefore = targetLines();
    bool filled = false;
    Page->RunDialog = [&](QDialog& dialog) {
        auto& people = dynamic_cast<TPeopleDialog&>(dialog);
        people.RunEditor = [&](TPatientDialog& editor) {
            editor.edtName->setText(QStringLiteral("Anna"));
            editor.edtTargetLow->setText(QStringLiteral("3.0"));
            editor.edtTargetHigh->setText(QStringLiteral("5.0"));
            editor.cbUnit->setCurrentText(QStringLiteral("mmol/L"));
            filled = true;
            editor.accept();
        };
        people.NewPerson();
        return 0;
    };
    Page->People()->PeopleButton()->click();
    ASSERT_TRUE(filled);
    // The only person's targets, with everyone's results listed.
    ASSERT_TRUE(Page->Trends()->Statistics().AboveTarget.has_value());
    EXPECT_EQ(*Page->Trends()->Statistics().AboveTarget, 3); // every result is 5.2 mmol/L
    EXPECT_GT(targetLines(), linesBefore);
}

// The exchange commands sit among the page's own: Undo Import only once
// there is an import to undo, and the page shows what an import added.
TEST_F(HistoryPageTest, ExchangeCommandsFollowTheImports) {
    EXPECT_FALSE(Page->Files()->UndoImportButton()->isEnabled());
    Page->Refresh();
    EXPECT_EQ(Page->Files()->ExportFhirButton()->text(), QStringLiteral("E&xport FHIR..."));
    EXPECT_EQ(Page->Files()->ImportCsvButton()->text(), QStringLiteral("&Import CSV..."));
    EXPECT_EQ(Page->Files()->UndoImportButton()->text(), QStringLiteral("Undo L&ast Import"));
    EXPECT_TRUE(Page->Files()->ImportCsvButton()->isEnabled());
    EXPECT_FALSE(Page->Files()->UndoImportButton()->isEnabled());

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("lab.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("date,cholesterol,cholesterol_unit\r\n2024-01-02,5.5,mmol/L\r\n");
    file.close();
    // The file dialog answers with the file, the preview with Import.
    Dialogs.ExpectText(QStringLiteral("Message"),
                       QStringLiteral("1 result was added to the history."));
    TExchangeCommands commands(
        Page.get(), [&](const QString&, const QString&) { return csv; },
        [](TCsvImportDialog&) { return static_cast<int>(QDialog::Accepted); });
    ASSERT_TRUE(commands.ImportCsv(Dm->adoConn, -1000, QString()));
    Page->Refresh();
    EXPECT_EQ(Page->SummaryLabel()->text(),
              QStringLiteral("1 result in the period, from 2024-01-02 to 2024-01-02"));
    EXPECT_TRUE(Page->Files()->UndoImportButton()->isEnabled());
}
