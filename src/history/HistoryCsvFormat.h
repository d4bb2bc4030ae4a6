#pragma once

#include "HistoryRecord.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// The program's own CSV of the history, as its writer (report) and its
// reader (exchange) both know it: the columns and their names, the guard
// against spreadsheet formulas and its undoing, the words of the meal
// relation, and the meter's lines a reading is rebuilt from. One place, so
// a file the program wrote reads back as the very results it held.
namespace HistoryCsvFormat {

// In the order the writer puts them. The meter's own lines come last: a
// script that counts columns finds the older ones where they always were.
enum TColumn {
    Date,
    Time,
    Cholesterol,
    CholesterolUnit,
    CholesterolFlag,
    Control,
    ControlUnit,
    ControlFlag,
    MeterType,
    SerialNumber,
    Downloaded,
    Person,
    Fasting,
    Note,
    CholesterolLine,
    ControlLine,
    ColumnCount
};

// The column's name in the header line ("cholesterol_unit").
const char* ColumnName(TColumn column);

inline constexpr char HeaderLine[] =
    "date,time,cholesterol,cholesterol_unit,cholesterol_flag,control,control_unit,control_flag,"
    "meter_type,serial_number,downloaded,person,fasting,note,cholesterol_line,control_line";

// The labels the meter puts before a reading, as the download reads them.
inline const QString CholesterolLabel = QStringLiteral("Cholesterol:");
inline const QString ControlLabel = QStringLiteral("Control:");

// Whether the writer puts an apostrophe before this text: when a
// spreadsheet would run it as a formula ("=", "+", "-" or "@" first, after
// any tabs and carriage returns, which spreadsheets drop), and when it
// starts with apostrophes before such a text, so that the reader can tell
// the writer's apostrophe from one of the text's own. UTF-8 bytes: every
// character looked at is ASCII.
bool NeedsGuard(QByteArrayView utf8);
bool NeedsGuard(QStringView text);
// The text a field read back stands for: the writer's apostrophe taken
// off, and nothing else changed.
QString Unguarded(const QString& field);

// "yes", "no", or empty when not known.
QByteArrayView MealWord(TMealRelation meal);
// The meal relation of a "fasting" field (blanks around it and the case of
// its letters do not count); none for a word that is not one of them.
std::optional<TMealRelation> MealOfWord(QStringView word);

} // namespace HistoryCsvFormat
