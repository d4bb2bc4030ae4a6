/*
 * Makes and alters result databases for the store tests. TStoreFolder sets up the paths in a
 * temporary application folder and can create a database there, and StoreAsDownload imports
 * records through a data module. The other database helpers work on the file through a connection
 * local to the call, so no data module should hold the file meanwhile.
 */
#include "StoreTestSupport.h"

#include "DataModule.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "RecordImport.h"
#include "Settings.h"
#include "SqlConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>

TImportRecord TypicalRecord(const QByteArray& date, const QByteArray& time,
                            const QByteArray& cholesterol) {
    return TImportRecord{date,        time,        "Meter Type: TELVO",
                         "SN: A1234", cholesterol, "Control: 4.8 mmol/L"};
}

void StoreAsDownload(TDM& dm, TFakeRecordQueue queue, bool emptyListFirst) {
    if (emptyListFirst) {
        // The rows are deleted by SQL on the connection, not through qryCheckDataEntry, so that
        // query is run again before the import works with it.
        dm.adoConn.Execute(QStringLiteral("DELETE FROM Result_Log"));
        dm.qryCheckDataEntry.Requery();
    }
    // The queue came in by value, so popping its records leaves the caller's own queue as it was.
    TRecordQueueSource<TFakeRecordQueue> source(queue);
    int received = 0;
    ImportRecords(source, dm.qryCheckDataEntry, received, nullptr, [&dm] { dm.WriteResults(); });
}

TStoreFolder::TStoreFolder(bool withDatabase) {
    InitAppPaths();
    if (withDatabase)
        CreateResultDatabase(DatabasePath(), DatabasePassword(DataFolder()));
}

QString TStoreFolder::DataFolder() const {
    return App.Path(QStringLiteral("VEXADATA/Data"));
}

QString TStoreFolder::DatabasePath() const {
    return DataFolder() + QStringLiteral("/TELVIOData1.dat");
}

QString TStoreFolder::LockPath() const {
    return DataFolder() + QStringLiteral("/TELVIOData1.ldb");
}

void TStoreFolder::Modify(const QStringList& statements) const {
    TSqlConnection c;
    c.Open(DatabasePath(), DatabasePassword(DataFolder()).toUtf8());
    for (const QString& s : statements)
        c.Execute(s);
}

// Renames the table, creates it anew without the column, copies the rows and drops the old one.
// Dropping B from T (A INTEGER, B TEXT) ends in CREATE TABLE T (A INTEGER). Only names and
// declared types are carried over, not keys, defaults, constraints or indexes.
void TStoreFolder::DropColumn(const QString& table, const QString& column) const {
    TSqlConnection c;
    c.Open(DatabasePath(), DatabasePassword(DataFolder()).toUtf8());
    QStringList kept;
    QStringList names;
    TSqlStatement info = c.Prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (info.Step())
        if (info.ColumnText(1).compare(column, Qt::CaseInsensitive) != 0) {
            kept << info.ColumnText(1) + u' ' + info.ColumnText(2);
            names << info.ColumnText(1);
        }
    // SQLite can refuse to drop a table while a statement is still reading on the connection, so
    // this one is released first.
    info.Finalize();
    c.Execute(QStringLiteral("ALTER TABLE %1 RENAME TO Old_%1").arg(table));
    c.Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(table, kept.join(QLatin1String(", "))));
    // The INSERT matches columns by position; this works because `names` and `kept` were filled in
    // the same order.
    c.Execute(QStringLiteral("INSERT INTO %1 SELECT %2 FROM Old_%1")
                  .arg(table, names.join(QLatin1String(", "))));
    c.Execute(QStringLiteral("DROP TABLE Old_%1").arg(table));
}

void RewriteInFormat(const QString& path, const QString& key, const TCipherFormat& format) {
    const QString rewritten = path + QStringLiteral(".rewritten");
    {
        // The block ends the connection before the rename puts another file in place of the one it
        // opened.
        TSqlConnection c;
        c.OpenBeside(path, key.toUtf8());
        c.ExportInto(rewritten, key.toUtf8(), format);
    }
    // The POSIX rename replaces an existing file, which QFile::rename refuses to do. A failed
    // ASSERT leaves only this function, not the test that called it.
    ASSERT_EQ(
        ::rename(QFile::encodeName(rewritten).constData(), QFile::encodeName(path).constData()), 0);
}

QString BuildDir() {
    QString fromEnvironment = qEnvironmentVariable("TELVO_BUILD_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // The test binary lies in <build>/tests/store.
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")).absolutePath();
}
