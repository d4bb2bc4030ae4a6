/*
 * Gives the backup and command line tests a known database content and a way to compare two
 * databases as plain values. Test rows are written as SQL through the store folder, and a dump
 * reads everything back over its own connection. Each cell becomes a string of name, type mark and
 * value, so two dumps can be compared with one equality check on their maps. The path and key come
 * from the caller, who must know the key the database was written with.
 */
#include "BackupTestSupport.h"

#include "DatabaseSchema.h"
#include "SqlConnection.h"
#include "StoreTestSupport.h"

namespace {

// The type mark keeps values apart that would print alike: integer 1 is "i:1", float 1 is "f:1"
// and text 1 is "t:1", while NULL has no mark and differs from the text "t:null". Of a blob only
// its presence is noted.
QString Value(const TSqlStatement& s, int column) {
    switch (s.ColumnType(column)) {
    case TSqlStatement::TColumnType::Null:
        return QStringLiteral("null");
    case TSqlStatement::TColumnType::Integer:
        return QStringLiteral("i:") + QString::number(s.ColumnInteger(column));
    case TSqlStatement::TColumnType::Float:
        // Seventeen significant digits tell any two different doubles apart, so a value such as
        // 9.75 that changed in its last bit would show.
        return QStringLiteral("f:") + QString::number(s.ColumnFloat(column), 'g', 17);
    case TSqlStatement::TColumnType::Text:
        return QStringLiteral("t:") + s.ColumnText(column);
    case TSqlStatement::TColumnType::Blob:
        return QStringLiteral("blob");
    }
    return {};
}

// Keeps the order of the query, so the SQL needs an ORDER BY for two results to be comparable.
QList<QStringList> Rows(TSqlConnection& connection, const QString& sql) {
    QList<QStringList> rows;
    TSqlStatement s = connection.Prepare(sql);
    while (s.Step()) {
        QStringList row;
        for (int c = 0; c < s.ColumnCount(); ++c)
            row << s.ColumnName(c) + u'=' + Value(s, c);
        rows << row;
    }
    return rows;
}

} // namespace

// The 17 shared column names leave out fID, which the history inserts put in front themselves. The
// second history row names four columns only, so the rest keep what the schema gives them.
void FillDatabase(const TStoreFolder& folder) {
    const QString columns = QStringLiteral(
        "fProviderID, fPatientID, fDateTime, fDate, fTime, fMeterType, fSN, fTELVO_s, fTELVO_v, "
        "fTELVO_Unit, fTELVO_Flag, fControl_s, fControl_v, fControl_Unit, fControl_Flag, "
        "fComments, fTime_String");
    folder.Modify({
        QStringLiteral(
            "INSERT INTO Result_Log (%1) VALUES (NULL, -1000, '2024-03-01 10:00:00.000', "
            "'2024-02-29 08:15:00.000', '2024-02-29 08:15:00.000', 'TELVO', 'SN 1', "
            "'Cholesterol: 9.75 mmol/L', 9.75, 'mmol/L', '', NULL, NULL, NULL, NULL, "
            "'it''s \"quoted\"', '08:15')")
            .arg(columns),
        QStringLiteral("INSERT INTO Result_Log_His (fID, %1) VALUES (1, NULL, -1000, "
                       "'2013-05-08 09:00:00.000', '2013-05-07 14:05:00.000', "
                       "'2013-05-07 14:05:00.000', 'TELVO', 'SN 1', 'Cholesterol: 5.2 mmol/L', "
                       "5.2, 'mmol/L', '', 'Control: 5.1 mmol/L', 5.1, 'mmol/L', '', "
                       "'Grüße, Øresund', '14:05')")
            .arg(columns),
        QStringLiteral("INSERT INTO Result_Log_His (fID, fPatientID, fDate, fMeterType) VALUES "
                       "(2, -1000, '2020-11-30 00:00:00.000', 'TELVO')"),
        QStringLiteral("INSERT INTO Result_Log_His (fID, %1) VALUES (3, NULL, -1000, "
                       "'2024-03-01 10:00:00.000', '2024-02-29 08:15:00.000', "
                       "'2024-02-29 08:15:00.000', 'TELVO', 'SN 1', 'Cholesterol: 9.75 mmol/L', "
                       "9.75, 'mmol/L', '', NULL, NULL, NULL, NULL, 'it''s \"quoted\"', '08:15')")
            .arg(columns),
        QStringLiteral("INSERT INTO Patient_info (fID, fProviderID, fFirstName, fBirthDate, "
                       "fTarget_lo2, fUnitType) VALUES (1, -1000, 'Zoë', '1961-07-04 "
                       "00:00:00.000', 3.3, 1)"),
        QStringLiteral("UPDATE System_Info SET fCom = 'COM7', fUnitScale = 38.67"),
    });
}

TDatabaseDump DumpDatabase(const QString& path, const QString& key) {
    TDatabaseDump dump;
    dump.Key = key;
    TSqlConnection connection;
    connection.OpenBeside(path, key.toUtf8());
    dump.Version = SchemaVersion(connection);
    dump.Tables.insert(QStringLiteral("(schema)"),
                       Rows(connection, QStringLiteral("SELECT type, name, tbl_name, sql FROM "
                                                       "sqlite_master ORDER BY type, name")));
    // The names are collected and the listing finalized before any table is read, so no statement
    // on sqlite_master is open during those reads.
    QStringList tables;
    TSqlStatement list = connection.Prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    while (list.Step())
        tables << list.ColumnText(0);
    list.Finalize();
    // The rowid is selected too, so a row that came back under another number counts as a
    // difference.
    for (const QString& table : tables)
        dump.Tables.insert(table, Rows(connection, QStringLiteral("SELECT rowid AS row_number, * "
                                                                  "FROM \"%1\" ORDER BY rowid")
                                                       .arg(table)));
    return dump;
}
