#pragma once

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
};

// One pass over the period's rows (already filtered, removed rows left out).
THistoryStatistics ComputeStatistics(const std::vector<THistoryRecord>& rows, TUnitChoice unit,
                                     const TPatient& patient);
