#pragma once

#include "HistoryRecord.h"

#include <QByteArrayView>
#include <QStringView>
#include <optional>

// What one reading of a result puts into a table or a file: the number the
// meter sent, its unit and its flag. A reading the meter gave no number for
// (HI, LO, NA, no such test, a line that did not read, which is stored as
// 0) has none, so no program takes it for a measurement; "<" and ">" keep
// the meter's limit beside their flag, and HI or LO the number the meter
// sent with them, if any (the report shows HI and LO by their flag alone). The CSV and the report
// both take their cells from here, so they never disagree.
struct TReadingCells {
    std::optional<double> Number;
    QStringView Unit;          // as stored, blanks around it dropped
    QStringView Flag;          // as stored, blanks around it dropped
    bool OutOfRange = false;   // "HI" or "LO": beyond what the meter measures
    bool NotAvailable = false; // "NA" as the flag or the unit
};

// Views into the record's texts: the record must outlive the cells.
struct TResultCells {
    TReadingCells Cholesterol;
    TReadingCells Control;
};

TReadingCells ReadingCells(const std::optional<double>& value, QStringView unit, QStringView flag);
TResultCells ResultCells(const THistoryRecord& record);

// The same cells from a reading's stored UTF-8 bytes when its unit and flag
// are ASCII, as a meter writes them (views into those bytes); none
// otherwise, for ReadingCells to decide on the texts.
struct TReadingBytes {
    std::optional<double> Number;
    QByteArrayView Unit;
    QByteArrayView Flag;
};
std::optional<TReadingBytes> AsciiReadingCells(const std::optional<double>& value,
                                               QByteArrayView unit, QByteArrayView flag);
