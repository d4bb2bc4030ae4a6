/*
 * Makes the test data the benchmarks run on and reads back the process's memory figures. Seeded
 * bytes are cut into blocks by the receive framing, parsed into import records, and then either
 * handed to the import through a record source or written directly by one prepared insert. The
 * application paths are state of the whole process: a folder has to be chosen before the database
 * path is asked for or a TDM is created. Large histories stay on disk between programs, with a
 * marker file telling a finished one from a broken-off one.
 */
#include "BenchSupport.h"

#include "DataModule.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "Exception.h"
#include "FormatSettings.h"
#include "HistoryDays.h"
#include "MeterRecord.h"
#include "PersonStore.h"
#include "ReceiveFraming.h"
#include "RecordGenerator.h"
#include "RecordImport.h"
#include "Settings.h"
#include "SqlConnection.h"

#include <QDateTime>
#include <QFile>

#include <QDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {
// Deliveries ignore where a block ends, so one block may be spread over several and the framing
// has to carry its beginning along.
constexpr qsizetype DeliveryBytes = 128;
} // namespace

QByteArray MeterTransfer(int count, std::uint32_t seed) {
    return GenerateRecords(count, seed);
}

QList<QByteArray> TypicalBlocks(int count, std::uint32_t seed) {
    const QByteArray stream = MeterTransfer(count, seed);
    TReceiveBuffer framing;
    QList<QByteArray> blocks;
    // The last delivery is cut to what is left: 300 bytes arrive as 128, 128 and 44. Reading past
    // the stream's end is what the minimum prevents.
    for (qsizetype at = 0; at < stream.size(); at += DeliveryBytes)
        blocks +=
            framing.Append(stream.constData() + at, std::min(DeliveryBytes, stream.size() - at));
    return blocks;
}

TTypicalRecords::TTypicalRecords(int count, std::uint32_t seed) : Left(count) {
    // A few hundred distinct results are enough variety; larger counts
    // repeat them.
    constexpr int Distinct = 500;
    // Blocks that do not parse are passed over, so the pattern can be shorter than the number
    // asked for; Pop therefore goes by its real size.
    for (const QByteArray& block : TypicalBlocks(std::min(count, Distinct), seed))
        if (std::optional<TMeterRecord> r = ParseMeterRecord(block))
            Pattern.append(TImportRecord{r->DateStr, r->TimeStr, r->MeterTypeLine, r->SNLine,
                                         r->CholesterolLine, r->ControlLine});
    // Pop divides by the pattern's size, so an empty pattern must not get past here. A count of
    // zero may, because Pop then returns before it looks at the pattern.
    if (Pattern.isEmpty() && count > 0)
        throw Exception(QStringLiteral("the simulated meter produced no records"));
}

// Counts down Left while Next circles through the pattern. With 1200 records wanted and 500 in the
// pattern, it is handed out twice in full, then its first 200 once more.
bool TTypicalRecords::Pop(TImportRecord& record) {
    if (Left <= 0)
        return false;
    --Left;
    record = Pattern.at(Next);
    Next = (Next + 1) % Pattern.size();
    return true;
}

void UseAppFolder(const QString& dir) {
    // No file of this name is created here; it gives the paths their folder, and has to be set
    // before they are worked out.
    SetExecutablePath(dir + QStringLiteral("/telvo"));
    InitAppPaths();
}

void PrepareAppFolder(const QString& dir, int rows) {
    const QString data = dir + QStringLiteral("/VEXADATA/Data");
    if (!QDir().mkpath(data))
        throw Exception(QStringLiteral("cannot create ") + data);
    // From here on DatabaseFilePath leads into the new folder; asked earlier, it would still
    // follow the paths set before.
    UseAppFolder(dir);
    CreateResultDatabase(TDM::DatabaseFilePath(), DatabasePassword(data));
    // Zero rows leave an empty database, for callers that fill the history themselves.
    if (rows <= 0)
        return;
    TDM dm;
    if (!dm.adoConn.Connected())
        throw Exception(QStringLiteral("cannot connect to the new database in ") + data);
    // The fixed seed gives repeated runs the same records to import.
    TTypicalRecords records(rows, 7);
    int received = 0;
    ImportRecords(records, dm.qryCheckDataEntry, received, nullptr);
    // A shortfall raises, so that no benchmark measures a smaller history than the one it names.
    if (received != rows)
        throw Exception(QStringLiteral("stored %1 of %2 rows").arg(received).arg(rows));
}

void FillRealHistory(TSqlConnection& connection, int rows) {
    // Forty meters of either unit give ten thousand distinct readings.
    constexpr int Meters = 40;
    constexpr int ReadingsPerMeter = 250;
    // The 64-bit type carries over to StepSecs * rows below: four million rows make 2,400,000,000
    // seconds, more than an int holds.
    constexpr qint64 StepSecs = 10 * 60;
    QList<TImportRecord> readings;
    for (std::uint32_t seed = 1; seed <= Meters; ++seed)
        for (const QByteArray& block : TypicalBlocks(ReadingsPerMeter, seed))
            if (std::optional<TMeterRecord> r = ParseMeterRecord(block))
                readings.append(TImportRecord{r->DateStr, r->TimeStr, r->MeterTypeLine, r->SNLine,
                                              r->CholesterolLine, r->ControlLine});
    // The loop below takes the row number modulo this size, which must not be zero.
    if (readings.isEmpty())
        throw Exception(QStringLiteral("the simulated meters produced no records"));

    // The person and the removed flag are literals and take no index. The binds count the
    // placeholders from 0: the reading's columns are 7 to 10, the control's 11 to 14, the time
    // string 15.
    TSqlStatement insert = connection.Prepare(QStringLiteral(
        "INSERT INTO Result_Log_His (rowid, fID, fPatientID, fDateTime, fDate, fTime, "
        "fMeterType, fSN, fTELVO_s, fTELVO_v, fTELVO_Unit, fTELVO_Flag, fControl_s, "
        "fControl_v, fControl_Unit, fControl_Flag, fTime_String, fRemoved) "
        "VALUES (?, ?, -1000, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"));
    // A reading's four columns, as the import reads a meter's line.
    const auto bindReading = [&insert](int at, const QByteArray& bytes, const QString& label) {
        const QString line = QString::fromLatin1(bytes);
        const QString unit = RecordText::UnitOfReading(line);
        const RecordText::TReading reading = RecordText::SplitReading(line, label);
        double value = 0;
        // A reading without a usable number, such as a bare flag, is stored as 0; the unit NA
        // stores NULL instead.
        if (!TryReadMeterFloat(reading.Number, value))
            value = 0;
        insert.BindText(at, line);
        if (unit == QLatin1String("NA"))
            insert.BindNull(at + 1);
        else
            insert.BindFloat(at + 1, value);
        insert.BindText(at + 2, unit);
        insert.BindText(at + 3, reading.Flag);
    };
    const QString iso = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    // The first row lies rows * 10 minutes back, so the last one falls ten minutes before now.
    // Seconds are dropped to keep the times on whole minutes.
    QDateTime at = QDateTime::currentDateTime().addSecs(-StepSecs * rows);
    at.setTime(QTime(at.time().hour(), at.time().minute()));
    // One transaction spares a commit per row, and a failure leaves none of the rows behind.
    connection.BeginTransaction();
    try {
        for (int i = 0; i < rows; ++i, at = at.addSecs(StepSecs)) {
            // Only the reading, meter type and serial number come from the record; its own date
            // and time are replaced by the evenly spaced moment.
            const TImportRecord& r = readings.at(i % readings.size());
            const QString moment = at.toString(iso);
            insert.BindInteger(0, i + 1);
            insert.BindInteger(1, i + 1);
            // Downloaded a week after the test, as a user who downloads weekly.
            insert.BindText(2, at.addDays(7).toString(iso));
            insert.BindText(3, moment);
            insert.BindText(4, moment);
            insert.BindText(
                5, ValueAfter(QString::fromLatin1(r.MeterTypeLine), QStringLiteral("Meter Type:")));
            insert.BindText(6, ValueAfter(QString::fromLatin1(r.SNLine), QStringLiteral("SN:")));
            bindReading(7, r.CholesterolLine, QStringLiteral("Cholesterol:"));
            bindReading(11, r.ControlLine, QStringLiteral("Control:"));
            insert.BindText(15, at.toString(QStringLiteral("HH:mm")));
            insert.Step();
            // Makes the statement ready for the next row. All sixteen values are bound anew each
            // time round, so nothing of the previous row stays.
            insert.Reset();
        }
        connection.Commit();
    } catch (...) {
        connection.Rollback();
        throw;
    }
}

namespace {

// A family's meter: each day's results are one person's, the persons in
// turn.
void ShareAmong(TSqlConnection& connection, int persons) {
    // Needs at least one person: the first id is read and the count is a divisor. The day number
    // is year * 372 + month * 31 + day, so 2024-03-05 gives 753026; among three persons the
    // remainder 2 picks the third, and the next day the first.
    TPersonStore store(connection);
    std::vector<qint64> ids;
    for (int p = 0; p < persons; ++p) {
        TPatient person;
        person.Name = QStringLiteral("Person %1").arg(p + 1);
        ids.push_back(store.Save(person));
    }
    // The persons' fIDs follow one another, as a new database gives them.
    connection.Execute(QStringLiteral("UPDATE Result_Log_His SET fPatientID = ") +
                       QString::number(ids.front()) +
                       QStringLiteral(" + (substr(fDate, 1, 4) * 372 + substr(fDate, 6, 2) * 31 + "
                                      "substr(fDate, 9, 2)) % ") +
                       QString::number(persons));
}

// What the History page reads once, after a history was written or its
// database upgraded: timed apart, since a user meets it once.
void WriteHistoryDays() {
    TDM dm;
    // Started after the connection is open, so the printed time leaves the opening out.
    const auto start = std::chrono::steady_clock::now();
    TSqlStatement stale =
        dm.adoConn.Prepare(QStringLiteral("SELECT count(*) FROM %1").arg(HistoryStaleDayTable));
    const qint64 days = stale.Step() ? stale.ColumnInteger(0) : 0;
    // Ends the read before Refresh works on the same connection.
    stale.Finalize();
    if (days == 0)
        return;
    if (!THistoryDays(dm.adoConn).Refresh())
        throw Exception(QStringLiteral("the history's days could not be written"));
    std::fprintf(stderr, "the history's %lld days written in %.1f s (once)\n",
                 static_cast<long long>(days),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

QString RealHistoryFolder(int rows, int persons) {
    QString dir = BuildDir() + QStringLiteral("/benchmarks/history-%1").arg(rows);
    if (persons > 0)
        dir += QStringLiteral("-persons-%1").arg(persons);
    // Named after the page size: a history an older layout wrote is written again.
    const QString complete = dir + QStringLiteral("/complete-pages-%1").arg(NewDatabasePageSize);
    // The marker vouches for the results, not for the day table, which is therefore looked at on
    // reuse too.
    if (QFileInfo::exists(complete)) {
        UseAppFolder(dir);
        WriteHistoryDays();
        return dir;
    }
    // Without the marker the folder may hold half a history or one of another page size, so it is
    // cleared before a new database is created.
    QDir(dir).removeRecursively();
    std::fprintf(stderr, "writing a history of %d results ...\n", rows);
    PrepareAppFolder(dir, 0);
    {
        // The block closes this connection before WriteHistoryDays opens its own.
        TDM dm;
        if (!dm.adoConn.Connected())
            throw Exception(QStringLiteral("cannot connect to the new database in ") + dir);
        FillRealHistory(dm.adoConn, rows);
        if (persons > 0)
            ShareAmong(dm.adoConn, persons);
    }
    QDir().mkpath(dir + QStringLiteral("/Image"));
    QFile::copy(BuildDir() + QStringLiteral("/tools/make-images/Image/VexaLogo.ico"),
                dir + QStringLiteral("/Image/VexaLogo.ico"));
    // Created after the rows are committed: an exception before this point leaves no marker, and
    // the next call starts over. The file stays empty, since its existence is what counts.
    QFile marker(complete);
    if (!marker.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("cannot write ") + complete);
    WriteHistoryDays();
    return dir;
}

double PeakResidentMiB() {
    return PeakResidentMiB(0);
}

bool ResetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double PeakResidentMiB(qint64 pid) {
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid)
                         : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The kernel gives the figure in kB: "VmHWM: 51200 kB" becomes 50 MiB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

QString BuildDir() {
    return QStringLiteral(TELVO_BUILD_DIR);
}

// Puts itself in place and keeps the service it displaced for the destructor, so nested services
// must go in reverse order.
TReportingDialogService::TReportingDialogService() : Previous(SetDialogService(this)) {}

TReportingDialogService::~TReportingDialogService() {
    SetDialogService(Previous);
}

int TReportingDialogService::MessageBox(const TMessageBox& box) {
    // Counted and kept even when Quiet, so a caller can still check for boxes.
    ++Shown;
    LastText = box.Text;
    if (!Quiet)
        std::fprintf(stderr, "box [%s] %s\n", qPrintable(box.Caption), qPrintable(box.Text));
    switch (box.Buttons) {
    case TMsgButtons::Ok:
        return IDOK;
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoCancel:
        return IDYES;
    }
    return IDOK;
}

// Interpolates between the two nearest ranks, for a fraction from 0 to 1. Of 10, 20, 30 and 40,
// 0.9 lands at rank 2.7 and gives 37. The list is a copy, so the caller's order stays.
double Percentile(QList<double> values, double fraction) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = fraction * static_cast<double>(values.size() - 1);
    const auto low = static_cast<qsizetype>(std::floor(at));
    const auto high = static_cast<qsizetype>(std::ceil(at));
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}
