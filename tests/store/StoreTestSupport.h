#pragma once

#include "ImportRecord.h"
#include "TempAppFolder.h"

#include <QList>
#include <QString>
#include <QStringList>

// A queue with the meter record queue's Pop.
struct TFakeRecordQueue {
    QList<TImportRecord> Records;
    void Push(const TImportRecord& r) { Records.append(r); }
    bool Pop(QByteArray& dateStr, QByteArray& timeStr, QByteArray& meterTypeLine,
             QByteArray& snLine, QByteArray& cholesterolLine, QByteArray& controlLine) {
        if (Records.isEmpty())
            return false;
        const TImportRecord r = Records.takeFirst();
        dateStr = r.DateStr;
        timeStr = r.TimeStr;
        meterTypeLine = r.MeterTypeLine;
        snLine = r.SNLine;
        cholesterolLine = r.CholesterolLine;
        controlLine = r.ControlLine;
        return true;
    }
};

// A typical record as the meter sends it.
TImportRecord TypicalRecord(const QByteArray& date = "2013-05-07", const QByteArray& time = "14:05",
                            const QByteArray& cholesterol = "Cholesterol: 5.2 mmol/L");

class TDM;

// Stores the records through the data module as a download does: the list
// emptied first (unless `emptyListFirst` is false), the records imported
// and written, with whatever step the module runs after each batch.
void StoreAsDownload(TDM& dm, TFakeRecordQueue queue, bool emptyListFirst = true);

// A temporary application folder with its paths set up and, unless told
// otherwise, a new database in VEXADATA/Data.
class TStoreFolder {
public:
    explicit TStoreFolder(bool withDatabase = true);
    QString DataFolder() const;
    QString DatabasePath() const;
    QString LockPath() const;
    // Runs statements on the database with its own connection (never while
    // a data module holds it).
    void Modify(const QStringList& statements) const;
    // Rebuilds a table without one of its columns.
    void DropColumn(const QString& table, const QString& column) const;
    TTempAppFolder App;
};

struct TCipherFormat;

// Writes the database file at `path` again in `format` (a former one: as
// an earlier version of the program wrote it), every row, index and the
// schema version kept.
void RewriteInFormat(const QString& path, const QString& key, const TCipherFormat& format);

// The environment's build folder, where tools and helpers lie.
QString BuildDir();
