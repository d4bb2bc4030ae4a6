#include "ResultRule.h"

#include "FormatSettings.h"
#include "HistoryCsvFormat.h"
#include "PersonStore.h"

#include <cmath>

namespace {

bool IsFlag(const QString& flag, const char* word) {
    return flag.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

TResultProblem ReadingProblem(const TResultReading& reading) {
    if (!reading.Present || !reading.Value || IsFlag(reading.Flag, "NA") ||
        IsFlag(reading.Unit, "NA"))
        return TResultProblem::None;
    const double value = *reading.Value;
    const bool bound = IsFlag(reading.Flag, "HI") || IsFlag(reading.Flag, "LO");
    // The program's CSV writes 0 beside a HI or LO that has no number.
    if (bound && value == 0)
        return TResultProblem::None;
    if (bound && !reading.FromMeterLine)
        return TResultProblem::FlagWithNumber;
    if (!std::isfinite(value) || value <= 0)
        return TResultProblem::OutOfRange;
    // A number without a unit may be either: it is bounded by the larger.
    const std::optional<TUnitChoice> unit = UnitOfText(reading.Unit);
    const double limit = unit == TUnitChoice::MmolPerL ? MaxResultMmolPerL : MaxResultMgPerDl;
    return value > limit ? TResultProblem::OutOfRange : TResultProblem::None;
}

TResultProblem TimeProblem(const QString& timeText) {
    TDateTime time = 0;
    if (timeText.trimmed().isEmpty() || TryReadTimeOfDay(timeText, time))
        return TResultProblem::None;
    return TResultProblem::BadTime;
}

TResultProblem FastingProblem(QStringView word) {
    if (word.trimmed().isEmpty() || HistoryCsvFormat::MealOfWord(word))
        return TResultProblem::None;
    return TResultProblem::UnknownFasting;
}

TResultProblem NoteRuleProblem(const QString& note) {
    return NoteLength(note) > NoteLimit ? TResultProblem::LongNote : TResultProblem::None;
}

TResultProblem DateProblem(TDateTime test, TDateTime now) {
    // A day's grace: a result taken just after midnight where the meter's
    // clock runs ahead of this computer's zone is no result from the future.
    return std::floor(test) > std::floor(now) + 1 ? TResultProblem::FutureDate
                                                  : TResultProblem::None;
}

TResultProblem ResultProblem(const TResultFields& result, TDateTime now) {
    for (const TResultProblem problem :
         {DateProblem(result.Test, now), TimeProblem(result.TimeText),
          ReadingProblem(result.Cholesterol), ReadingProblem(result.Control),
          FastingProblem(result.FastingWord), NoteRuleProblem(result.Note)})
        if (problem != TResultProblem::None)
            return problem;
    return TResultProblem::None;
}
