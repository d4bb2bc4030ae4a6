/*
 * Fills a test database the way downloads do, reads it back as numbers or text rows, runs the
 * external FHIR checker and switches the process's time zone. Simulated records and raw streams
 * both end in Download, which stores one queue and returns the tally for it. The tally is filled
 * through the batch callback set in the constructor, so that must be in place before anything is
 * stored.
 */
#include "ExchangeFixture.h"

#include "MeterRecord.h"
#include "ReceiveFraming.h"
#include "RecordGenerator.h"
#include "RecordImport.h"
#include "SqlConnection.h"

#include <QFileInfo>
#include <QProcess>
#include <cstdlib>
#include <ctime>

ExchangeTest::ExchangeTest() {
    Dm.AfterBatchWritten = HistoryBatchStep(Tally);
}

THistoryTally ExchangeTest::Download(TFakeRecordQueue queue) {
    // Cleared for each download, or the counts of earlier ones would be added to this one's.
    Tally = {};
    StoreAsDownload(Dm, std::move(queue));
    return Tally;
}

THistoryTally ExchangeTest::DownloadSimulated(int count, std::uint32_t seed) {
    return DownloadStream(GenerateRecords(count, seed));
}

THistoryTally ExchangeTest::DownloadStream(const QByteArray& stream) {
    TReceiveBuffer framing;
    TFakeRecordQueue queue;
    // A block that does not parse as a record is left out of the queue.
    for (const QByteArray& block : framing.Append(stream.constData(), stream.size()))
        if (const std::optional<TMeterRecord> r = ParseMeterRecord(block))
            queue.Push(TImportRecord{r->DateStr, r->TimeStr, r->MeterTypeLine, r->SNLine,
                                     r->CholesterolLine, r->ControlLine});
    return Download(std::move(queue));
}

qint64 ExchangeTest::Number(const QString& sql) {
    TSqlStatement s = Dm.adoConn.Prepare(sql);
    // -1 marks a query that gave no row, which no COUNT can return.
    return s.Step() ? s.ColumnInteger(0) : -1;
}

QStringList ExchangeTest::HistoryRows(const QString& where) {
    TSqlStatement s = Dm.adoConn.Prepare(
        QStringLiteral("SELECT fDate, fTime, fTime_String, fMeterType, fSN, fTELVO_s, fTELVO_v, "
                       "fTELVO_Unit, fTELVO_Flag, fControl_s, fControl_v, fControl_Unit, "
                       "fControl_Flag, fPatientID, fRemoved, fFasting, fComments FROM "
                       "Result_Log_His WHERE %1 ORDER BY "
                       "fDate, fTELVO_s, fControl_s")
            .arg(where));
    QStringList rows;
    while (s.Step()) {
        QStringList columns;
        // NULL is spelled out so that it differs from an empty text when rows are compared.
        for (int c = 0; c < s.ColumnCount(); ++c)
            columns << (s.ColumnType(c) == TSqlStatement::TColumnType::Null
                            ? QStringLiteral("<null>")
                            : s.ColumnText(c));
        rows << columns.join(u'|');
    }
    return rows;
}

QString FhirProblems(const QStringList& files) {
    QProcess node;
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QStringLiteral(TELVO_NODE),
               QStringList{QStringLiteral(TELVO_FHIR_CHECK), QStringLiteral(TELVO_NODE_MODULES)} +
                   files);
    if (!node.waitForFinished(60000)) {
        ADD_FAILURE() << "the FHIR check did not run: " << node.errorString().toStdString();
        return QStringLiteral("not run");
    }
    const QString output = QString::fromUtf8(node.readAll());
    // A failing exit code with output means problems were found; without output, or after a crash,
    // the checker itself failed.
    if (node.exitStatus() != QProcess::NormalExit ||
        (node.exitCode() != 0 && output.trimmed().isEmpty())) {
        ADD_FAILURE() << "the FHIR check failed to run (scripts/install-deps installs it into "
                         "build/node): "
                      << output.toStdString();
        return QStringLiteral("not run");
    }
    if (node.exitCode() == 0 && !output.trimmed().isEmpty())
        return output; // a checker that complains must not pass
    return node.exitCode() == 0 ? QString() : output;
}

// HadOld is kept apart because qgetenv gives an empty value for an unset variable as well as for
// an empty one.
TTimeZone::TTimeZone(const char* zone)
    : Old(qgetenv("TZ")), HadOld(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
}

TTimeZone::~TTimeZone() {
    if (HadOld)
        qputenv("TZ", Old);
    else
        qunsetenv("TZ");
    tzset();
}
