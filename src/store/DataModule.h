#pragma once

#include "RecordImport.h"
#include "ResultSet.h"
#include "SqlConnection.h"
#include "Translation.h"

#include <QObject>
#include <QString>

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

    TLangFileStorage HSLanFile;
    TLangManager LanMan{&HSLanFile};

    TSqlConnection adoConn;
    TResultSet qryCheckData{QStringLiteral("qryCheckData")};
    TResultSet qryCheckDataEntry{QStringLiteral("qryCheckDataEntry")};
    TDataSource DSSlave;
    TResultSet qryCheckDataEntryHis{QStringLiteral("qryCheckDataEntryHis")};
    TResultSet qryUpdate{QStringLiteral("qryUpdate")};

    // A step of a higher library's that runs inside the transaction of
    // every batch the record import writes to qryCheckDataEntry; empty
    // when nothing above the store takes part.
    TBatchWrittenHook AfterBatchWritten;

private:
    void SetUpComponents();
};

extern TDM* DM;
