#pragma once

#include "DateTimeValue.h"
#include "HistoryUnits.h"

#include <QString>
#include <QStringView>
#include <optional>

// What a result may be, wherever one is taken from a person or a file: the
// CSV import and the dialogs that take a note ask the same rule. The
// download is not asked: a meter's line is what the meter sent.
enum class TResultProblem {
    None,
    OutOfRange,     // no cholesterol reads so (0 or less, or past MaxResultMgPerDl)
    FlagWithNumber, // HI or LO beside a number a file's cells give
    BadTime,        // not a time of day
    UnknownFasting, // a meal relation word that is neither of the known ones
    LongNote,       // past NoteLimit characters
    FutureDate,     // after today, more than a time zone away
};

// No result is above this, in mg/dL, or in mmol/L at the program's factor:
// the same amount in both units, twice what the meter measures at most and
// above anything a person's blood holds. The meter's own readings below its
// printed limits (down to 1.0 mmol/L) are results.
inline constexpr double MaxResultMgPerDl = 800;
inline constexpr double MaxResultMmolPerL = MaxResultMgPerDl / MgPerDlPerMmolPerL;

// One reading as the history would store it. FromMeterLine: read from the
// meter's own line, which may carry a number beside HI or LO ("lo 3.1
// mmol/L"); a reading rebuilt from a file's cells may not, as its number
// would be lost.
struct TResultReading {
    bool Present = false; // the row has this reading
    std::optional<double> Value;
    QString Unit;
    QString Flag;
    bool FromMeterLine = false;
};

struct TResultFields {
    TResultReading Cholesterol;
    TResultReading Control;
    TDateTime Test = 0;
    QString TimeText;    // empty: no time
    QString FastingWord; // empty: not known
    QString Note;
};

// The first rule the result breaks; None when it may be stored. `now` is
// the moment "today" is counted from.
TResultProblem ResultProblem(const TResultFields& result, TDateTime now);

// The parts of the rule, for those that take one field alone.
TResultProblem ReadingProblem(const TResultReading& reading);
TResultProblem TimeProblem(const QString& timeText);
TResultProblem FastingProblem(QStringView word);
TResultProblem NoteRuleProblem(const QString& note);
TResultProblem DateProblem(TDateTime test, TDateTime now);
