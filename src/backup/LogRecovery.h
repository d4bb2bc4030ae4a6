#pragma once

#include "Progress.h"
#include "TransferLogReader.h"

#include <QString>

class TSqlConnection;

struct TRecoveryTally {
    int Recovered = 0; // added to the history
    int Known = 0;     // the history held them already (removed ones too)
    int Unreadable = 0;
};

// "N results recovered, M already in the history, K blocks unreadable",
// translated.
QString RecoveryText(const TRecoveryTally& tally);

// Adds to the history, in one transaction, the results of `reading` it
// lacks; the list is left as it was. The records go the way of a download's
// (the record import, then the history's own write), so a record is stored
// exactly as a download would have stored it. Records the import drops
// count as unreadable. Raises the engine's message; nothing is written then.
//
// `progress` counts each record twice, as it is read into a row and as the
// rows are written, so the total is twice the records. When it asks to stop
// nothing is written (the transaction is rolled back) and TCancelled is
// raised; it is told the total once more after the write, when an answer
// false is not heeded.
TRecoveryTally RecoverRecords(TSqlConnection& connection, TLogReading reading,
                              const TProgress& progress = {});

// ReadTransferLogFile, then RecoverRecords. The progress is first told an
// unknown total, before the log is read.
TRecoveryTally RecoverFromLog(TSqlConnection& connection, const QString& logPath,
                              const TProgress& progress = {});
