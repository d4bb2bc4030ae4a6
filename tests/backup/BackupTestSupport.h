#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class TStoreFolder;

// Rows in every table the store keeps: the list, the history (one result
// with empty fields, texts with quotes and non-ASCII letters), the patient
// row and the system settings. Three history results, tested on 2013-05-07,
// 2020-11-30 and 2024-02-29, the highest cholesterol 9.75.
void FillDatabase(const TStoreFolder& folder);

// Every table of a database, row by row in storage order, each value with
// its type; "(schema)" holds the tables' and indexes' definitions.
struct TDatabaseDump {
    QString Key;
    int Version = 0;
    QMap<QString, QList<QStringList>> Tables;
};
TDatabaseDump DumpDatabase(const QString& path, const QString& key);
