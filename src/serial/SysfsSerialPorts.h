#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The serial devices of this machine, found in sysfs rather than in a
// registry, named the way Windows names them.

struct TUsbSerialDevice {
    QString TtyName;      // "ttyUSB0"
    QString DevicePath;   // "/dev/ttyUSB0"
    QString Manufacturer; // from the USB device; may be empty
    QString Product;      // from the USB device; may be empty
};

// Every tty below <sysfsRoot>/class/tty that belongs to a USB device, in
// natural order of the tty names ("ttyUSB2" before "ttyUSB10").
QList<TUsbSerialDevice> ListUsbSerialDevices(const QString& sysfsRoot, const QString& devRoot);

// The COM number whose link in the ports folder points at the device;
// otherwise creates COM<n> with the lowest free n and returns n. Returns 0
// when no link can be made.
int ComPortNumberFor(const QString& portsFolder, const QString& devicePath);

// "<manufacturer> <product> (COM<n>)" for every present USB serial device,
// giving each device without a link the lowest free number.
QStringList EnumSysfsComPorts(const QString& sysfsRoot, const QString& devRoot,
                              const QString& portsFolder);
