#pragma once

#include "DateTimeValue.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <array>

// The process-wide format settings. They start as the user's regional
// settings; SetRegionalFormats (data module) fixes the date and time parts
// once at start-up and leaves the decimal separator, the short time format
// and the month names as the user has them.
struct TFormatSettings {
    QChar DateSeparator = u'/';
    QString ShortDateFormat;
    QString LongDateFormat;
    QChar TimeSeparator = u':';
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    std::array<QString, 7> LongDayNames;  // Sunday first
    std::array<QString, 7> ShortDayNames; // Sunday first
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 12> ShortMonthNames;
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
};

// The user's regional settings, as the system found them.
TFormatSettings UserFormatSettings();
// The regional settings of one locale.
TFormatSettings FormatSettingsOf(const QLocale& locale);

extern TFormatSettings FormatSettings;

// A time of day as the meter's time text gives it: an optional "AM"/"PM"
// (or the translated markers) in front or at the end, the hours, then
// optionally the time separator and minutes, another separator and
// seconds, the decimal separator and milliseconds; blanks may stand before
// each part and at the end. With a marker the hours run 1 to 12.
bool TryReadTimeOfDay(const QString& text, TDateTime& time);

// A floating-point number written with the regional decimal separator:
// optional blanks, sign, digits, separator, fraction digits, exponent,
// blanks. No thousands separators.
bool TryReadRegionalFloat(const QString& text, double& value);
// The same with the meter's decimal point, which is "." whatever the
// computer's regional settings are.
inline constexpr QChar MeterDecimalPoint = u'.';
bool TryReadMeterFloat(const QString& text, double& value);
// The same with a given decimal separator.
bool TryReadFloat(const QString& text, QChar separator, double& value);
