#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

// Numbers as the program shows and prints them to a person: with the
// decimal separator of the process-wide format settings, the one the result
// list shows its readings with, and without thousands separators, so the
// list, the chart, the figures, the boxes and the report agree. Files and
// exchange formats (CSV, FHIR, the workbook, the settings file, what the
// command line prints for programs) are read by programs: they keep "."
// and never call these.

// The value with `decimals` decimals (0 to 3), rounded as the list rounds
// readings: to thousandths first, so a stored 4.05 (just below it in
// binary) shows as 4.1, then halves away from zero. A value no rounding
// makes sense of (infinite, past 1e12) is written as stored.
QString ShownDecimal(double value, int decimals);
// The shortest text that reads back as the value: "5.25" shows as "5,25".
QString ShownShortest(double value);
// A number written with "." (as a file or a printf format gives it) with the
// shown separator instead.
QString ShownFromPlain(QString text);
// A number a person typed where the program shows numbers with the shown
// separator: that separator, or "." or "," (the two a keyboard offers);
// blanks around it; no thousands separators.
bool ReadShownNumber(const QString& text, double& value);
// A locale whose numbers have the shown separator, ASCII digits and no
// thousands separators, for widgets that write their numbers themselves
// (the chart's axes). A separator that no locale writes with ASCII digits
// falls back to ".": digits of another script would be worse.
QLocale ShownNumberLocale();
