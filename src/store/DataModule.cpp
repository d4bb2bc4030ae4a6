/*
 * Opens the encrypted result database at start, keeps its result sets open and writes new results
 * back in batches. The constructor wires the queries, then DataModuleCreate connects: a former
 * format is converted, the schema upgraded, three queries opened and System_Info loaded into the
 * global settings. If connecting fails, the application is asked to end. Later, new rows wait in
 * qryCheckDataEntry until WriteResults stores them in one transaction, after checking that the
 * path still leads to the file opened at start. The Replacing flag, shared by
 * BeginReplacingResults, WriteResults and EndReplacingResults, carries a pending replacement of
 * the stored results from one call to the next.
 */
#include "DataModule.h"
#include "LanguageChoice.h"

#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "DialogService.h"
#include "DisplayFields.h"
#include "Exception.h"
#include "FormatSettings.h"
#include "MessageBoxes.h"
#include "SecretWipe.h"
#include "Settings.h"
#include "StartUp.h"

#include <QFile>
#include <QFileInfo>
#include <limits>
#include <sys/stat.h>
#include <utility>

TDM* DM = nullptr;

namespace {

// Rows stored by the record import carry this patient number; the lists
// select them by it.
constexpr int ImportedPatientID = -1000;
constexpr int ProviderID = -1000;
// Dates are day numbers counted from 1899-12-30, so 2.0 is two days later; a fraction would be the
// time of day.
constexpr double StartDate = 2.0;   // 1900-01-01 00:00
constexpr double EndDate = 73051.0; // 2100-01-01 00:00
const QString UseDateRange = QStringLiteral("0");

const QString CRLF = QStringLiteral("\r\n");
const QString DeleteResultsSQL = QStringLiteral("Delete From result_Log");
const QString WriteRefusedText = QStringLiteral(TR_NOOP(
    "The database cannot be written. The stored results are listed, but new results cannot be "
    "stored until this is put right:"));

// stat follows symbolic links, so a link gives the identity of the file it leads to. The two
// outputs are set only when the result is true.
bool FileIdentity(const QString& path, quint64& device, quint64& inode) {
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    device = static_cast<quint64>(info.st_dev);
    inode = static_cast<quint64>(info.st_ino);
    return true;
}

// The table name is put in as text because SQL takes no parameter in its place; the callers here
// pass the two result tables. The parameter names must stay the same as those in
// AddResultParameters.
QStringList ResultSQL(const QString& table) {
    return {QStringLiteral("Select * from %1 Where ").arg(table),
            QStringLiteral("(FPatientID= :PatientID )"),
            QStringLiteral("AND "),
            QStringLiteral("("),
            QStringLiteral("  ( (FDate >=:StartDate ) "),
            QStringLiteral("     AND "),
            QStringLiteral("     (FDate <=:EndDate)   )"),
            QStringLiteral("  OR "),
            QStringLiteral(" (:UseDateRange = 0)"),
            QStringLiteral(" ) ")};
}

void AddResultParameters(TResultSet& query) {
    query.AddParameter(QStringLiteral("PatientID"), TFieldType::Integer, ImportedPatientID);
    query.AddParameter(QStringLiteral("StartDate"), TFieldType::DateTime, StartDate);
    query.AddParameter(QStringLiteral("EndDate"), TFieldType::DateTime, EndDate);
    query.AddParameter(QStringLiteral("UseDateRange"), TFieldType::Text, UseDateRange);
}

// Takes the fields from the schema's own column list, so a column added there reaches both result
// queries. fID is an auto number only for the live table; SetUpComponents passes false for the
// history.
QList<TFieldDef> ResultLogFields(bool keyIsAutoNumber) {
    QList<TFieldDef> fields;
    for (const TColumnDef& column : ResultLogColumns())
        fields.append(TFieldDef{column.Name, column.Type,
                                keyIsAutoNumber && column.Name == QLatin1String("fID"), false});
    return fields;
}

// Built in one buffer of its final size: the value is the password, and a
// string that grew or was joined would leave copies of it behind.
QString Quoted(const QString& value) {
    QString quoted;
    // One more character for each inner quote and two for the outer ones: a"b has 3 characters and
    // becomes "a""b", which is 3 + 1 + 2 = 6.
    quoted.reserve(value.size() + value.count(u'"') + 2);
    quoted += u'"';
    for (const QChar c : value) {
        quoted += c;
        if (c == u'"')
            quoted += c;
    }
    quoted += u'"';
    return quoted;
}

} // namespace

// The returned text holds the password in the clear, so the caller has to wipe it, as
// ConnectDatabase does.
QString ConnectionString(const QString& path, const QString& password) {
    const QString empty = QStringLiteral("\"\"");
    QString quotedPassword = Quoted(password);
    const TWipeOnExit wipePassword(quotedPassword);
    const QList<std::pair<QString, QString>> pairs = {
        {QStringLiteral("Provider"), QStringLiteral("Microsoft.Jet.OLEDB.4.0")},
        {QStringLiteral("User ID"), QStringLiteral("Admin")},
        {QStringLiteral("Data Source"), TSqlConnection::QuoteValue(path)},
        {QStringLiteral("Mode"), QStringLiteral("Share Deny None")},
        {QStringLiteral("Extended Properties"), empty},
        {QStringLiteral("Jet OLEDB:System database"), empty},
        {QStringLiteral("Jet OLEDB:Registry Path"), empty},
        {QStringLiteral("Jet OLEDB:Database Password"), quotedPassword},
        {QStringLiteral("Jet OLEDB:Engine Type"), QStringLiteral("5")},
        {QStringLiteral("Jet OLEDB:Database Locking Mode"), QStringLiteral("1")},
        {QStringLiteral("Jet OLEDB:Global Partial Bulk Ops"), QStringLiteral("2")},
        {QStringLiteral("Jet OLEDB:Global Bulk Transactions"), QStringLiteral("1")},
        {QStringLiteral("Jet OLEDB:New Database Password"), empty},
        {QStringLiteral("Jet OLEDB:Create System Database"), QStringLiteral("False")},
        {QStringLiteral("Jet OLEDB:Encrypt Database"), QStringLiteral("False")},
        {QStringLiteral("Jet OLEDB:Don't Copy Locale on Compact"), QStringLiteral("False")},
        {QStringLiteral("Jet OLEDB:Compact Without Replica Repair"), QStringLiteral("False")},
        {QStringLiteral("Jet OLEDB:SFP"), QStringLiteral("False")},
    };
    // Counts a '=' and a ';' for each pair, one character more than is written, since the last
    // pair gets no ';'. With the full size reserved, appending never moves the text and leaves no
    // piece of the password in a released buffer.
    qsizetype size = 0;
    for (const auto& [key, value] : pairs)
        size += key.size() + value.size() + 2;
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        text += pairs[i].first;
        text += u'=';
        text += pairs[i].second;
        if (i + 1 < pairs.size())
            text += u';';
    }
    // The list goes first, so the wipe on exit finds the password's buffer
    // its own.
    return text;
}

TDM::TDM(QObject* parent) : QObject(parent) {
    DM = this;
    // Set before the creation handler runs, because its messages already go through TranslateText.
    SetLanguageManager(&LanMan);
    SetUpComponents();
    // An error in the creation handler is reported and the module still
    // counts as created.
    RunProtected([this] { DataModuleCreate(); });
}

TDM::~TDM() {
    RunProtected([this] { DataModuleDestroy(); });
    // The globals are cleared only while they still point to this module, so another one that has
    // taken their place keeps it.
    if (LanguageManager() == &LanMan)
        SetLanguageManager(nullptr);
    if (DM == this)
        DM = nullptr;
}

// Gives the queries their SQL, parameters and fields but opens none of them: they can open only
// once ConnectDatabase has opened adoConn.
void TDM::SetUpComponents() {
    qryCheckData.SetConnection(&adoConn);
    qryCheckData.SetSQL(
        {QStringLiteral("SELECT * from Patient_info Where FProviderID=:ProviderID")});
    // Has no value yet; ConnectDatabase fills it in just before it opens the query.
    qryCheckData.AddParameter(QStringLiteral("ProviderID"), TFieldType::Integer, QVariant());

    qryCheckDataEntry.SetConnection(&adoConn);
    qryCheckDataEntry.SetSQL(ResultSQL(ResultLogTable));
    AddResultParameters(qryCheckDataEntry);
    QList<TFieldDef> entryFields = ResultLogFields(true);
    // These four are added to the table's own columns as calculated fields, and the handler set
    // below fills them in for display.
    for (const char* name : {"fTELVO_Cal", "fDate_Cal", "fControl_Cal", "fDateFmt_Cal"})
        entryFields.append(TFieldDef{QString::fromLatin1(name), TFieldType::Text, false, true});
    qryCheckDataEntry.SetFieldDefs(entryFields);
    qryCheckDataEntry.SetOnCalcFields(
        [this](TResultSet& dataSet) { qryCheckDataEntryCalcFields(dataSet); });

    DSSlave.DataSet = &qryCheckDataEntry;
    DSSlave.AutoEdit = false;

    qryCheckDataEntryHis.SetConnection(&adoConn);
    QStringList hisSQL = ResultSQL(ResultLogHisTable);
    hisSQL.append(QStringLiteral("ORDER BY  fDateTime, fMeterType"));
    qryCheckDataEntryHis.SetSQL(hisSQL);
    AddResultParameters(qryCheckDataEntryHis);
    qryCheckDataEntryHis.SetFieldDefs(ResultLogFields(false));
    qryCheckDataEntryHis.SetReadOnly(true);
    // Every history row carries the imported patient number, so opening it
    // would read the whole history at each start, for a set nothing reads:
    // it stays open, its rows read only when asked for.
    qryCheckDataEntryHis.SetRowsOnDemand(true);

    qryUpdate.SetConnection(&adoConn);
}

QString TDM::DatabaseFilePath() {
    return DataRoot + QLatin1String("/Data/") + QLatin1String(DatabaseFileName);
}

void TDM::DataModuleCreate() {
    // A debug file that does not open asks for the end of the application, unless DebugFileRefused
    // reports a refusal; then the start goes on without it.
    if (!OpenDebugFile() && !DebugFileRefused())
        RequestApplicationEnd();
    if (!ConnectDatabase(DatabaseFilePath())) {
        RequestApplicationEnd();
    } else {
        // Told once, here: the list still shows what is stored, and each
        // transfer says again what it could not store.
        if (!Conversion.Problem.isEmpty())
            ShowError(Conversion.Problem);
        // Probed after ConnectDatabase, since a conversion there puts a new file in place and
        // reopens the connection; the answer must hold for the file that later writes go to.
        WriteRefusal = ProbeWrite();
        if (!WriteRefusal.isEmpty())
            ShowError(TranslateText(WriteRefusedText) + CRLF + WriteRefusal);
    }
    HSLanFile.SetAutoDetect(true);
    HSLanFile.SetLanguagePath(ResourcePath);
    // Must come before SetRegionalFormats, which stores the day names and the AM and PM texts as
    // translated at that moment.
    SelectStartLanguage();
    SetRegionalFormats();
}

void TDM::DataModuleDestroy() {
    adoConn.Close();
    CloseDebugFile();
}

bool TDM::ConnectDatabase(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        MessageBox(TranslateText(QStringLiteral("Database File")) + path +
                       TranslateText(QStringLiteral("Doesn't Exists!")),
                   TranslateText(QStringLiteral("Error")), TMsgIcon::Warning, TMsgButtons::Ok);
        return false;
    }
    adoConn.Close();
    // Tells the error box how far the connection came: 0 covers everything up to the schema
    // upgrade and the provider parameter, 1 to 3 the opening of the three queries in their order,
    // and 4 the reading of System_Info.
    int step = 0;
    try {
        // The password is read here, inside the guarded steps, so that a
        // refused key file ends in the connection box like any other
        // failure to connect.
        QString password = DatabasePassword(QFileInfo(path).absolutePath());
        const TWipeOnExit wipePassword(password);
        QString connection = ConnectionString(path, password);
        const TWipeOnExit wipeConnection(connection);
        adoConn.SetConnectionString(connection);
        adoConn.Open();
        // Comes before the schema upgrade and the queries, because a conversion replaces the file
        // and reopens the connection under them. An attempt given up before the new file is in
        // place leaves its reason in Conversion.Problem, and the steps below go on with the former
        // file.
        if (adoConn.Format().Former()) {
            QByteArray key = password.toUtf8();
            const TWipeOnExit wipeKey(key);
            Conversion = ConvertFormerFormat(adoConn, key);
        }
        UpgradeSchema(adoConn);
        qryCheckData.ParamByName(QStringLiteral("ProviderID")).Value = ProviderID;
        step = 1;
        qryCheckData.Open();
        step = 2;
        qryCheckDataEntry.Open();
        step = 3;
        qryCheckDataEntryHis.Open();
        step = 4;
        ReadSystemInfo();
        // The identity is taken only now because a conversion renames a new file to this path.
        // Read earlier, it would be that of the former file, and CheckDatabaseFile would report a
        // replacement.
        OpenedPath = path;
        // Without an identity there is nothing to compare with; the empty path makes
        // CheckDatabaseFile return at once and keeps WriteResults from reopening.
        if (!FileIdentity(path, OpenedDevice, OpenedInode))
            OpenedPath.clear();
        return true;
    } catch (const std::exception& e) {
        MessageBox(QStringLiteral("Can't Connect To the Database") + CRLF +
                       QStringLiteral("DataFile : ") + path + CRLF + ExceptionMessage(e) + CRLF +
                       QStringLiteral("Step : ") + QString::number(step),
                   QStringLiteral("Error"), TMsgIcon::Warning, TMsgButtons::Ok);
        return false;
    }
}

void TDM::CheckDatabaseFile() const {
    // The engine writes on into a file that was moved or deleted under it;
    // what it wrote there would be lost with the connection.
    quint64 device = 0;
    quint64 inode = 0;
    if (OpenedPath.isEmpty())
        return;
    if (!FileIdentity(OpenedPath, device, inode))
        throw Exception(QStringLiteral("The database file %1 is missing").arg(OpenedPath));
    // Both numbers are compared because an inode number is unique only within its device.
    if (device != OpenedDevice || inode != OpenedInode)
        throw Exception(
            QStringLiteral("The database file %1 was replaced by another file").arg(OpenedPath));
}

QString TDM::ProbeWrite() {
    try {
        CheckDatabaseFile();
        // Takes the write lock and changes a page in memory, never in the
        // file: refused when the file or its folder is read-only or another
        // program holds it. The engine takes the lock of a read-only file
        // and only refuses a change.
        adoConn.Execute(QStringLiteral("BEGIN IMMEDIATE"));
        // Sets the version to the value just read, so the change would mean nothing even if it
        // were kept. The rollback then gives the write lock back.
        adoConn.Execute(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion(adoConn)));
        adoConn.Rollback();
        return {};
    } catch (const std::exception& e) {
        adoConn.Rollback();
        return ExceptionMessage(e);
    }
}

void TDM::WriteResults() {
    TResultSet& results = qryCheckDataEntry;
    // With nothing pending no transaction is started, so an open replacement deletes nothing
    // either and the stored results stay.
    if (!results.Active() || results.PendingCount() == 0)
        return;
    CheckDatabaseFile();
    // A file that was read-only at start may have been put right since.
    if (!OpenedPath.isEmpty() && adoConn.ReadOnly()) {
        // The key is read from the folder again because the module keeps no copy of it after
        // connecting.
        QByteArray key = DatabaseKey(QFileInfo(OpenedPath).absolutePath());
        const TWipeOnExit wipeKey(key);
        adoConn.Reopen(key);
    }
    TResultSet::TBatchSteps steps;
    // Deleting inside the batch's transaction ties the old results to the new ones. With three
    // stored and two pending, the three are deleted and the two inserted together; if an insert or
    // the hook raises, the rollback brings the three back.
    if (Replacing)
        steps.Before = [this] {
            qryUpdate.SetSQL({DeleteResultsSQL});
            qryUpdate.ExecSQL();
        };
    if (AfterBatchWritten)
        steps.After = [this](const std::vector<qint64>& keys) { AfterBatchWritten(adoConn, keys); };
    results.UpdateBatch(steps);
    // Reached only when UpdateBatch did not raise. After a failure the flag stays set, so the next
    // call deletes the old results and writes the pending rows again.
    Replacing = false;
}

void TDM::BeginReplacingResults() {
    if (!qryCheckDataEntry.Active())
        qryCheckDataEntry.Open();
    qryCheckDataEntry.DropWrittenRows();
    Replacing = true;
}

bool TDM::EndReplacingResults() {
    // Pending rows here mean that a write has not succeeded yet. The replacement must then stay
    // open, or the next WriteResults would add the rows to the old results instead of replacing
    // them. A cleared flag means that no replacement was begun or that WriteResults has completed
    // it.
    if (!Replacing || qryCheckDataEntry.PendingCount() > 0)
        return false;
    Replacing = false;
    qryCheckDataEntry.Requery();
    return true;
}

void TDM::ReadSystemInfo() {
    TResultSet query(QStringLiteral("qryTemp"));
    query.SetConnection(&adoConn);
    query.SetSQL({QStringLiteral("Select * from System_Info")});
    query.Open();
    // Without a row the settings stay as they are; with several, the first one counts.
    if (query.IsEmpty())
        return;
    query.First();
    auto text = [&](const char* name) { return query.FieldByName(QLatin1String(name)).AsString(); };
    auto integer = [&](const char* name) {
        const qint64 v = query.FieldByName(QLatin1String(name)).AsInteger();
        // AsInteger gives 64 bits, and a value such as 3000000000 would not survive the cast to
        // int. It raises instead, which ConnectDatabase reports as a failure at step 4.
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(v));
        return static_cast<int>(v);
    };
    // Everything is read before anything is stored, so a bad row leaves the
    // settings as they were.
    TMeterSetting setting = GlobalOption.MeterSetting;
    TOperator op = GlobalOperator;
    setting.Unit = text("fUnit");
    setting.UnitScale =
        static_cast<float>(query.FieldByName(QStringLiteral("fUnitScale")).AsFloat());
    setting.Com = text("fCom");
    setting.DefaultMeterType = text("fDefaultMeterType");
    setting.DefaultDll = text("fDefaultDll");
    setting.DefaultUnit = text("fDefaultUnit");
    setting.DefaultHighValue = integer("fDefaultHighValue");
    setting.DefaultLowValue = integer("fDefaultLowValue");
    setting.DefaultHypoValue = integer("fDefaultHypoValue");
    op.LastUser = integer("fLastUser");
    op.AdminPassword = text("fAdminPassword");
    GlobalOption.MeterSetting = setting;
    GlobalOperator = op;
}

// Sets fixed formats in place of the system's regional ones. Minutes are nn because mm is the
// month: 5 March 2024, 14:07:09 reads 03/05/2024 and 14:07:09.
void TDM::SetRegionalFormats() {
    TFormatSettings& f = FormatSettings;
    f.DateSeparator = u'/';
    f.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    f.LongDateFormat = QStringLiteral("mm/dd/yyyy");
    f.TimeSeparator = u':';
    f.LongTimeFormat = QStringLiteral("hh:nn:ss");
    f.TimeAMString = TranslateText(QStringLiteral("AM"));
    f.TimePMString = TranslateText(QStringLiteral("PM"));
    static const char* const LongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
    // The third short name has always been "TWE".
    static const char* const ShortDays[] = {"SUN", "MON", "TWE", "WED", "THU", "FRI", "SAT"};
    // Index 0 is Sunday in both tables, and the English name is the text looked up for
    // translation. A reordered table would put names on the wrong days.
    for (size_t d = 0; d < 7; ++d) {
        f.LongDayNames[d] = TranslateText(QString::fromLatin1(LongDays[d]));
        f.ShortDayNames[d] = TranslateText(QString::fromLatin1(ShortDays[d]));
    }
}

void TDM::qryCheckDataEntryCalcFields(TResultSet& DataSet) {
    CalcDisplayFields(DataSet);
}
