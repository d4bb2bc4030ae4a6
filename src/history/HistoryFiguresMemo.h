#pragma once

#include "ChartSeries.h"
#include "HistoryStatistics.h"
#include "HistoryStore.h"

#include <QByteArray>
#include <deque>
#include <utility>

// What one pass over a period's rows gives the History page.
struct THistoryFigures {
    THistoryStatistics Statistics;
    TChartData Chart;
    qint64 Count = 0; // the kept rows passed over
    TDateTime First = 0;
    TDateTime Last = 0;
};

// Everything a pass's figures follow from: which rows (the filter, and the
// reading of the history's days the pass went over) and how they are shown.
struct THistoryFiguresInput {
    THistoryFilter Filter;
    quint64 DaysReading = 0;
    TUnitChoice Unit = TUnitChoice::AsMeasured;
    bool WithControlTests = false;
    TPatient Patient;
    TMeterLimits Limits;
    double XFrom = 0;
    double XTo = 0;
    int Columns = 0;
};

// The figures of the last passes, each under all it was made from, so
// going back to a period (All, then the last 12 months, then All again) or
// to a person shows it without a pass over a million results. A change to
// the history gives the days a new reading, which no kept pass matches.
class THistoryFiguresMemo {
public:
    // Enough for every person of a family or a practice's day and the
    // periods between them; each holds the chart's points already reduced
    // (at most four a column and series), not the rows.
    static constexpr std::size_t Kept = 16;
    const THistoryFigures* Find(const THistoryFiguresInput& input) const;
    void Keep(const THistoryFiguresInput& input, THistoryFigures figures);

private:
    static QByteArray KeyOf(const THistoryFiguresInput& input);
    std::deque<std::pair<QByteArray, THistoryFigures>> Entries; // the newest first
};
