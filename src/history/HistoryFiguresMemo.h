#pragma once

#include "ChartSeries.h"
#include "HistoryDays.h"
#include "HistoryStatistics.h"
#include "HistoryStore.h"

#include <QByteArray>
#include <deque>
#include <optional>
#include <utility>

class TSqlConnection;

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

// The chart's span for the input's rows: XFrom and XTo from the first and
// the last test the filter lists (0 when it lists none).
void SpanFigures(TSqlConnection& connection, THistoryFiguresInput& input);

// One pass over the rows the input names, from the days `cache` holds when
// they are current (else from the rows): the input's figures. No
// connection: the figures of no rows.
THistoryFigures PassOverFigures(TSqlConnection* connection, const THistoryFiguresInput& input,
                                THistoryDayCache* cache);

// What a job that changed the history reads on its worker for the page
// that shows the history: the days brought up to date and the figures the
// page shows (Input, as the page asks for them), so that the page shows
// the change without a pass over the history on the window's thread.
struct THistoryAfterChange {
    THistoryFiguresInput Input;
    THistoryDayCache Days;
    std::optional<THistoryFigures> Figures; // none when the days could not be read
    // After the change, on the job's connection; Input's span and days'
    // reading are then the ones read here.
    void Read(TSqlConnection& connection);
};
