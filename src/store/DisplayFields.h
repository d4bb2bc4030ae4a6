#pragma once

#include "DateTimeValue.h"

#include <QChar>
#include <QString>

class TResultSet;

// The display fields the result list shows instead of the stored values.
inline const QString DateFormatLabel = QStringLiteral("Y-M-D");

// A reading as shown: a "HI"/"LO" flag alone (as stored), otherwise the
// trimmed flag, the value with one decimal (when above 0) and the trimmed
// unit, run together.
QString ReadingText(const QString& flag, double value, const QString& unit, QChar decimalSeparator);
// No meter reads this much; a stored value this large (or infinite) came
// from elsewhere and is shown as stored, since one decimal of it would be
// noise.
inline constexpr double MeterReadingLimit = 1e7;
// The value rounded to thousandths (ties to even), then written with one
// decimal, a decimal half rounding away from zero. A value outside the
// meter's range is written as stored instead.
QString OneDecimalText(double value, QChar decimalSeparator);
// The shortest text that reads back as the value, with the given separator.
QString StoredNumberText(double value, QChar decimalSeparator);
// "yyyy-mm-dd" of the date part; empty for a value outside the calendar.
QString DateText(TDateTime value);

// Sets fTELVO_Cal, fControl_Cal, fDate_Cal and fDateFmt_Cal of the row the
// result set is calculating, from its stored fields. Raises nothing.
void CalcDisplayFields(TResultSet& dataSet);
