#pragma once

#include "DatabaseConversion.h"
#include "RecordImport.h"
#include "ResultSet.h"
#include "SqlConnection.h"
#include "Translation.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

// The connection string of the database at `path`, key by key as the
// first platform took it.
QString ConnectionString(const QString& path, const QString& password);

// The data module: diagnostic file, database connection and queries,
// language components and the process-wide formats. One instance, DM, for
// the whole process; everything in it belongs to the main thread.
class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    void DataModuleCreate();
    void DataModuleDestroy();
    // Checks the file, connects and opens the queries; shows the box and
    // returns false when any of it fails.
    bool ConnectDatabase(const QString& path);
    void ReadSystemInfo();
    void SetRegionalFormats();
    void qryCheckDataEntryCalcFields(TResultSet& DataSet);

    // DataRoot + "/Data/TELVIOData1.dat"
    static QString DatabaseFilePath();

    // Every way a result reaches the database: the rows of qryCheckDataEntry
    // not yet written go in one transaction. While a replacement is open
    // (BeginReplacingResults) that transaction first deletes the results
    // stored before, so they go only when new ones take their place. A
    // failure is raised (the engine's reason, or the file gone from its
    // place); the rows then stay pending and the next call writes them.
    void WriteResults();
    // A download is to replace the stored results: the list lets go of
    // them now, the database at the first successful WriteResults.
    void BeginReplacingResults();
    // A replacement that wrote nothing and has nothing pending is given
    // up: the list reads the stored results again. True when it did.
    bool EndReplacingResults();
    bool ReplacingResults() const { return Replacing; }
    int PendingResults() const { return qryCheckDataEntry.PendingCount(); }

    // Empty when the open database takes writes, else why not.
    QString ProbeWrite();
    // What ProbeWrite said at start; told to the user once then.
    QString WriteRefusal;
    // A database of the former engine converted at start, or why not.
    TConversionOutcome Conversion;

    TLangFileStorage HSLanFile;
    TLangManager LanMan{&HSLanFile};

    TSqlConnection adoConn;
    TResultSet qryCheckData{QStringLiteral("qryCheckData")};
    TResultSet qryCheckDataEntry{QStringLiteral("qryCheckDataEntry")};
    TDataSource DSSlave;
    TResultSet qryCheckDataEntryHis{QStringLiteral("qryCheckDataEntryHis")};
    TResultSet qryUpdate{QStringLiteral("qryUpdate")};

    // Runs inside the transaction of every WriteResults, after the rows,
    // with the keys they got in the order they were posted. Libraries
    // above the store hang their own statements here (the history copies
    // each batch); raising rolls the whole batch back.
    TBatchWrittenHook AfterBatchWritten;

private:
    void SetUpComponents();
    void CheckDatabaseFile() const;

    bool Replacing = false;
    // The file the connection opened, to notice it moved or replaced.
    QString OpenedPath;
    quint64 OpenedDevice = 0;
    quint64 OpenedInode = 0;
};

extern TDM* DM;
