// Every text of every window fits the control or column that shows it, in
// each shipped language, at the font the desktop gives by default: labels,
// buttons, boxes' titles, column titles and cells, menus and the chart's
// legend. A text cut short or elided is reported with where it is.
#include "CsvImportDialog.h"
#include "HistoryChart.h"
#include "HistoryGrid.h"
#include "HistoryImport.h"
#include "HistoryPage.h"
#include "HistoryTrendsPanel.h"
#include "JobProgressDialog.h"
#include "JobTitles.h"
#include "LanguageChoice.h"
#include "NoteDialog.h"
#include "PassphraseDialog.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "PersonStore.h"
#include "RecordImport.h"
#include "TextFitCheck.h"
#include "TrendLegendItem.h"
#include "UiFixture.h"
#include "UnitMain.h"
#include "unitAbout.h"

#include <QApplication>
#include <QBuffer>
#include <QChart>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QThread>
#include <functional>
#include <memory>

namespace {

// Results as a meter sends them: two meters, a HI, a LO and a control test,
// times with seconds.
class TSomeResults final : public TRecordSource {
public:
    // Hands out twelve records, N from 0 to 11, then returns false, which ends the import. The
    // caller's record is left as it was on that last call.
    bool Pop(TImportRecord& r) override {
        if (N >= 12)
            return false;
        // Indexed by N, so the table needs an entry for each of the twelve records. Changing the
        // limit above means changing this list too.
        static const char* const Values[] = {"5.8", "HI",  "5.9", "6.4", "LO",  "6.6",
                                             "6.3", "5.9", "5.7", "5.6", "5.8", "5.4"};
        // Twenty days apart: N = 0 gives 2025-03-03, N = 1 gives 2025-03-23 and N = 11 gives
        // 2025-10-09.
        const QDate day = QDate(2025, 3, 3).addDays(N * 20);
        // The values follow the order of TImportRecord's fields, as nothing here names them. For N
        // = 7 the time is 17:17:07 and the serial line is the second meter's. A control line comes
        // with N = 2 and N = 7, where N % 5 is 2; the other records carry an empty one.
        r = TImportRecord{day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1(),
                          QByteArray::number(10 + N % 12) + ":17:0" + QByteArray::number(N % 10),
                          "Meter Type: TELVO-C1",
                          N < 6 ? "SN: TV10452" : "SN: TV20981",
                          QByteArray("Cholesterol: ") + Values[N] + " mmol/L",
                          N % 5 == 2 ? "Control: 5.3 mmol/L" : ""};
        // Moves on last, because the date, time, value and meter above are all worked out from the
        // same N.
        ++N;
        return true;
    }

private:
    int N = 0;
};

// Five rounds rather than one, since handling an event can post another, such as a layout after a
// resize. The short sleeps, at least 25 ms together, let brief timers fall due between rounds.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// The languages shipped beside English.
QList<int> ShippedLanguages() {
    QList<int> ids;
    // A folder's name is its language ID. toInt gives 0 for a name that is not a number, so this
    // folder may hold language folders only.
    for (const QString& folder :
         QDir(QStringLiteral(TELVO_TRANSLATIONS)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids << folder.toInt();
    return ids;
}

// Gives each test the shipped language files, a filled download list and one person, Anna, with a
// history. The tests change the language for the whole program, so TearDown sets it back.
class TextFit : public TUiFixture {
protected:
    void SetUp() override {
        TUiFixture::SetUp();
        // The fixture's data module is let go before the language files are written, and a new one
        // is made once they are in place.
        Dm.reset();
        for (const int id : ShippedLanguages()) {
            QFile file(QStringLiteral(TELVO_TRANSLATIONS "/%1/telvo.txt").arg(id));
            // A fatal failure here leaves SetUp early; the test's body is then not run, but
            // TearDown still is.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            App.WriteFile(QString::number(id) + QStringLiteral("/telvo.txt"), file.readAll());
        }
        Dm = std::make_unique<TDM>();
        // The list of a download, and a history with a person who has
        // targets, notes and meal relations.
        TSomeResults results;
        int received = 0;
        ImportRecords(results, Dm->qryCheckDataEntry, received, nullptr,
                      [this] { Dm->WriteResults(); });
        FillHistory(12);
        // Gives the history rows times with seconds and the meter that Anna is given below. For
        // fID = 5 the time is 13:17:05, from 8 + 5 % 12 and 5 % 10; the hours stay within 08 to
        // 19.
        Dm->adoConn.Execute(QStringLiteral("UPDATE Result_Log_His SET fTime_String = "
                                           "printf('%02d:17:0%d', 8 + fID % 12, fID % 10), "
                                           "fSN = 'TV10452'"));
        TPersonStore store(Dm->adoConn);
        TPatient anna;
        anna.Name = QStringLiteral("Anna Kowalska");
        anna.TargetLow = 3.0;
        anna.TargetHigh = 5.2;
        anna.TargetUnit = QStringLiteral("mmol/L");
        anna.Meters = {QStringLiteral("TV10452")};
        // The key that Save returns is kept, as the window factories and the chart tests look Anna
        // up by it.
        Anna = store.Save(anna);
        std::vector<qint64> keys;
        for (const THistoryRecord& r : THistoryStore(Dm->adoConn).Records({}, false))
            keys.push_back(r.Key);
        // The lines below reach up to keys[3], so fewer than four records must stop here.
        ASSERT_GE(keys.size(), 4u);
        store.Assign(keys, Anna);
        store.SetNote(keys[1], QStringLiteral("After lunch"));
        // keys[1] has both a note and a meal relation, keys[2] and keys[3] a relation alone, and
        // keys[0] neither, so the grid has cells of each sort.
        store.SetMeal({keys[1], keys[2]}, TMealRelation::Fasting);
        store.SetMeal({keys[3]}, TMealRelation::NotFasting);
    }
    void TearDown() override {
        // The language outlives the fixture, so a test that runs later would otherwise start in
        // the last one chosen.
        SelectLanguage(EnglishLanguageID);
        TUiFixture::TearDown();
    }

    qint64 Anna = 0;
};

// Holds a function, not a window: the table of factories is built before main runs, when no widget
// may exist yet, and each language needs a window made afresh after it is selected.
struct TWindowFactory {
    const char* Name;
    std::function<std::unique_ptr<QWidget>(qint64 person)> Make;
};

std::unique_ptr<QWidget> MainWindow(bool history, qint64 person) {
    auto window = std::make_unique<TFrmMain>();
    window->show();
    window->ShowCurrentRows();
    // The page is opened first, then given its connection, and only then asked for a person, whose
    // results it needs the connection to read.
    if (history) {
        window->mniViewHistoryClick();
        window->History()->SetConnection(&DM->adoConn);
        window->History()->ChoosePerson(person);
    }
    return window;
}

// A dialog of its own, as the program shows it: over the main window.
template <class T, class... A> std::unique_ptr<QWidget> Dialog(A&&... arguments) {
    // The result converts to a pointer to QWidget. Deleting the dialog through it is sound because
    // QWidget's destructor is virtual.
    return std::make_unique<T>(std::forward<A>(arguments)...);
}

// Builds an import preview from six rows: one plain, then one each with a slashed date, a value of
// letters, the unit mmol/dl, no value, and the value 99. Fields are split by semicolons, so the
// comma in 5,1 belongs to the number.
TImportPreview MixedPreview() {
    QByteArray mixed = "date;time;cholesterol;cholesterol_unit;control;control_unit;"
                       "meter_type;serial_number;fasting;note\r\n"
                       "2025-06-01;08:10;5,1;mmol/L;;;TELVO-C1;TV20981;no;after lunch\r\n"
                       "03/04/2024;14:05;5,2;mmol/L;;;TELVO-C1;TV20981;;\r\n"
                       "2025-06-02;08:10;abc;mmol/L;;;TELVO-C1;TV20981;;\r\n"
                       "2025-06-03;08:10;5,2;mmol/dl;;;TELVO-C1;TV20981;;\r\n"
                       "2025-06-04;08:10;;;;;TELVO-C1;TV20981;;\r\n"
                       "2025-06-05;08:10;99;mmol/L;;;TELVO-C1;TV20981;;\r\n";
    // The buffer reads the byte array in place through the pointer, so the array must live as long
    // as the buffer does.
    QBuffer file(&mixed);
    file.open(QIODevice::ReadOnly);
    return PreviewImport(DM->adoConn, file);
}

// Each window and dialog of the program; a new one adds its line here.
const TWindowFactory Windows[] = {
    {"main window", [](qint64 person) { return MainWindow(false, person); }},
    {"main window showing the History page",
     [](qint64 person) { return MainWindow(true, person); }},
    {"About box", [](qint64) { return Dialog<TFrmAbout>(); }},
    {"new backup's passphrase",
     [](qint64) { return Dialog<TPassphraseDialog>(TPassphraseDialog::TMode::NewBackup); }},
    {"backup's passphrase",
     [](qint64) { return Dialog<TPassphraseDialog>(TPassphraseDialog::TMode::OpenBackup); }},
    {"Patient dialog",
     [](qint64 person) {
         // Dereferenced without a test, so the key must be that of a saved person; the tests pass
         // the one SetUp stored.
         return Dialog<TPatientDialog>(*TPersonStore(DM->adoConn).Person(person));
     }},
    {"People dialog", [](qint64) { return Dialog<TPeopleDialog>(DM->adoConn); }},
    {"Note dialog",
     [](qint64) {
         return Dialog<TNoteDialog>(QStringLiteral("After lunch"), TMealRelation::Fasting, 3);
     }},
    {"CSV import preview",
     [](qint64) {
         return Dialog<TCsvImportDialog>(MixedPreview(), QStringLiteral("lab.csv"),
                                         QStringLiteral("Anna Kowalska"));
     }},
};

TEST_F(TextFit, EveryTextFitsInEveryLanguage) {
    // The font a Debian desktop gives by default, which these tests measure
    // with (the offscreen platform's font comes from fontconfig as well).
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"));
    // English has no folder among the translations, so it is put in by hand.
    QList<int> languages{EnglishLanguageID};
    languages << ShippedLanguages();
    // With no shipped folder found the loop would check English alone and still pass.
    ASSERT_GT(languages.size(), 1);
    for (const int id : languages) {
        ASSERT_TRUE(SelectLanguage(id)) << id;
        for (const TWindowFactory& factory : Windows) {
            SCOPED_TRACE(std::to_string(id) + " " + factory.Name);
            // Made after the language is selected, and destroyed at the end of each pass, so no
            // window is carried from one language into the next.
            std::unique_ptr<QWidget> window = factory.Make(Anna);
            window->show();
            Settle();
            const QStringList misfits = TextFitCheck::Misfits(*window);
            // Each misfit is a failure that does not stop the test, so one run lists the cut texts
            // of all windows and languages.
            for (const QString& misfit : misfits)
                ADD_FAILURE() << misfit.toStdString();
            // Some texts were looked at: a window whose texts the check
            // cannot find would pass whatever it shows.
            EXPECT_GT(TextFitCheck::TextsLookedAt(*window), 3);
        }
    }
}

// The columns follow the font, not a width chosen for one: at a larger
// font than the default every title and result of the History grid shows
// whole, in every language.
TEST_F(TextFit, TheHistoryGridWidensForALargerFont) {
    // The font belongs to the application, so it is kept here and put back on the last line. A
    // fatal assertion added in between would return early and leave the larger font to later
    // tests.
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 1.4);
    // Set before any window is made, so the grid is built with it. A default of 10 points becomes
    // 14.
    QApplication::setFont(larger);
    QList<int> languages{EnglishLanguageID};
    languages << ShippedLanguages();
    for (const int id : languages) {
        SCOPED_TRACE(id);
        SelectLanguage(id);
        std::unique_ptr<QWidget> window = MainWindow(true, Anna);
        Settle();
        auto* frm = static_cast<TFrmMain*>(window.get());
        int looked = 0;
        for (const QString& misfit : TextFitCheck::Misfits(*frm->History()->Grid(), &looked))
            ADD_FAILURE() << misfit.toStdString();
        // Guards against a grid without rows, which would have no misfits either.
        EXPECT_GT(looked, 20);
    }
    QApplication::setFont(before);
}

// Results of every kind the legend names, in both units.
std::vector<THistoryRecord> EveryKind() {
    std::vector<THistoryRecord> rows;
    // Numbers the record from the rows already there: the first gets Id and Key 1 and time 46023,
    // the second 2 and 46030. Distinct times keep the points apart on the chart.
    const auto add = [&rows](std::optional<double> value, const QString& unit, const char* flag) {
        THistoryRecord r;
        r.Id = r.Key = static_cast<qint64>(rows.size()) + 1;
        r.TestDateTime = 46023 + 7.0 * static_cast<double>(rows.size());
        r.Cholesterol = value;
        r.CholesterolUnit = unit;
        r.CholesterolFlag = QString::fromLatin1(flag);
        // Of the ten rows, the first, fourth, seventh and tenth carry a control test as well.
        if (rows.size() % 3 == 0) {
            r.Control = 5.3;
            r.ControlUnit = UnitMmolPerL;
        }
        rows.push_back(r);
    };
    // Gives 5.0, 5.1 and 5.2 mmol/L, taking turns with 200, 201 and 202 mg/dL.
    for (int i = 0; i < 3; ++i) {
        add(5.0 + i / 10.0, UnitMmolPerL, "");
        add(200 + i, UnitMgPerDl, "");
    }
    // HI and LO come without a number, while < and > below carry one.
    add(std::nullopt, UnitMmolPerL, "HI");
    add(std::nullopt, UnitMmolPerL, "LO");
    add(2.6, UnitMmolPerL, "<");
    add(12.9, UnitMmolPerL, ">");
    return rows;
}

// The legend's entries read whole however narrow the chart, with every
// kind of result and the target range, in every language.
TEST_F(TextFit, TheChartsLegendReadsWholeAtEveryWidth) {
    QList<int> languages{EnglishLanguageID};
    languages << ShippedLanguages();
    // Anna's target, 3.0 to 5.2 mmol/L, is what brings the target range into the legend.
    TPatient person = *TPersonStore(DM->adoConn).Person(Anna);
    for (const int id : languages) {
        SelectLanguage(id);
        THistoryChart chart;
        chart.SetShowControlTests(true);
        chart.SetRecords(EveryKind());
        chart.SetPatient(person);
        chart.show();
        for (const int width : {420, 640, 900}) {
            SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(width));
            chart.resize(width, 360);
            // The legend is measured only after the events of the resize have been handled.
            Settle();
            int looked = 0;
            for (const QString& misfit : TextFitCheck::Misfits(chart, &looked))
                ADD_FAILURE() << misfit.toStdString();
            EXPECT_GE(looked, 7);
        }
    }
}

// The chart on paper, as the report paints it: every legend entry reads
// whole in the PDF's text.
TEST_F(TextFit, TheChartsLegendReadsWholeOnPaper) {
    TPatient person = *TPersonStore(DM->adoConn).Person(Anna);
    for (const int id : {EnglishLanguageID, 1045}) {
        SCOPED_TRACE(id);
        SelectLanguage(id);
        THistoryChart chart;
        chart.SetShowControlTests(true);
        chart.SetRecords(EveryKind());
        chart.SetPatient(person);
        chart.resize(700, 360);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("chart.pdf"));
        {
            // The inner block matters: at its end the painter is destroyed first, then the writer,
            // which completes the file before the other program reads it.
            QPdfWriter pdf(file);
            pdf.setResolution(1200);
            QPainter painter(&pdf);
            // Measured in the writer's pixels, so it has to follow setResolution.
            const QRectF page = pdf.pageLayout().paintRectPixels(pdf.resolution());
            chart.PaintChart(painter, QRectF(0, 0, page.width(), page.width() * 0.55));
        }
        QProcess text;
        text.start(QStringLiteral(TELVO_PDFTOTEXT), {file, QStringLiteral("-")});
        // False if the program cannot be started or takes over a minute.
        ASSERT_TRUE(text.waitForFinished(60000));
        // Runs of spaces and line breaks become one space, so an entry that wraps in the extracted
        // text is still found.
        const QString shown = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        const QList<QGraphicsItem*> items = chart.Chart()->childItems();
        // Looks through the chart's direct children by item type, which is also what makes the
        // cast below valid.
        const auto legend = std::find_if(items.begin(), items.end(), [](QGraphicsItem* item) {
            return item->type() == TTrendLegendItem::Type;
        });
        ASSERT_NE(legend, items.end());
        const auto& entries = static_cast<TTrendLegendItem*>(*legend)->Entries();
        ASSERT_GE(entries.size(), 7u);
        for (const TTrendLegendItem::TEntry& entry : entries)
            EXPECT_TRUE(shown.contains(entry.Text))
                << "\"" << entry.Text.toStdString() << "\" not in " << shown.toStdString();
    }
}

// The job's progress, with the longest title and step.
TEST_F(TextFit, TheProgressOfAJobFitsInEveryLanguage) {
    QList<int> languages{EnglishLanguageID};
    languages << ShippedLanguages();
    for (const int id : languages) {
        SCOPED_TRACE(id);
        SelectLanguage(id);
        TFrmMain window;
        window.show();
        TJobProgressDialog progress(&window, nullptr);
        // The titles are fetched inside the language loop, after the selection, so they come in
        // the language under test.
        for (const QString& title : {JobTitle::Backup(), JobTitle::ExportFhir(),
                                     JobTitle::UndoImport(), JobTitle::PdfReport()}) {
            progress.ShowProgress({title, TranslateText(QStringLiteral("Cancelling...")), 12345,
                                   1000000, TJobUnit::Results});
            Settle();
            // Checked before the dialog is dereferenced in the loop below.
            ASSERT_NE(progress.Dialog(), nullptr);
            for (const QString& misfit : TextFitCheck::Misfits(*progress.Dialog()))
                ADD_FAILURE() << misfit.toStdString();
        }
        progress.JobEnded();
    }
}

// The check itself finds what is cut: a label, a button, a column's title
// and a cell too narrow for their texts; what has room passes.
TEST(TextFitCheckTest, FindsTextsThatDoNotFit) {
    QWidget window;
    window.resize(600, 400);
    auto* cut = new QLabel(QStringLiteral("A label much longer than its room"), &window);
    // The names are what the assertions search for, as a misfit's line says where the text is.
    cut->setObjectName(QStringLiteral("lblCut"));
    cut->setGeometry(0, 0, 40, 20);
    auto* fits = new QLabel(QStringLiteral("Fits"), &window);
    fits->setObjectName(QStringLiteral("lblFits"));
    fits->setGeometry(0, 20, 200, 20);
    auto* button = new QPushButton(QStringLiteral("&Cancel the whole thing"), &window);
    button->setObjectName(QStringLiteral("btnCut"));
    button->setGeometry(0, 40, 50, 24);
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels(
        {QStringLiteral("Format de date"), QStringLiteral("Heure"), QStringLiteral("Note")});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("Y-M-D")));
    model.setItem(0, 1, new QStandardItem(QStringLiteral("09:15:00")));
    // A text the tooltip shows whole may be elided.
    auto* note = new QStandardItem(QStringLiteral("A long note that the column elides"));
    // The same width would count as a misfit without this tooltip, which holds the whole text.
    note->setToolTip(note->text());
    model.setItem(0, 2, note);
    auto* grid = new QTableView(&window);
    grid->setObjectName(QStringLiteral("GridCut"));
    grid->setModel(&model);
    grid->setGeometry(0, 70, 400, 200);
    grid->setColumnWidth(0, 40);
    grid->setColumnWidth(1, 30);
    grid->setColumnWidth(2, 60);
    window.show();
    Settle();
    const QString misfits = TextFitCheck::Misfits(window).join(u'\n');
    EXPECT_TRUE(misfits.contains(QStringLiteral("lblCut"))) << misfits.toStdString();
    EXPECT_FALSE(misfits.contains(QStringLiteral("lblFits"))) << misfits.toStdString();
    EXPECT_TRUE(misfits.contains(QStringLiteral("btnCut"))) << misfits.toStdString();
    EXPECT_TRUE(misfits.contains(QStringLiteral("\"Format de date\""))) << misfits.toStdString();
    EXPECT_TRUE(misfits.contains(QStringLiteral("\"09:15:00\""))) << misfits.toStdString();
    EXPECT_FALSE(misfits.contains(QStringLiteral("elides"))) << misfits.toStdString();

    // The second half gives the cut texts room and expects their reports to go. The note's column
    // stays at 60, so GridCut can be absent only if the tooltip still excuses that cell.
    grid->setColumnWidth(0, 200);
    grid->setColumnWidth(1, 100);
    cut->resize(cut->sizeHint());
    button->resize(button->sizeHint());
    Settle();
    const QString after = TextFitCheck::Misfits(window).join(u'\n');
    EXPECT_FALSE(after.contains(QStringLiteral("lblCut"))) << after.toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("btnCut"))) << after.toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("GridCut"))) << after.toStdString();
}

} // namespace
