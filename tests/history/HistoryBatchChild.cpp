// history-batch-child APPDIR ROWS list|history|finish
//
// Imports ROWS records into APPDIR's list and history in one batch. With
// "list" it halts in the middle of the list's rows, with "history" in the
// middle of the history's, after it has printed "midway", and waits to be
// killed.

#include "DataModule.h"
#include "HistoryStore.h"
#include "NumberedRecords.h"
#include "RecordImport.h"
#include "Settings.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QList>
#include <cstdio>
#include <unistd.h>

namespace {

// Few pages in memory, so the batch spills into the database file before
// it commits, as a large batch does.
constexpr int CachePages = 5;

int RowsWritten = 0;
int StopAfter = 0;

void StopMidway(void*, int, const char*, const char*, sqlite3_int64) {
    if (++RowsWritten != StopAfter)
        return;
    const char text[] = "midway\n";
    (void)!::write(STDOUT_FILENO, text, sizeof text - 1);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const int rows = QByteArray(argv[2]).toInt();
    const QByteArray mode(argv[3]);
    SetExecutablePath(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/telvo"));
    InitAppPaths();
    TDM dm;
    if (!dm.adoConn.Connected())
        return 3;
    dm.adoConn.Execute(QStringLiteral("PRAGMA cache_size = %1").arg(CachePages));
    THistoryTally tally;
    dm.AfterBatchWritten = HistoryBatchStep(tally);
    if (mode != "finish") {
        StopAfter = mode == "list" ? rows / 2 : rows + rows / 2;
        sqlite3_update_hook(dm.adoConn.Handle(), StopMidway, nullptr);
    }
    TNumberedRecords records(0, rows);
    int received = 0;
    ImportRecords(records, dm.qryCheckDataEntry, received, nullptr, [&] { dm.WriteResults(); });
    std::printf("done %d\n", received);
    return 0;
}
