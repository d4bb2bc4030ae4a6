// The CSV import's reader on any bytes. Every row it hands out either names
// its problem or is a result the history can store: a date of the
// calendar, at least one reading line, numbers a meter shows. Rows start on
// ever later lines, and nothing grows past the bound of a row. The record
// splitter gives the same records whether the bytes come in one block or a
// few at a time.

#include "CsvImport.h"
#include "CsvRecords.h"
#include "HistoryReading.h"

#include <QBuffer>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Hands out at most a few bytes per read, as a slow pipe would.
class TTrickle final : public QIODevice {
public:
    explicit TTrickle(const QByteArray& bytes) : Bytes(bytes) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 size) override {
        const qint64 n = std::min<qint64>({size, 7, Bytes.size() - At});
        std::memcpy(data, Bytes.constData() + At, static_cast<std::size_t>(n));
        At += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray Bytes;
    qint64 At = 0;
};

std::vector<TCsvRecords::TRecord> Split(QIODevice& in, char separator) {
    TCsvRecords records(in);
    records.SetSeparator(separator);
    std::vector<TCsvRecords::TRecord> all;
    TCsvRecords::TRecord r;
    while (records.Next(r))
        all.push_back(r);
    return all;
}

bool Same(const TCsvRecords::TRecord& a, const TCsvRecords::TRecord& b) {
    return a.Fields == b.Fields && a.Line == b.Line && a.TooLong == b.TooLong &&
           a.UnclosedQuote == b.UnclosedQuote && a.HasNul == b.HasNul;
}

void CheckReading(const TStoredReading& r, const QString& label) {
    if (r.Line.isEmpty())
        return;
    Check(r.Line.startsWith(label));
    Check(r.Line.size() < 64);
    if (r.Flag.isEmpty() || r.Flag == QLatin1String("<") || r.Flag == QLatin1String(">")) {
        Check(r.Value > 0);
        const double mgdl = r.Unit == UnitMgPerDl ? r.Value : r.Value * MgPerDlPerMmolPerL;
        Check(mgdl <= MaxPlausibleMgPerDl);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    TCsvImportReader reader(in);
    if (reader.ReadHeader() == TFileProblem::None) {
        TImportRow row;
        qint64 line = 0;
        while (reader.Next(row)) {
            Check(row.Line > line);
            line = row.Line;
            Check(row.MeterType.size() <= TCsvRecords::MaxRecordBytes);
            Check(row.DateField.size() <= 1000);
            if (row.Problem != TRowProblem::None)
                continue;
            TDateTimeParts parts;
            Check(TryDecodeDateTime(row.Test, parts));
            Check(row.TestTime == row.Test || row.TestTime == std::trunc(row.Test));
            Check(!row.Cholesterol.Line.isEmpty() || !row.Control.Line.isEmpty());
            CheckReading(row.Cholesterol, QStringLiteral("Cholesterol: "));
            CheckReading(row.Control, QStringLiteral("Control: "));
        }
    }

    for (const char separator : {',', ';'}) {
        QBuffer whole;
        whole.setData(bytes);
        whole.open(QIODevice::ReadOnly);
        TTrickle trickle(bytes);
        const std::vector<TCsvRecords::TRecord> a = Split(whole, separator);
        const std::vector<TCsvRecords::TRecord> b = Split(trickle, separator);
        Check(a.size() == b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            Check(Same(a[i], b[i]));
    }
    return 0;
}
