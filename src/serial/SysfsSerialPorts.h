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
    QString VendorId;     // "10c4"
    QString ProductId;    // "ea60"
    QString Driver;       // the kernel driver of the port ("cp210x"); may be empty
    // The name udev keeps for this device whatever node it gets
    // ("/dev/serial/by-id/usb-Silicon_Labs_..."); empty when there is none.
    QString StablePath;
};

// Where the walk looks. Tests point them at fixture trees.
struct TSerialDeviceRoots {
    QString Sysfs = QStringLiteral("/sys");
    QString Dev = QStringLiteral("/dev");
    QString ById = QStringLiteral("/dev/serial/by-id");
};

// Every tty below <sysfs>/class/tty that belongs to a USB device, in
// natural order of the tty names ("ttyUSB2" before "ttyUSB10").
QList<TUsbSerialDevice> ListUsbSerialDevices(const TSerialDeviceRoots& roots);

// A Silicon Labs CP210x bridge, recognised by its kernel driver or by the
// chip's stock USB ids, whatever product string its maker gave it.
bool IsCp210xBridge(const TUsbSerialDevice& device);

// The name Windows shows for the device, without the port part: the
// CP210x driver's own name for a CP210x bridge whose product string does
// not carry it, "<manufacturer> <product>" for any other device.
QString DeviceFriendlyName(const TUsbSerialDevice& device);

// The path a COM link should point at: the stable name when the device has
// one, its node otherwise.
QString ComLinkTarget(const TUsbSerialDevice& device);

// The COM number whose link in the ports folder points at linkTarget;
// otherwise creates COM<n> with the lowest free n and returns n. A link
// whose device is gone keeps its number. Returns 0 when no link can be made.
int ComPortNumberFor(const QString& portsFolder, const QString& linkTarget);

// "<friendly name> (COM<n>)" for every present USB serial device, giving
// each device without a link the lowest free number.
QStringList EnumSysfsComPorts(const TSerialDeviceRoots& roots, const QString& portsFolder);
