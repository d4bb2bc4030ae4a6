/*
 * Makes up the stored results of one meter as text. The meter type, serial number, unit and date
 * separator are drawn once and hold for all records; date, time and readings are drawn for each
 * record. All draws come from one random engine, so adding, removing or moving a draw changes the
 * output that follows it for the same seed.
 */
#include "RecordGenerator.h"

#include <QDate>
#include <QTime>
#include <array>
#include <cmath>
#include <random>

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char LineEnd[] = "\r\n";
// Multiplies mg/dL into mmol/L; Reading divides by it to go the other way, so 5.0 mmol/L becomes
// 193.35 and prints as 193.
constexpr double MmolPerMgdl = 1.0 / 38.67;

const std::array<QByteArray, 3> MeterTypes = {"TELVO-C1", "TELVO-C2", "TELVO Pro"};

QByteArray Line(const QByteArray& text) {
    return text + LineEnd;
}

// A cholesterol or control result the way the meter prints it: a number
// with its unit, or a flag when the value is out of range or missing.
QByteArray Reading(std::mt19937& random, bool mgdl, double mmol) {
    const QByteArray unit = mgdl ? "mg/dL" : "mmol/L";
    // Twenty equally likely cases, of which 0 to 4 give a flag: about one reading in four has no
    // number.
    std::uniform_int_distribution<int> kind(0, 19);
    const QByteArray number = mgdl ? QByteArray::number(std::lround(mmol / MmolPerMgdl))
                                   : QByteArray::number(mmol, 'f', 1);
    switch (kind(random)) {
    case 0:
        return "HI " + unit;
    case 1:
        return "LO " + unit;
    case 2:
        return (mgdl ? QByteArray("<100 ") : QByteArray("<2.6 ")) + unit;
    case 3:
        return (mgdl ? QByteArray(">400 ") : QByteArray(">10.3 ")) + unit;
    case 4:
        return "NA";
    default:
        return number + ' ' + unit;
    }
}

} // namespace

QByteArray GenerateRecords(int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, 1'000'000);
    const QByteArray& meterType = MeterTypes[pick(random) % MeterTypes.size()];
    const QByteArray serial = "TV" + QByteArray::number(2300000 + pick(random) % 99999);
    const bool mgdl = pick(random) % 2 == 0;
    const char dateSeparator = pick(random) % 4 == 0 ? '/' : '-';

    QDate date(2023, 1, 1);
    date = date.addDays(pick(random) % 365);
    std::uniform_int_distribution<int> gapDays(0, 6);
    // Minutes 360 to 1320; with up to 59 seconds added, times run from 06:00:00 to 22:00:59.
    std::uniform_int_distribution<int> minuteOfDay(6 * 60, 22 * 60);
    std::normal_distribution<double> cholesterol(5.0, 1.1);
    std::normal_distribution<double> control(5.2, 0.15);
    std::bernoulli_distribution withControl(0.4);
    std::bernoulli_distribution withSeconds(0.3);

    QByteArray records;
    for (int i = 0; i < count; ++i) {
        // A gap of 0 keeps the date, so several records can share a day, and their times need not
        // ascend.
        date = date.addDays(gapDays(random));
        const QTime time = QTime(0, 0).addSecs(minuteOfDay(random) * 60 + pick(random) % 60);
        const QByteArray dateText =
            date.toString(QStringLiteral("yyyy%1MM%1dd").arg(QChar::fromLatin1(dateSeparator)))
                .toLatin1();
        const QByteArray timeText = time.toString(withSeconds(random) ? QStringLiteral("hh:mm:ss")
                                                                      : QStringLiteral("hh:mm"))
                                        .toLatin1();

        records += Line(QByteArray(1, STX));
        records += Line("Time: " + dateText + ' ' + timeText);
        records += Line("Meter Type: " + meterType);
        records += Line("SN: " + serial);
        // The normal distribution has no lower bound; the limit of 1.0 keeps a rare low draw from
        // printing as zero or negative.
        records +=
            Line("Cholesterol: " + Reading(random, mgdl, std::max(1.0, cholesterol(random))));
        if (withControl(random))
            records += Line("Control: " + Reading(random, mgdl, control(random)));
        records += Line(QByteArray(1, ETX));
    }
    return records;
}
