#pragma once

#include "SysfsSerialPorts.h"

#include <QString>
#include <QStringList>
#include <exception>

// Where the udev rule of the package puts the meter's bridge within reach
// of the user at the screen.
inline constexpr char MeterRuleFileName[] = "70-telvo-meter.rules";

// Where udev reads rules, the earlier folder's file of a name hiding the
// later ones', and where the devices are listed. Tests point them at
// fixture trees.
struct TMeterRulePlaces {
    QStringList RuleFolders = {
        QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
        QStringLiteral("/usr/lib/udev/rules.d"), QStringLiteral("/lib/udev/rules.d")};
    TSerialDeviceRoots Devices;
};

// Whether that rule is active on this computer and gives the user at the
// screen the device (a COM link's target: a by-id name or a node).
bool MeterRuleInstalled(const QString& device, const TMeterRulePlaces& places = {});

// The text of the box for an error of the Download command. A port that
// could not be opened adds the device its COM link points at and, when
// this user may not use it, what to do on this computer.
QString DownloadFailureText(const std::exception& e, bool meterRuleInstalled);
QString DownloadFailureText(const std::exception& e);
