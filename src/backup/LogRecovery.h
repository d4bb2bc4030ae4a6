#pragma once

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
TRecoveryTally RecoverRecords(TSqlConnection& connection, TLogReading reading);

// ReadTransferLogFile, then RecoverRecords.
TRecoveryTally RecoverFromLog(TSqlConnection& connection, const QString& logPath);
