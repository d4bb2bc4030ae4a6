#include "BenchSupport.h"

#include "DataModule.h"
#include "DatabasePassword.h"
#include "DatabaseSchema.h"
#include "Exception.h"
#include "MeterRecord.h"
#include "ReceiveFraming.h"
#include "RecordGenerator.h"
#include "RecordImport.h"
#include "Settings.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr qsizetype DeliveryBytes = 128;
} // namespace

QByteArray MeterTransfer(int count, std::uint32_t seed) {
    return GenerateRecords(count, seed);
}

QList<QByteArray> TypicalBlocks(int count, std::uint32_t seed) {
    const QByteArray stream = MeterTransfer(count, seed);
    TReceiveBuffer framing;
    QList<QByteArray> blocks;
    for (qsizetype at = 0; at < stream.size(); at += DeliveryBytes)
        blocks +=
            framing.Append(stream.constData() + at, std::min(DeliveryBytes, stream.size() - at));
    return blocks;
}

TTypicalRecords::TTypicalRecords(int count, std::uint32_t seed) : Left(count) {
    // A few hundred distinct results are enough variety; larger counts
    // repeat them.
    constexpr int Distinct = 500;
    for (const QByteArray& block : TypicalBlocks(std::min(count, Distinct), seed))
        if (std::optional<TMeterRecord> r = ParseMeterRecord(block))
            Pattern.append(TImportRecord{r->DateStr, r->TimeStr, r->MeterTypeLine, r->SNLine,
                                         r->CholesterolLine, r->ControlLine});
    if (Pattern.isEmpty() && count > 0)
        throw Exception(QStringLiteral("the simulated meter produced no records"));
}

bool TTypicalRecords::Pop(TImportRecord& record) {
    if (Left <= 0)
        return false;
    --Left;
    record = Pattern.at(Next);
    Next = (Next + 1) % Pattern.size();
    return true;
}

void UseAppFolder(const QString& dir) {
    SetExecutablePath(dir + QStringLiteral("/telvo"));
    InitAppPaths();
}

void PrepareAppFolder(const QString& dir, int rows) {
    const QString data = dir + QStringLiteral("/VEXADATA/Data");
    if (!QDir().mkpath(data))
        throw Exception(QStringLiteral("cannot create ") + data);
    UseAppFolder(dir);
    CreateResultDatabase(TDM::DatabaseFilePath(), DatabasePassword(data));
    if (rows <= 0)
        return;
    TDM dm;
    if (!dm.adoConn.Connected())
        throw Exception(QStringLiteral("cannot connect to the new database in ") + data);
    TTypicalRecords records(rows, 7);
    int received = 0;
    ImportRecords(records, dm.qryCheckDataEntry, received, nullptr);
    if (received != rows)
        throw Exception(QStringLiteral("stored %1 of %2 rows").arg(received).arg(rows));
}

QString BuildDir() {
    return QStringLiteral(TELVO_BUILD_DIR);
}

TReportingDialogService::TReportingDialogService() : Previous(SetDialogService(this)) {}

TReportingDialogService::~TReportingDialogService() {
    SetDialogService(Previous);
}

int TReportingDialogService::MessageBox(const TMessageBox& box) {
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

double Percentile(QList<double> values, double fraction) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = fraction * static_cast<double>(values.size() - 1);
    const auto low = static_cast<qsizetype>(std::floor(at));
    const auto high = static_cast<qsizetype>(std::ceil(at));
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}
