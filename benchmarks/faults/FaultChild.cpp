// telvo-fault-child download APPDIR
// telvo-fault-child batch APPDIR ROWS
//
// The application's own code in a process a test can kill. "download" runs
// the main window over APPDIR and presses Download; "batch" writes batches
// of ROWS imported rows one after another. Both print "written N" each time
// N rows in all are in the database, and every message box as "box TEXT"
// (answered with its first button), and run until they are killed.

#include "DataModule.h"
#include "DialogService.h"
#include "NumberedRecords.h"
#include "RecordImport.h"
#include "Settings.h"
#include "UnitMain.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

namespace {

class TPrintingDialogs final : public IDialogService {
public:
    int MessageBox(const TMessageBox& box) override {
        std::printf("box %s\n", qPrintable(QString(box.Text).replace(u'\n', u' ')));
        std::fflush(stdout);
        return box.Buttons == TMsgButtons::Ok ? IDOK : IDYES;
    }
};

void PrintWritten(const TResultSet& set) {
    if (set.PendingCount() != 0)
        return;
    std::printf("written %d\n", set.RecordCount());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    TPrintingDialogs dialogs;
    SetDialogService(&dialogs);
    SetExecutablePath(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/telvo"));
    InitAppPaths();
    TDM dm;
    if (!dm.adoConn.Connected())
        return 3;

    if (mode == "download") {
        TFrmMain window;
        QObject::connect(&dm.qryCheckDataEntry, &TResultSet::Changed, &app,
                         [&dm] { PrintWritten(dm.qryCheckDataEntry); });
        window.btnDownloadClick();
        return app.exec();
    }
    if (mode == "batch" && argc == 4) {
        const int rows = QByteArray(argv[3]).toInt();
        for (int batch = 0;; ++batch) {
            TNumberedRecords records(batch * rows, rows);
            int received = 0;
            ImportRecords(records, dm.qryCheckDataEntry, received, nullptr);
            PrintWritten(dm.qryCheckDataEntry);
        }
    }
    return 2;
}
