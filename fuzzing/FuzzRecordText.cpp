// The texts routines the import reads a meter record with, on any line and
// label, under either decimal separator. A reading's number text, when it
// has one, is a number written with the meter's point, whatever the
// regional separator; a test date that is read
// is a date of the calendar.

#include "DateTimeValue.h"
#include "FormatSettings.h"
#include "RecordImport.h"

#include <array>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}

const std::array<QString, 6>& Labels() {
    static const std::array<QString, 6> labels = {
        QStringLiteral("Cholesterol:"), QStringLiteral("Control:"), QStringLiteral("SN:"),
        QStringLiteral("Meter Type:"),  QStringLiteral(":"),        QString()};
    return labels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace RecordText;
    FuzzedDataProvider input(data, size);
    FormatSettings.DecimalSeparator = input.ConsumeBool() ? u',' : u'.';
    const QString& label = Labels()[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QString line = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

    const TReading reading = SplitReading(line, label);
    double value = 0;
    if (!reading.Number.isEmpty() && line.contains(label) && !label.isEmpty())
        Check(TryReadMeterFloat(reading.Number, value));
    (void)UnitOfReading(line);
    (void)IsNumber(line);

    const QString trimmed = TrimBlanks(line);
    Check(trimmed.isEmpty() || (!IsBlank(trimmed.front()) && !IsBlank(trimmed.back())));
    (void)ValueAfter(line, label);

    TDateTime date = 0;
    if (ReadTestDate(line, date)) {
        TDateTimeParts parts;
        Check(TryDecodeDateTime(date, parts));
    }
    return 0;
}
