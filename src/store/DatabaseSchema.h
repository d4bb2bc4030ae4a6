#pragma once

#include "ResultSet.h"

class TSqlConnection;

#include <QList>
#include <QString>
#include <QStringList>

// The tables and columns the result store relies on. Column types are kept
// as declared types the engine records (text sizes are noted, not
// enforced); date-times are stored as "YYYY-MM-DD HH:MM:SS.zzz" text.

inline const QString ResultLogTable = QStringLiteral("Result_Log");
inline const QString ResultLogHisTable = QStringLiteral("Result_Log_His");
inline const QString PatientInfoTable = QStringLiteral("Patient_info");
inline const QString SystemInfoTable = QStringLiteral("System_Info");

struct TColumnDef {
    QString Name;
    TFieldType Type;
    QString Declaration; // declared type, as the engine records it
};

// The columns of Result_Log (and of Result_Log_His, whose fID is a plain
// long there).
const QList<TColumnDef>& ResultLogColumns();
const QList<TColumnDef>& PatientInfoColumns();
const QList<TColumnDef>& SystemInfoColumns();

// The statements that create the four tables of a new database.
QStringList SchemaStatements();
// The System_Info row of a new installation.
QString DefaultSystemInfoStatement();

// The schema version this build writes, kept in the file's user_version.
// 0: the four tables alone. 1: the history gains its removed mark (fRemoved)
// and one row per result, enforced by a unique index. 2: every result of the
// list is in the history, and the history is indexed by test date. 3:
// persons: each history result names its person in fPatientID (the first
// person's for the results kept before), a meal relation (fFasting), and
// the meters each person owns (Patient_Meter). 4: a history row brought in
// from a file names that file (fSource) and the import that added it
// (fImportID, a row of History_Import), so the import can be undone. 5: the
// readings of each test day in one row of History_Day, kept current by
// triggers that note the days a change touches in History_Day_Stale.
inline constexpr int CurrentSchemaVersion = 5;
inline const QString HistoryResultIndex = QStringLiteral("Result_Log_His_Result");
inline const QString HistoryImportTable = QStringLiteral("History_Import");
inline const QString HistoryDayIndex = QStringLiteral("Result_Log_His_Day");
inline const QString HistoryKeptDayIndex = QStringLiteral("Result_Log_His_Kept_Day");
inline const QString HistoryPersonIndex = QStringLiteral("Result_Log_His_Person");
inline const QString HistoryDayTable = QStringLiteral("History_Day");
inline const QString HistoryStaleDayTable = QStringLiteral("History_Day_Stale");
// Marks the day of each row added to the history stale.
inline const QString HistoryDayInsertTrigger = QStringLiteral("History_Day_Insert");
// Marks the day of each history row changed stale (both days when its date changes).
inline const QString HistoryDayUpdateTrigger = QStringLiteral("History_Day_Update");

// The History_Day row a history row belongs to, for its fDate `date` (a
// column, qualified as the caller needs): the first ten characters of a
// date as the program writes it ("YYYY-MM-DD HH:MM:SS.mmm"), so a day's
// row holds the same results a period of whole days selects; every other
// value (NULL, damaged text, a number) in the one row of day ''.
QString HistoryDayOf(const QString& date);
// A meter's serial number and the person (Patient_info fID) its new
// results go to; the key lets no serial have two owners.
inline const QString PatientMeterTable = QStringLiteral("Patient_Meter");
// fPatientID of a result that no person holds, and fProviderID of a
// person's Patient_info row.
inline constexpr qint64 NotAssignedPatientID = -1000;
inline constexpr qint64 PersonProviderID = -1000;

// Every column the history copies from the list, in the list's names, as a
// select list; each one qualified by `qualifier` when one is given.
QString HistoryCopiedColumns(const QString& qualifier = {});

// The statements that take a database of `fromVersion` to `toVersion`.
QStringList UpgradeStatements(int fromVersion, int toVersion = CurrentSchemaVersion);
int SchemaVersion(TSqlConnection& connection);
// Brings an older database up to the current version in one transaction;
// nothing is written when it is current or newer. Raises the engine's
// message and leaves the file as it was when a step fails.
void UpgradeSchema(TSqlConnection& connection);

// Creates a new encrypted database file at `path` with the four tables and
// one System_Info row, in one transaction. Never touches an existing file:
// raises when one is there. A failure leaves no file behind.
// `version` makes a database as an earlier version of the program did.
void CreateResultDatabase(const QString& path, const QString& password,
                          int version = CurrentSchemaVersion);
