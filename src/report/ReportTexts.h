#pragma once

#include "HistoryRecord.h"
#include "HistoryStatistics.h"
#include "HistoryUnits.h"
#include "ResultCells.h"

#include <QDate>
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <vector>

struct TReportPeriod;

// The texts the report shows for results, periods and meters. Numbers have
// the separator the window shows them with (ShownNumbers.h): the report is
// read by a person, not a program.
namespace ReportTexts {

// "YYYY-MM-DD"; empty outside the calendar.
QString DateText(TDateTime value);
// A reading in the chosen unit: "5.2" ("5,2" with a decimal comma), "<2.6",
// "HI" (the flag as stored for HI and LO, whatever the value), "NA" when
// nothing was measured; with its unit only when the choice is "as measured".
QString ReadingText(const TReadingCells& cells, TUnitChoice choice);
QString ReadingText(const std::optional<double>& value, const QString& unit, const QString& flag,
                    TUnitChoice choice);
// The flags of a result: the cholesterol flag, then the control's.
QString FlagsText(const TResultCells& cells);
// The unit a column of readings is in; empty for "as measured".
QString ChoiceUnitText(TUnitChoice choice);
// "2026-01-05 to 2026-12-20"; an open end is the first or last result's date.
QString PeriodText(const TReportPeriod& period, const std::vector<THistoryRecord>& records);
// "TELVO-C1, serial number TV1" ; several meters one per line.
QString MetersText(const std::vector<THistoryRecord>& records);

// What the summary says of the results, gathered one result at a time, so
// a period of any length is read once and kept nowhere: the first and last
// test dates and the meters (a few, however many results they gave).
class TResultFacts {
public:
    void Add(const THistoryRecord& record);
    // The texts PeriodText and MetersText give for the results added.
    QString PeriodText(const TReportPeriod& period) const;
    QString MetersText() const;

private:
    std::optional<QDate> First;
    std::optional<QDate> Last;
    // Meter type -> its serial numbers, both in a fixed order.
    std::map<QString, std::set<QString>> Meters;
};
// A number as the report shows one in `unit` (one decimal in mmol/L, none
// in mg/dL); "-" when there is none.
QString NumberText(const std::optional<double>& value, const QString& unit);
// A figure of the statistics in their unit; "-" when there is none.
QString FigureText(const std::optional<double>& value, const QString& unit);

} // namespace ReportTexts
