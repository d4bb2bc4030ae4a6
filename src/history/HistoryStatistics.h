#pragma once

#include "HistoryReading.h"
#include "HistoryRecord.h"
#include "HistoryUnits.h"

#include <optional>
#include <vector>

// The statistics of a period of the history, in the unit chosen on the page.
struct THistoryStatistics {
    int Count = 0;                  // patient results in the period (control tests apart)
    std::optional<TDateTime> First; // first and last test date
    std::optional<TDateTime> Last;
    std::optional<double> Minimum; // over the results that have a number in the chosen unit
    std::optional<double> Median;
    std::optional<double> Mean;
    std::optional<double> Maximum;
    QString Unit;                   // the unit the four figures are in; empty when mixed or none
    std::optional<int> AboveTarget; // only when the patient's upper target is set
    std::optional<int> BelowTarget; // only when the lower target is set
    int High = 0;                   // HI results
    int Low = 0;                    // LO results
    int NotAvailable = 0;           // NA results
    int ControlTests = 0;
    int BelowLimit = 0; // "<" results (the meter's lower limit)
    int AboveLimit = 0; // ">" results (the meter's upper limit)
    int LeftOut = 0;    // results in the count without a usable number (damaged rows)
};

// One pass over the period's rows (already filtered, removed rows left out).
// Minimum, median, mean and maximum are over the plain numbers (flagged
// results are bounds, not values); with AsMeasured they exist only when
// every such number is in the same unit. A result counts above the upper
// (below the lower) target when it is known to be: a number beyond it, or
// HI, ">" (LO, "<") whose limit is at or beyond it; compared in the
// target's unit, so the counts do not depend on the unit shown.
// The same figures gathered one row at a time, keeping no row: only the
// numbers the median needs.
class THistoryStatisticsPass {
public:
    THistoryStatisticsPass(TUnitChoice unit, const TPatient& patient,
                           const TMeterLimits& limits = TMeterLimits());
    void Add(const THistoryRecord& row);
    void Add(const THistoryFacts& row);
    // The figures of the rows added so far.
    THistoryStatistics Result() const;

private:
    struct TTarget {
        double Value = 0;
        TUnitChoice Unit = TUnitChoice::MmolPerL;
    };
    TUnitChoice Unit;
    TMeterLimits Limits;
    std::optional<TTarget> Upper;
    std::optional<TTarget> Lower;
    THistoryStatistics Stats;
    std::vector<double> Values;
    double Sum = 0;
    double Minimum = 0;
    double Maximum = 0;
    std::optional<TUnitChoice> ValueUnit;
    bool Mixed = false;
};

THistoryStatistics ComputeStatistics(const std::vector<THistoryRecord>& rows, TUnitChoice unit,
                                     const TPatient& patient,
                                     const TMeterLimits& limits = TMeterLimits());
