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

QString UsbDeviceFolder(const QString& ttyFolder, const QString& sysfsRoot) {
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    QString folder = QFileInfo(ttyFolder + QStringLiteral("/device")).canonicalFilePath();
    for (int level = 0; level <= MaxLevelsToUsbDevice && !folder.isEmpty(); ++level) {
        if (!folder.startsWith(root + u'/'))
            return {};
        if (QFileInfo::exists(folder + QStringLiteral("/idVendor")))
            return folder;
        folder = QFileInfo(folder).path();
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

QList<TUsbSerialDevice> ListUsbSerialDevices(const QString& sysfsRoot, const QString& devRoot) {
    const QDir ttyClass(sysfsRoot + QStringLiteral("/class/tty"));
    QStringList names = ttyClass.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    std::sort(names.begin(), names.end(), NaturalLess);
    QList<TUsbSerialDevice> devices;
    for (const QString& name : names) {
        const QString usb = UsbDeviceFolder(ttyClass.filePath(name), sysfsRoot);
        if (usb.isEmpty())
            continue;
        devices.append({name, devRoot + u'/' + name,
                        ReadAttribute(usb, QStringLiteral("manufacturer")),
                        ReadAttribute(usb, QStringLiteral("product"))});
    }
    return devices;
}

int ComPortNumberFor(const QString& portsFolder, const QString& devicePath) {
    const QDir folder(portsFolder);
    QSet<int> taken;
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const int number = NumberOfLinkName(entry);
        if (number == 0)
            continue;
        taken.insert(number);
        const QFileInfo link(folder.filePath(entry));
        if (link.isSymLink() && link.symLinkTarget() == QFileInfo(devicePath).absoluteFilePath())
            return number;
    }
    if (!QDir().mkpath(portsFolder))
        return 0;
    for (int number = 1; number <= MaxComPortNumber; ++number) {
        if (taken.contains(number))
            continue;
        if (QFile::link(devicePath, ComPortLinkPath(portsFolder, number)))
            return number;
        return 0;
    }
    return 0;
}

QStringList EnumSysfsComPorts(const QString& sysfsRoot, const QString& devRoot,
                              const QString& portsFolder) {
    QStringList names;
    for (const TUsbSerialDevice& device : ListUsbSerialDevices(sysfsRoot, devRoot)) {
        const int number = ComPortNumberFor(portsFolder, device.DevicePath);
        if (number == 0)
            continue;
        QStringList parts;
        for (const QString& part : {device.Manufacturer, device.Product})
            if (!part.isEmpty())
                parts.append(part);
        if (parts.isEmpty())
            parts.append(QStringLiteral("USB Serial Device"));
        names.append(parts.join(u' ') + QStringLiteral(" (COM") + QString::number(number) + u')');
    }
    return names;
}
