/*
 * Runs TExchangeCommands through importing a CSV file, cancelling and undoing, with no dialog
 * waiting for a user. Two lambdas stand in for the file picker and the preview: the first returns
 * the path in Chosen, the second copies what the preview shows into the fixture and returns the
 * answer the test wants. Message boxes are answered from the script in Boxes, so an expected box
 * is queued before the call that raises it. What was stored is then counted with SQL on the same
 * connection.
 */
#include "ExchangeCommands.h"
#include "CsvImportDialog.h"
#include "DataModule.h"
#include "PlantedFile.h"
#include "ScriptedDialogService.h"
#include "SqlConnection.h"
#include "StoreTestSupport.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QString Message = QStringLiteral("Message");

// Good rows, rows the history holds, and one row of each problem a user
// meets most: the preview shows them all before anything is stored.
const QByteArray MixedCsv =
    "date;time;cholesterol;cholesterol_unit;cholesterol_flag;meter_type;serial_number\r\n"
    "2024-03-04;08:05;5,2;mmol/L;;TELVO-C1;TV1\r\n"
    "2024-03-05;08:10;201;mg/dL;;TELVO-C1;TV1\r\n"
    "03/04/2024;08:15;5,4;mmol/L;;TELVO-C1;TV1\r\n"
    ";08:20;5,1;mmol/L;;TELVO-C1;TV1\r\n"
    "2024-03-06;08:25;;;;TELVO-C1;TV1\r\n"
    "2024-03-07;08:30;5,3;mmol/dL;;TELVO-C1;TV1\r\n"
    "2024-03-08;08:35;95;mmol/L;;TELVO-C1;TV1\r\n"
    "2024-03-09;08:40;0;mg/dL;HI;TELVO-C1;TV1\r\n"
    "2024-03-10;08:45;4,9;mmol/L;;\"=cmd|' /C calc'!A0\";TV1\r\n";

// Rows, Summary and ImportEnabled are overwritten by the next preview, but Problems is appended
// to, so a test that previews twice and reads it must empty it in between.
class ExchangeCommandsTest : public testing::Test {
protected:
    ExchangeCommandsTest() {
        QFile file(Csv);
        file.open(QIODevice::WriteOnly);
        file.write(MixedCsv);
    }
    // COUNT(*) yields a row even for an empty table, so -1 means that the query gave no row and
    // cannot be mistaken for a count.
    qint64 Number(const QString& sql) {
        TSqlStatement s = Dm.adoConn.Prepare(sql);
        return s.Step() ? s.ColumnInteger(0) : -1;
    }
    // Both lambdas hold this, so the returned object must not outlive the fixture. Chosen is read
    // when the picker is called, which lets a test change the path between imports.
    TExchangeCommands Commands(int answer) {
        return TExchangeCommands(
            nullptr, [this](const QString&, const QString&) { return Chosen; },
            [this, answer](TCsvImportDialog& dialog) {
                Rows = dialog.Rows()->rowCount();
                Summary = dialog.Summary()->text();
                ImportEnabled = dialog.ImportButton()->isEnabled();
                for (int r = 0; r < dialog.Rows()->rowCount(); ++r)
                    Problems << dialog.Rows()->item(r, TCsvImportDialog::Problem)->text();
                Shot(dialog);
                return answer;
            });
    }
    // Under a real display (TELVO_SHOT_DIR set) the preview is saved as a
    // picture, to be looked at.
    static void Shot(TCsvImportDialog& dialog) {
        const QByteArray dir = qgetenv("TELVO_SHOT_DIR");
        const QString file =
            QString::fromLocal8Bit(dir) + QStringLiteral("/csv-import-preview.png");
        // A picture already there is kept, so of several previews the first is the one saved.
        if (dir.isEmpty() || QFile::exists(file))
            return;
        dialog.show();
        dialog.grab().save(file);
    }

    TStoreFolder Folder;
    TScriptedDialogService Boxes;
    TDM Dm;
    QTemporaryDir Dir;
    // Members are initialised in the order they are declared: Dir before Csv, Csv before Chosen.
    // Moving Csv above Dir would build the path from an object not yet constructed.
    QString Csv = Dir.filePath(QStringLiteral("mixed.csv"));
    QString Chosen = Csv;
    int Rows = -1;
    QString Summary;
    bool ImportEnabled = false;
    QStringList Problems;
};

} // namespace

TEST_F(ExchangeCommandsTest, PreviewListsEachRowsProblemAndImportsTheGoodOnes) {
    Boxes.ExpectText(Message, QStringLiteral("4 results were added to the history."));
    EXPECT_TRUE(Commands(QDialog::Accepted).ImportCsv(Dm.adoConn, -1000, QStringLiteral("Anna")));
    // Four of the nine rows are good: 5,2 mmol/L, 201 mg/dL, the HI row and the one whose meter
    // type looks like a formula. The other five have one problem each.
    EXPECT_EQ(Rows, 9);
    EXPECT_TRUE(ImportEnabled);
    EXPECT_TRUE(Summary.contains(QStringLiteral("4 new results"))) << Summary.toStdString();
    EXPECT_TRUE(Summary.contains(QStringLiteral("5 rows have a problem"))) << Summary.toStdString();
    EXPECT_EQ(Problems,
              (QStringList{QString(), QString(),
                           QStringLiteral("Ambiguous date: day and month could be "
                                          "either way"),
                           QStringLiteral("No date"), QStringLiteral("No value"),
                           QStringLiteral("Unknown unit"), QStringLiteral("A value no meter shows"),
                           QString(), QString()}));
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fSource = "
                                    "'mixed.csv'")),
              4);
    // The formula-looking text is kept as text.
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His WHERE fMeterType = "
                                    "'=cmd|'' /C calc''!A0'")),
              1);

    // The same file again: nothing new, the import button stays off.
    Problems.clear();
    EXPECT_FALSE(Commands(QDialog::Rejected).ImportCsv(Dm.adoConn, -1000, QString()));
    EXPECT_FALSE(ImportEnabled);
    // Index 0 is this preview's first row because the list was emptied; otherwise the blank entry
    // of the first import would still stand there.
    EXPECT_EQ(Problems.at(0), QStringLiteral("Already in the history"));

    // Undoing raises two boxes in this order, the question and then the outcome. The question
    // holds the time of the import, which differs from run to run, hence a pattern.
    Boxes.ExpectMatching(QStringLiteral("Warning"),
                         QStringLiteral("Remove the 4 results imported from mixed.csv on "
                                        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d from the history\\?"),
                         IDYES);
    Boxes.ExpectText(Message, QStringLiteral("4 results were removed from the history."));
    EXPECT_TRUE(Commands(QDialog::Rejected).UndoImport(Dm.adoConn));
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His")), 0);
    EXPECT_FALSE(TExchangeCommands::CanUndo(Dm.adoConn));
    EXPECT_EQ(Boxes.Pending(), 0);
}

TEST_F(ExchangeCommandsTest, CancelStoresNothingAndBadFilesAreTold) {
    EXPECT_FALSE(Commands(QDialog::Rejected).ImportCsv(Dm.adoConn, -1000, QString()));
    // Nine rows show that the preview was reached, so the empty table comes from the answer and
    // not from a file that failed to open.
    EXPECT_EQ(Rows, 9);
    EXPECT_EQ(Number(QStringLiteral("SELECT COUNT(*) FROM Result_Log_His")), 0);

    Chosen = Dir.path();
    Boxes.ExpectMatching(Message,
                         QStringLiteral("The file .* could not be opened: it is a folder"));
    EXPECT_FALSE(Commands(QDialog::Accepted).ImportCsv(Dm.adoConn, -1000, QString()));
    Chosen = Dir.filePath(QStringLiteral("empty.csv"));
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement, leaving zero bytes.
    QFile(Chosen).open(QIODevice::WriteOnly);
    Boxes.ExpectText(Message, QStringLiteral("The file is empty."));
    EXPECT_FALSE(Commands(QDialog::Accepted).ImportCsv(Dm.adoConn, -1000, QString()));
    EXPECT_EQ(Boxes.Pending(), 0);
}

// A file that never ends (a device) or never begins (a FIFO nobody writes)
// is refused before it is read, as the command line refuses it.
TEST_F(ExchangeCommandsTest, AFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    const QString fifo = Dir.filePath(QStringLiteral("pipe.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo}) {
        Chosen = path;
        Boxes.ExpectText(Message, QStringLiteral("The file %1 could not be opened: it is not a "
                                                 "regular file")
                                      .arg(path));
        // Opening a FIFO for reading normally blocks until a writer appears, so the kind of file
        // has to be found out before such an open.
        EXPECT_TRUE(ReturnsWithoutWaitingOn(fifo, [&] {
            EXPECT_FALSE(Commands(QDialog::Accepted).ImportCsv(Dm.adoConn, -1000, QString()));
        }));
    }
    EXPECT_EQ(Rows, -1); // no preview was shown
    EXPECT_EQ(Boxes.Pending(), 0);
}
