#include "SysfsSerialPorts.h"

#include "CommPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// A tty's "device" link points at the interface or the usb-serial port; the
// USB device that carries the names sits at most this many levels above.
constexpr int MaxLevelsToUsbDevice = 4;
constexpr int MaxComPortNumber = 255;

// The chip's own ids and driver, and the name its Windows driver gives
// every port it serves.
const QString Cp210xVendorId = QStringLiteral("10c4");
const QString Cp210xProductId = QStringLiteral("ea60");
const QString Cp210xDriver = QStringLiteral("cp210x");
const QString Cp210xWindowsName = QStringLiteral("Silicon Labs CP210x USB to UART Bridge");
const QString BridgeWords = QStringLiteral("USB to UART Bridge");
const QString UnnamedDevice = QStringLiteral("USB Serial Device");

QString ReadAttribute(const QString& folder, const QString& name) {
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// Splits "ttyUSB10" into ("ttyUSB", 10) so names sort as people count.
bool NaturalLess(const QString& a, const QString& b) {
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*?)(\\d+)$"));
    const auto ma = trailingNumber.match(a);
    const auto mb = trailingNumber.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1))
        return ma.captured(2).toULongLong() < mb.captured(2).toULongLong();
    return a < b;
}

// The name of the driver bound to the folder: the last part of its
// "driver" link.
QString DriverOf(const QString& folder) {
    const QFileInfo link(folder + QStringLiteral("/driver"));
    if (!link.isSymLink())
        return {};
    return QFileInfo(link.symLinkTarget()).fileName();
}

struct TUsbPlace {
    QString UsbDevice; // the folder with idVendor; empty when not a USB device
    QString Driver;    // the first driver met on the way up from the tty
};

TUsbPlace FindUsbDevice(const QString& ttyFolder, const QString& sysfsRoot) {
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    QString folder = QFileInfo(ttyFolder + QStringLiteral("/device")).canonicalFilePath();
    TUsbPlace place;
    for (int level = 0; level <= MaxLevelsToUsbDevice && !folder.isEmpty(); ++level) {
        if (!folder.startsWith(root + u'/'))
            return {};
        if (QFileInfo::exists(folder + QStringLiteral("/idVendor"))) {
            place.UsbDevice = folder;
            return place;
        }
        // The usb-serial port and its interface both name the driver; the
        // USB device above them names only "usb".
        if (place.Driver.isEmpty())
            place.Driver = DriverOf(folder);
        folder = QFileInfo(folder).path();
    }
    return {};
}

// The entry of the by-id folder that leads to the node; the first in name
// order when several do.
QString StablePathOf(const QString& byIdRoot, const QString& devicePath) {
    const QDir byId(byIdRoot);
    const QStringList entries =
        byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QString node = QDir::cleanPath(devicePath);
    for (const QString& entry : entries) {
        const QFileInfo link(byId.filePath(entry));
        if (link.isSymLink() && QDir::cleanPath(link.symLinkTarget()) == node)
            return byId.filePath(entry);
    }
    return {};
}

int NumberOfLinkName(const QString& name) {
    if (!name.startsWith(QStringLiteral("COM")))
        return 0;
    bool ok = false;
    const int number = name.mid(3).toInt(&ok);
    return ok && number > 0 && name.mid(3) == QString::number(number) ? number : 0;
}

} // namespace

QList<TUsbSerialDevice> ListUsbSerialDevices(const TSerialDeviceRoots& roots) {
    const QDir ttyClass(roots.Sysfs + QStringLiteral("/class/tty"));
    QStringList names = ttyClass.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    std::sort(names.begin(), names.end(), NaturalLess);
    QList<TUsbSerialDevice> devices;
    for (const QString& name : names) {
        const TUsbPlace place = FindUsbDevice(ttyClass.filePath(name), roots.Sysfs);
        if (place.UsbDevice.isEmpty())
            continue;
        TUsbSerialDevice device;
        device.TtyName = name;
        device.DevicePath = roots.Dev + u'/' + name;
        device.Manufacturer = ReadAttribute(place.UsbDevice, QStringLiteral("manufacturer"));
        device.Product = ReadAttribute(place.UsbDevice, QStringLiteral("product"));
        device.VendorId = ReadAttribute(place.UsbDevice, QStringLiteral("idVendor")).toLower();
        device.ProductId = ReadAttribute(place.UsbDevice, QStringLiteral("idProduct")).toLower();
        device.Driver = place.Driver;
        device.StablePath = StablePathOf(roots.ById, device.DevicePath);
        devices.append(device);
    }
    return devices;
}

bool IsCp210xBridge(const TUsbSerialDevice& device) {
    return device.Driver == Cp210xDriver ||
           (device.VendorId == Cp210xVendorId && device.ProductId == Cp210xProductId);
}

QString DeviceFriendlyName(const TUsbSerialDevice& device) {
    // Windows names a CP210x port after its driver, not after the product
    // string the maker burnt into the chip.
    if (IsCp210xBridge(device) && !device.Product.contains(BridgeWords))
        return Cp210xWindowsName;
    QStringList parts;
    for (const QString& part : {device.Manufacturer, device.Product})
        if (!part.isEmpty())
            parts.append(part);
    if (parts.isEmpty())
        return UnnamedDevice;
    return parts.join(u' ');
}

QString ComLinkTarget(const TUsbSerialDevice& device) {
    return device.StablePath.isEmpty() ? device.DevicePath : device.StablePath;
}

int ComPortNumberFor(const QString& portsFolder, const QString& linkTarget) {
    const QDir folder(portsFolder);
    QSet<int> taken;
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    const QString target = QFileInfo(linkTarget).absoluteFilePath();
    for (const QString& entry : entries) {
        const int number = NumberOfLinkName(entry);
        if (number == 0)
            continue;
        // Every COM name counts as taken, a link whose device is gone too:
        // its device may come back and must find its number free.
        taken.insert(number);
        const QFileInfo link(folder.filePath(entry));
        if (link.isSymLink() && link.symLinkTarget() == target)
            return number;
    }
    if (!QDir().mkpath(portsFolder))
        return 0;
    for (int number = 1; number <= MaxComPortNumber; ++number) {
        if (taken.contains(number))
            continue;
        if (QFile::link(linkTarget, ComPortLinkPath(portsFolder, number)))
            return number;
        return 0;
    }
    return 0;
}

QStringList EnumSysfsComPorts(const TSerialDeviceRoots& roots, const QString& portsFolder) {
    QStringList names;
    for (const TUsbSerialDevice& device : ListUsbSerialDevices(roots)) {
        const int number = ComPortNumberFor(portsFolder, ComLinkTarget(device));
        if (number == 0)
            continue;
        names.append(DeviceFriendlyName(device) + QStringLiteral(" (COM") +
                     QString::number(number) + u')');
    }
    return names;
}
