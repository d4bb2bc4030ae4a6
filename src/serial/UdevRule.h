#pragma once

#include "SysfsSerialPorts.h"

#include <QString>

// Whether the udev rules in rulesText give the user at the screen the
// device (a rule whose match keys all hold for it adds the "uaccess" tag).
//
// The device is seen as udev sees a USB serial tty: the tty itself, then
// its usb-serial port and its USB interface (both bound to the device's
// driver), then the USB device with its ids and names. Parent keys
// (ATTRS, DRIVERS, KERNELS, SUBSYSTEMS) must all hold on one of those, as
// in udev. A rule with a key this reading does not know is taken as not
// matching, so the answer never claims access udev might not give.
bool UdevRulesGrantAccess(const QString& rulesText, const TUsbSerialDevice& device);
