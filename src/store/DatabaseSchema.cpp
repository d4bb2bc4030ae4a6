#include "DatabaseSchema.h"

#include "Exception.h"
#include "SecretWipe.h"
#include "SqlConnection.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>

namespace {

TColumnDef Long(const char* name) {
    return {QString::fromLatin1(name), TFieldType::Integer, QStringLiteral("INTEGER")};
}
TColumnDef Short(const char* name) {
    return {QString::fromLatin1(name), TFieldType::Integer, QStringLiteral("SMALLINT")};
}
TColumnDef Double(const char* name) {
    return {QString::fromLatin1(name), TFieldType::Float, QStringLiteral("DOUBLE")};
}
TColumnDef DateTime(const char* name) {
    return {QString::fromLatin1(name), TFieldType::DateTime, QStringLiteral("DATETIME")};
}
TColumnDef Text(const char* name, int size) {
    return {QString::fromLatin1(name), TFieldType::Text, QStringLiteral("TEXT(%1)").arg(size)};
}

QString CreateTable(const QString& table, const QList<TColumnDef>& columns,
                    const QString& firstColumn) {
    QStringList parts;
    if (!firstColumn.isEmpty())
        parts << firstColumn;
    for (const TColumnDef& c : columns)
        if (firstColumn.isEmpty() || !firstColumn.startsWith(c.Name + u' '))
            parts << c.Name + u' ' + c.Declaration;
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table, parts.join(QLatin1String(", ")));
}

} // namespace

const QList<TColumnDef>& ResultLogColumns() {
    static const QList<TColumnDef> columns = {
        Long("fID"),
        Long("fProviderID"),
        Long("fPatientID"),
        Text("fDateTime_String", 30),
        DateTime("fDateTime"),
        DateTime("fDate"),
        DateTime("fTime"),
        Text("fMeterType", 30),
        Text("fSN", 30),
        Text("fTELVO_s", 20),
        Double("fTELVO_v"),
        Text("fTELVO_Unit", 20),
        Text("fTELVO_Flag", 5),
        Text("fControl_s", 20),
        Double("fControl_v"),
        Text("fControl_Unit", 20),
        Text("fControl_Flag", 5),
        Text("fComments", 50),
        Text("fDate_String", 30),
        Text("fTime_String", 20),
    };
    return columns;
}

const QList<TColumnDef>& PatientInfoColumns() {
    static const QList<TColumnDef> columns = {
        Long("fID"),
        Long("fProviderID"),
        Text("fFirstName", 30),
        Text("fMiddleName", 30),
        Text("fLastName", 30),
        Text("fFullName", 50),
        DateTime("fBirthDate"),
        Short("fGender"),
        Text("fAddress", 100),
        Text("fCity", 50),
        Text("fState", 50),
        Text("fCountry", 40),
        Text("fPhone", 30),
        Text("fEmail", 30),
        Long("fTarget_lo"),
        Long("fTarget_hi"),
        Long("fTarget_hypo"),
        Double("fTarget_lo2"),
        Double("fTarget_hi2"),
        Double("fTarget_hypo2"),
        Long("fUnitType"),
        Long("fBf_breakfast"),
        Long("fAf_breakfast"),
        Long("fBf_lunch"),
        Long("fAf_lunch"),
        Long("fBf_dinner"),
        Long("fAf_dinner"),
        Long("fNight"),
        DateTime("fCreateDate"),
        DateTime("fUpdateDate"),
        DateTime("fLast_transfer_date"),
        Text("fLast_transfer_meter", 30),
    };
    return columns;
}

const QList<TColumnDef>& SystemInfoColumns() {
    static const QList<TColumnDef> columns = {
        Text("fUnit", 20),          Double("fUnitScale"),
        Text("fCom", 20),           Text("fDefaultMeterType", 30),
        Text("fDefaultDll", 100),   Text("fDefaultUnit", 20),
        Long("fDefaultHighValue"),  Long("fDefaultLowValue"),
        Long("fDefaultHypoValue"),  Long("fLastUser"),
        Text("fAdminPassword", 30),
    };
    return columns;
}

QStringList SchemaStatements() {
    // The engine numbers Result_Log's rows itself and never hands a number
    // out twice, so the rows sort in the order they were stored.
    return {
        CreateTable(ResultLogTable, ResultLogColumns(),
                    QStringLiteral("fID INTEGER PRIMARY KEY AUTOINCREMENT")),
        CreateTable(ResultLogHisTable, ResultLogColumns(), QString()),
        CreateTable(PatientInfoTable, PatientInfoColumns(), QString()),
        CreateTable(SystemInfoTable, SystemInfoColumns(),
                    QStringLiteral("fID INTEGER PRIMARY KEY")),
    };
}

QString DefaultSystemInfoStatement() {
    return QStringLiteral(
        "INSERT INTO System_Info (fUnit, fUnitScale, fCom, fDefaultMeterType, fDefaultDll, "
        "fDefaultUnit, fDefaultHighValue, fDefaultLowValue, fDefaultHypoValue, fLastUser, "
        "fAdminPassword) VALUES ('mmol/L', 1.0, 'COM1', 'TELVO', '', 'mmol/L', 0, 0, 0, 0, '')");
}

QString HistoryCopiedColumns(const QString& qualifier) {
    static const QStringList columns = {QStringLiteral("fProviderID"),
                                        QStringLiteral("fPatientID"),
                                        QStringLiteral("fDateTime_String"),
                                        QStringLiteral("fDateTime"),
                                        QStringLiteral("fDate"),
                                        QStringLiteral("fTime"),
                                        QStringLiteral("fMeterType"),
                                        QStringLiteral("fSN"),
                                        QStringLiteral("fTELVO_s"),
                                        QStringLiteral("fTELVO_v"),
                                        QStringLiteral("fTELVO_Unit"),
                                        QStringLiteral("fTELVO_Flag"),
                                        QStringLiteral("fControl_s"),
                                        QStringLiteral("fControl_v"),
                                        QStringLiteral("fControl_Unit"),
                                        QStringLiteral("fControl_Flag"),
                                        QStringLiteral("fComments"),
                                        QStringLiteral("fDate_String"),
                                        QStringLiteral("fTime_String")};
    QString list;
    for (const QString& column : columns) {
        if (!list.isEmpty())
            list += QLatin1String(", ");
        list += qualifier.isEmpty() ? column : qualifier + u'.' + column;
    }
    return list;
}

namespace {

// Version 1: the history gains its removed mark and one row per result.
QStringList UpgradeToVersion1() {
    // The same result means the same meter, the same date and time text
    // and the same two lines; an empty serial or time counts as one
    // value whether it was stored empty or NULL. The test date leads so
    // that the index also serves the history's date range.
    const QString key = QStringLiteral(
        "IFNULL(fDate,''), IFNULL(fMeterType,''), IFNULL(fSN,''), IFNULL(fTime_String,''), "
        "IFNULL(fTELVO_s,''), IFNULL(fControl_s,'')");
    return {
        QStringLiteral("ALTER TABLE Result_Log_His ADD COLUMN fRemoved INTEGER NOT NULL DEFAULT 0"),
        // Rows already there that are one result are merged into the one
        // downloaded first, so the index can hold.
        // Of each group the row with the least first-download text stays
        // (the engine takes the bare rowid from the row MIN() picks).
        QStringLiteral("DELETE FROM Result_Log_His WHERE rowid NOT IN (SELECT r FROM "
                       "(SELECT rowid AS r, MIN((fDateTime IS NULL) || IFNULL(fDateTime, "
                       "'') || printf('%020d', rowid)) FROM Result_Log_His GROUP BY %1))")
            .arg(key),
        QStringLiteral("CREATE UNIQUE INDEX %1 ON Result_Log_His (%2)")
            .arg(HistoryResultIndex, key),
    };
}

// Version 2: results the list holds and the history lacks (stored by a
// version before the history, or before this rule held) are copied into
// it, so the next download that empties the list loses none. The index
// decides what the history lacks, so a result removed from the history
// stays removed. A copied row keeps its own first-download moment; its
// number comes past every row number and fID the history holds (an old
// database's fIDs may run ahead of its row numbers), in the list's order.
QStringList UpgradeToVersion2() {
    return {
        QStringLiteral(
            "INSERT OR IGNORE INTO Result_Log_His (rowid, fID, %1, fRemoved) "
            "SELECT b.base + r.fID - b.least, b.base + r.fID - b.least, %2, 0 FROM Result_Log r, "
            "(SELECT MAX(IFNULL((SELECT MAX(rowid) FROM Result_Log_His), 0), "
            "IFNULL((SELECT MAX(CAST(fID AS INTEGER)) FROM Result_Log_His), 0)) AS base, "
            "IFNULL((SELECT MIN(fID) - 1 FROM Result_Log), 0) AS least) b ORDER BY r.fID")
            .arg(HistoryCopiedColumns(), HistoryCopiedColumns(QStringLiteral("r"))),
        // The History page lists by test date, newest first, and counts and
        // fetches windows of that order: an index whose entries are in that
        // order (date, then row number), one for the results the user kept.
        QStringLiteral("CREATE INDEX %1 ON Result_Log_His (IFNULL(fDate,''))").arg(HistoryDayIndex),
        QStringLiteral("CREATE INDEX %1 ON Result_Log_His (IFNULL(fDate,'')) WHERE fRemoved = 0")
            .arg(HistoryKeptDayIndex),
    };
}

// Version 3: persons.
QStringList UpgradeToVersion3() {
    // Persons are told apart by fID: a person row without one, or with
    // one an earlier person row holds, gets a number past all others.
    return QStringList()
           << QStringLiteral("UPDATE Patient_info SET fID = (SELECT IFNULL(MAX(fID), 0) FROM "
                             "Patient_info) + rowid WHERE fProviderID = %1 AND (fID IS NULL OR "
                             "fID = %2 OR EXISTS (SELECT 1 FROM Patient_info p WHERE p.fID = "
                             "Patient_info.fID AND p.fProviderID = %1 AND p.rowid < "
                             "Patient_info.rowid))")
                  .arg(PersonProviderID)
                  .arg(NotAssignedPatientID)
           << QStringLiteral("ALTER TABLE Result_Log_His ADD COLUMN fFasting INTEGER")
           << QStringLiteral("CREATE TABLE %1 (fSN TEXT(30) NOT NULL PRIMARY KEY COLLATE NOCASE, "
                             "fPatientID INTEGER NOT NULL)")
                  .arg(PatientMeterTable)
           // Every result kept so far was the one user's: it stays theirs,
           // and so do the meters it came from, so that the next download
           // goes on as before.
           << QStringLiteral("UPDATE Result_Log_His SET fPatientID = IFNULL((SELECT fID FROM "
                             "Patient_info WHERE fProviderID = %1 ORDER BY rowid LIMIT 1), %2)")
                  .arg(PersonProviderID)
                  .arg(NotAssignedPatientID)
           << QStringLiteral("INSERT OR IGNORE INTO %1 (fSN, fPatientID) SELECT TRIM(fSN), "
                             "fPatientID FROM Result_Log_His WHERE fPatientID <> %2 AND "
                             "TRIM(IFNULL(fSN, '')) <> '' GROUP BY TRIM(fSN)")
                  .arg(PatientMeterTable)
                  .arg(NotAssignedPatientID)
           << QStringLiteral("CREATE INDEX %1 ON Result_Log_His (fPatientID, IFNULL(fDate,''))")
                  .arg(HistoryPersonIndex);
}

// Version 4: one row per import, which the undo of the last one takes back,
// and each imported history row names its file and its import.
QStringList UpgradeToVersion4() {
    return {
        QStringLiteral("ALTER TABLE Result_Log_His ADD COLUMN fSource TEXT(255)"),
        QStringLiteral("ALTER TABLE Result_Log_His ADD COLUMN fImportID INTEGER"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS Result_Log_His_Import ON Result_Log_His (fImportID)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %1 (fID INTEGER PRIMARY KEY, fSource TEXT(255), fImported "
            "DATETIME, fAdded INTEGER NOT NULL DEFAULT 0, fUndone INTEGER NOT NULL "
            "DEFAULT 0)")
            .arg(HistoryImportTable),
    };
}

// Version 5: each test day's readings in one compact row, so the History
// page's figures and chart read a few thousand rows, not every result.
// Every change to a history row that the figures read marks its day (old
// and new) stale, whoever makes it; the reader brings stale days up to
// date before it reads. Every day starts stale.
QStringList UpgradeToVersion5() {
    const QString watched = QStringLiteral(
        "fDate, fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, fControl_v, "
        "fControl_Unit, fControl_Flag, fRemoved, fPatientID, fFasting");
    const QString mark =
        QStringLiteral("INSERT OR IGNORE INTO %1 (fDay) VALUES (%2);").arg(HistoryStaleDayTable);
    const QString oldDay = mark.arg(HistoryDayOf(QStringLiteral("OLD.fDate")));
    const QString newDay = mark.arg(HistoryDayOf(QStringLiteral("NEW.fDate")));
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (fDay TEXT NOT NULL PRIMARY KEY, fRows "
                       "INTEGER NOT NULL, fKept INTEGER NOT NULL, fReadings BLOB NOT NULL)")
            .arg(HistoryDayTable),
        // The grid's count sums the counts alone, from an index that holds them.
        QStringLiteral("CREATE INDEX IF NOT EXISTS History_Day_Counts ON %1 (fDay, fRows, fKept)")
            .arg(HistoryDayTable),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (fDay TEXT NOT NULL PRIMARY KEY)")
            .arg(HistoryStaleDayTable),
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON Result_Log_His BEGIN %2 END")
            .arg(HistoryDayInsertTrigger, newDay),
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF %2 ON Result_Log_His BEGIN %3 %4 END")
            .arg(HistoryDayUpdateTrigger, watched, oldDay, newDay),
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS History_Day_Delete AFTER DELETE ON Result_Log_His BEGIN "
            "%1 END")
            .arg(oldDay),
        QStringLiteral("INSERT OR IGNORE INTO %1 (fDay) SELECT DISTINCT %2 FROM Result_Log_His")
            .arg(HistoryStaleDayTable, HistoryDayOf(QStringLiteral("fDate"))),
    };
}

// Step N takes a database of version N - 1 to version N. A new version adds
// its function here and raises CurrentSchemaVersion.
using TUpgradeStep = QStringList (*)();
constexpr TUpgradeStep UpgradeSteps[] = {UpgradeToVersion1, UpgradeToVersion2, UpgradeToVersion3,
                                         UpgradeToVersion4, UpgradeToVersion5};

// The object each step makes, in the order of UpgradeSteps: where it is
// there the step was done before.
const QString& StepMark(int step) {
    static const QString marks[] = {HistoryResultIndex, HistoryDayIndex, PatientMeterTable,
                                    HistoryImportTable, HistoryDayTable};
    static_assert(std::size(marks) == std::size(UpgradeSteps), "one mark per upgrade step");
    return marks[step];
}
static_assert(std::size(UpgradeSteps) == CurrentSchemaVersion,
              "one upgrade step per schema version");

} // namespace

QString HistoryDayOf(const QString& date) {
    return QStringLiteral("(CASE WHEN typeof(%1) = 'text' AND %1 GLOB "
                          "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                          "[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]*' "
                          "THEN substr(%1, 1, 10) ELSE '' END)")
        .arg(date);
}

QStringList UpgradeStatements(int fromVersion, int toVersion) {
    QStringList statements;
    toVersion = std::min(toVersion, CurrentSchemaVersion);
    for (int version = std::max(fromVersion, 0); version < toVersion; ++version)
        statements << UpgradeSteps[version]();
    if (fromVersion < toVersion)
        statements << QStringLiteral("PRAGMA user_version = %1").arg(toVersion);
    return statements;
}

int SchemaVersion(TSqlConnection& connection) {
    TSqlStatement version = connection.Prepare(QStringLiteral("PRAGMA user_version"));
    return version.Step() ? static_cast<int>(version.ColumnInteger(0)) : 0;
}

namespace {

// Whether `statement` adds a column `table` already has, with the same
// declared type. A database whose version number was set back (by an older
// tool, or a test that builds an older database from a new one) may hold
// it: what the column is for is there already. A column of that name but
// another type is in the way, and the upgrade fails as it must.
bool AddsAColumnThatIsThere(TSqlConnection& connection, const QString& statement) {
    static const QRegularExpression addColumn(
        QStringLiteral("^ALTER TABLE (\\w+) ADD COLUMN (\\w+) (\\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = addColumn.match(statement);
    if (!match.hasMatch())
        return false;
    TSqlStatement info =
        connection.Prepare(QStringLiteral("PRAGMA table_info(%1)").arg(match.captured(1)));
    while (info.Step())
        if (info.ColumnText(1).compare(match.captured(2), Qt::CaseInsensitive) == 0)
            return info.ColumnText(2).compare(match.captured(3), Qt::CaseInsensitive) == 0;
    return false;
}

// Whether the object step `step` makes is in the database.
bool StepDone(TSqlConnection& connection, int step) {
    TSqlStatement s =
        connection.Prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?1"));
    s.BindText(0, StepMark(step));
    return s.Step();
}

} // namespace

void UpgradeSchema(TSqlConnection& connection) {
    const int version = SchemaVersion(connection);
    if (version >= CurrentSchemaVersion)
        return;
    connection.BeginTransaction();
    try {
        // A database whose version number was set back (by an older tool,
        // or a copy that lost it) holds what later steps made: such a step
        // is not done again, since doing it again would undo what was done
        // since (the persons' step gives every result to the first person)
        // or stop at an index that is there.
        for (int step = std::max(version, 0); step < CurrentSchemaVersion; ++step)
            if (!StepDone(connection, step))
                for (const QString& statement : UpgradeStatements(step, step + 1))
                    if (!AddsAColumnThatIsThere(connection, statement))
                        connection.Execute(statement);
        connection.Execute(QStringLiteral("PRAGMA user_version = %1").arg(CurrentSchemaVersion));
        connection.Commit();
    } catch (...) {
        connection.Rollback();
        throw;
    }
}

void CreateResultDatabase(const QString& path, const QString& password, int version) {
    TSqlConnection connection;
    {
        QByteArray key = password.toUtf8();
        const TWipeOnExit wipeKey(key);
        connection.Create(path, key);
    }
    try {
        connection.BeginTransaction();
        for (const QString& statement : SchemaStatements() + UpgradeStatements(0, version))
            connection.Execute(statement);
        connection.Execute(DefaultSystemInfoStatement());
        connection.Commit();
        connection.Close();
    } catch (...) {
        connection.Close();
        QFile::remove(path);
        throw;
    }
}
