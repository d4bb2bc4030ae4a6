#pragma once

#include <QString>
#include <exception>

// Where the udev rule of the package puts the meter's bridge within reach
// of the user at the screen.
inline constexpr char MeterRuleFileName[] = "70-telvo-meter.rules";

// Whether that rule is active on this computer.
bool MeterRuleInstalled();

// The text of the box for an error of the Download command. A port that
// could not be opened adds the device its COM link points at and, when
// this user may not use it, what to do on this computer.
QString DownloadFailureText(const std::exception& e, bool meterRuleInstalled);
QString DownloadFailureText(const std::exception& e);
