// telvo-language-shots OUTDIR LANGUAGEID TRANSLATIONS
//
// Starts the program's windows in a throw-away application folder with the
// language files of TRANSLATIONS (a folder of language folders) and the
// language LANGUAGEID chosen, downloads a year of results into it, and saves
// what the screen shows: main.png (the result list), history.png (the
// History page), one picture per dialog, and report.pdf, the PDF report of
// the year. Run it under a real X server (Xvfb) to see the fonts a user sees.

#include "CsvImportDialog.h"
#include "DataFolderSetup.h"
#include "DataModule.h"
#include "HistoryChart.h"
#include "HistoryImport.h"
#include "HistoryPage.h"
#include "HistoryTrendsPanel.h"
#include "LanguageChoice.h"
#include "NoteDialog.h"
#include "PassphraseDialog.h"
#include "PatientDialog.h"
#include "PeopleDialog.h"
#include "PersonStore.h"
#include "RecordImport.h"
#include "ReportCommands.h"
#include "ReportDocument.h"
#include "Settings.h"
#include "UnitMain.h"
#include "unitAbout.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

// A year of results as a meter sends them: about every twelve days, two
// meters, one HI, one LO and a few control tests.
class TYearOfResults final : public TRecordSource {
public:
    // Hands out the 30 rows of Values in order, then returns false for good. The limit has to
    // match the table's length, since N indexes it unchecked, and N moves on only once the record
    // is built.
    bool Pop(TImportRecord& r) override {
        if (N >= 30)
            return false;
        static const char* const Values[] = {"5.8", "6.1", "5.9", "6.4", "6.2", "6.6", "HI",  "6.3",
                                             "5.9", "5.7", "5.6", "5.8", "5.4", "5.5", "LO",  "5.2",
                                             "5.3", "5.0", "5.1", "4.9", "5.2", "4.8", "4.7", "4.9",
                                             "4.6", "4.8", "4.5", "4.7", "4.4", "4.6"};
        // Row 0 falls on 2025-03-03 and row 29, 348 days later, on 2026-02-14, so the rows come
        // oldest first.
        const QDate day = QDate(2025, 3, 3).addDays(N * 12);
        // Everything else follows from N as well: hours run from 7 to 18 without a leading zero
        // (row 0 is 7:40, row 5 is 12:05), the serial number changes at row 20, and rows 4, 13 and
        // 22 carry a control text beside their cholesterol value.
        r = TImportRecord{day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1(),
                          QByteArray::number(7 + N % 12) + ":" + (N % 2 ? "05" : "40"),
                          "Meter Type: TELVO-C1",
                          N < 20 ? "SN: TV10452" : "SN: TV20981",
                          QByteArray("Cholesterol: ") + Values[N] + " mmol/L",
                          N % 9 == 4 ? "Control: 5.3 mmol/L" : ""};
        ++N;
        return true;
    }

private:
    int N = 0;
};

// Gives the windows at least 400 ms in 20 rounds, so that events and timers set off by earlier
// events are handled too; a single round could leave a picture half laid out.
void Settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// Lets the widget settle, then renders it without the window manager's frame; the suffix of the
// file name picks the format. A failure is reported here, so callers need only keep the result.
bool Save(QWidget* widget, const QString& file) {
    Settle();
    if (widget->grab().save(file))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

// Each folder in the source must hold a telvo.txt: the first copy that fails ends the work with
// false. The target folder is made first because QFile::copy creates none, nor does it overwrite a
// file.
bool CopyLanguages(const QString& from, const QString& to) {
    const QDir source(from);
    for (const QString& folder : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir(to).mkpath(folder);
        if (!QFile::copy(source.filePath(folder + QStringLiteral("/telvo.txt")),
                         to + u'/' + folder + QStringLiteral("/telvo.txt")))
            return false;
    }
    return true;
}

} // namespace

// Returns 2 for wrong arguments and 1 when the setup or any output fails. The language files,
// settings file and data folder are in place before the data module and the windows are made.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: telvo-language-shots OUTDIR LANGUAGEID TRANSLATIONS\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Declared ahead of the data module and the windows, so it is removed only after they are
    // destroyed.
    QTemporaryDir folder;
    if (!CopyLanguages(QString::fromLocal8Bit(argv[3]), folder.path())) {
        std::fprintf(stderr, "cannot copy the language files\n");
        return 1;
    }
    // The window's icon, which the build draws beside this tool.
    QDir(folder.path()).mkpath(QStringLiteral("Image"));
    // The result is not looked at: a missing icon does not stop the run.
    QFile::copy(QCoreApplication::applicationDirPath() +
                    QStringLiteral("/../make-images/Image/VexaLogo.ico"),
                folder.path() + QStringLiteral("/Image/VexaLogo.ico"));
    SetExecutablePath(folder.path() + QStringLiteral("/telvo"));
    QFile ini(folder.path() + QStringLiteral("/TELVO.INI"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    // The ID is written as given, without a check that it is a number.
    ini.write("[LANGUAGE]\nLanguageID=" + QByteArray(argv[2]) + "\n");
    ini.close();
    InitAppPaths();
    CreateDataFolder(DataRoot + QStringLiteral("/Data"), TKeyChoice::Keep);

    TDM dm;
    TFrmMain frm;
    TFrmAbout about;
    frm.show();
    TYearOfResults year;
    int received = 0;
    ImportRecords(year, dm.qryCheckDataEntry, received, nullptr, [&] { dm.WriteResults(); });
    frm.ShowCurrentRows();
    bool ok = Save(&frm, out + QStringLiteral("/main.png"));

    frm.mniViewHistoryClick();
    frm.History()->Refresh();
    // Save stands left of the && so that it runs even after an earlier failure; the other way
    // round, one bad picture would skip the rest.
    ok = Save(&frm, out + QStringLiteral("/history.png")) && ok;

    TPassphraseDialog backup(TPassphraseDialog::TMode::NewBackup, &frm);
    TPassphraseDialog restore(TPassphraseDialog::TMode::OpenBackup, &frm);
    TPatientDialog patient(frm.History()->Patient(), &frm);
    TPatient person;
    person.Name = QStringLiteral("Anna Kowalska-Schneider");
    person.Meters = {QStringLiteral("TV1234567")};
    TPersonStore store(dm.adoConn);
    // The key Save returns ties the results to Anna below. Ben gets none and is there as a second
    // person.
    const qint64 anna = store.Save(person);
    TPatient ben;
    ben.Name = QStringLiteral("Ben");
    store.Save(ben);
    // Anna's results with a note and a meal relation or two, listed alone.
    std::vector<qint64> keys;
    for (const THistoryRecord& r : frm.History()->PeriodRecords())
        keys.push_back(r.Key);
    store.Assign(keys, anna);
    // The newest, so the list shows them at the top.
    if (keys.size() > 3) {
        // With 30 keys last is 29: rows 28 and 26 get a note and Fasting, row 27 NotFasting, and
        // the newest stays plain. The size check keeps last - 3 from wrapping around, as the index
        // is unsigned.
        const std::size_t last = keys.size() - 1;
        store.SetNote(keys[last - 1],
                      QStringLiteral("After the holidays; felt well, walked 5 km."));
        store.SetNote(keys[last - 3], QStringLiteral("Retested: \"fasting\" since 20:00"));
        store.SetMeal({keys[last - 1], keys[last - 3]}, TMealRelation::Fasting);
        store.SetMeal({keys[last - 2]}, TMealRelation::NotFasting);
    }
    // The persons and notes went in through the store, not through the page, so the page is given
    // the connection again before Anna is chosen.
    frm.History()->SetConnection(&dm.adoConn);
    frm.History()->ChoosePerson(anna);
    ok = Save(&frm, out + QStringLiteral("/history-person.png")) && ok;
    // Made only now, after both persons are stored.
    TPeopleDialog people(dm.adoConn, &frm);
    TNoteDialog note(QStringLiteral("After the holidays; felt well, walked 5 km."),
                     TMealRelation::Fasting, 1, &frm);
    // An import's preview of good rows, one the history holds and rows with
    // problems.
    QByteArray mixed = "date;time;cholesterol;cholesterol_unit;control;control_unit;"
                       "meter_type;serial_number;fasting;note\r\n"
                       "2025-03-03;12:05;4,6;mmol/L;;;TELVO-C1;TV20981;yes;\r\n"
                       "2025-06-01;08:10;5,1;mmol/L;;;TELVO-C1;TV20981;no;after lunch\r\n"
                       "03/04/2024;14:05;5,2;mmol/L;;;TELVO-C1;TV20981;;\r\n"
                       "2025-06-02;08:10;abc;mmol/L;;;TELVO-C1;TV20981;;\r\n"
                       "2025-06-03;08:10;5,2;mmol/dl;;;TELVO-C1;TV20981;;\r\n"
                       "2025-06-04;08:10;;;;;TELVO-C1;TV20981;;\r\n"
                       "2025-06-05;08:10;99;mmol/L;;;TELVO-C1;TV20981;;\r\n";
    // The buffer reads mixed in place, so the array must outlive it. The preview takes its rows
    // from here; lab.csv is just a name to show.
    QBuffer mixedFile(&mixed);
    mixedFile.open(QIODevice::ReadOnly);
    TCsvImportDialog preview(PreviewImport(dm.adoConn, mixedFile), QStringLiteral("lab.csv"),
                             QStringLiteral("Anna Kowalska-Schneider"), &frm);
    // The first item becomes the picture's file name. The dialogs live on the stack, and the list
    // only points to them.
    const QList<std::pair<QString, QDialog*>> dialogs{
        {QStringLiteral("about"), &about},     {QStringLiteral("backup"), &backup},
        {QStringLiteral("restore"), &restore}, {QStringLiteral("patient"), &patient},
        {QStringLiteral("people"), &people},   {QStringLiteral("note"), &note},
        {QStringLiteral("import"), &preview},
    };
    for (const auto& [name, dialog] : dialogs) {
        // Uses show and not exec, which would wait for a user to close the dialog; Save runs the
        // events it needs.
        dialog->show();
        ok = Save(dialog, out + u'/' + name + QStringLiteral(".png")) && ok;
        dialog->hide();
    }

    THistoryPage* page = frm.History();
    THistoryChart* chart = page->Trends()->Chart();
    // Taken from the page as it stands now, with Anna chosen. The chart is drawn through the
    // callback into the painter the report supplies, so the main window must still exist when the
    // PDF is written.
    const TReportInput input = TReportCommands::Input(
        page->PeriodRecords(), page->Patient(), page->Trends()->Statistics(),
        page->Trends()->UnitChoice(), {},
        [chart](QPainter& painter, const QRectF& target) { chart->PaintChart(painter, target); });
    ok = Report::WriteReportPdf(out + QStringLiteral("/report.pdf"), input).Ok() && ok;
    // Prints the language the program reports, not the argument, so a caller can tell whether the
    // choice took effect.
    std::printf("%s: language %d\n", qPrintable(out), CurrentLanguageID());
    return ok ? 0 : 1;
}
