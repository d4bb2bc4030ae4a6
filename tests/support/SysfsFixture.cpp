/*
 * Builds a small imitation of the sysfs tree for USB serial adapters, with the links that lead
 * from a tty to its USB device and drivers. The constructor makes the fixed folders, Add plugs in
 * an adapter and Remove takes it out again. Links are relative, so they stay inside the fixture's
 * tree. A failed step while building throws.
 */
#include "SysfsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

void Write(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write((text + u'\n').toUtf8()) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

void MakeDir(const QString& path) {
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create " + path.toStdString());
}

void Link(const QString& target, const QString& link) {
    if (!QFile::link(target, link))
        throw std::runtime_error("cannot link " + link.toStdString());
}

} // namespace

TSysfsFixture::TSysfsFixture() {
    MakeDir(Sysfs() + QStringLiteral("/class/tty"));
    MakeDir(Sysfs() + QStringLiteral("/bus/usb/drivers"));
    MakeDir(Sysfs() + QStringLiteral("/bus/usb-serial/drivers"));
    MakeDir(ById());
}

void TSysfsFixture::Add(const TFixtureAdapter& a) {
    // Each adapter gets a port number of its own. With the number at 2 and tty ttyUSB0, the tty
    // folder is 1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0 below usb1.
    const QString usbName = QStringLiteral("1-%1").arg(NextUsbPort++);
    const QString usb = Sysfs() + QStringLiteral("/devices/pci0000:00/usb1/") + usbName;
    const QString interface = usb + u'/' + usbName + QStringLiteral(":1.0");
    const QString port = interface + u'/' + a.Tty;
    const QString tty = port + QStringLiteral("/tty/") + a.Tty;
    MakeDir(tty);
    Write(usb + QStringLiteral("/idVendor"), a.VendorId);
    Write(usb + QStringLiteral("/idProduct"), a.ProductId);
    // An empty field leaves its file out, as for an adapter that does not report it.
    if (!a.Manufacturer.isEmpty())
        Write(usb + QStringLiteral("/manufacturer"), a.Manufacturer);
    if (!a.Product.isEmpty())
        Write(usb + QStringLiteral("/product"), a.Product);
    Write(tty + QStringLiteral("/dev"), QStringLiteral("188:0"));
    // Three levels up from the tty folder is the interface, so this leads back to the port folder.
    Link(QStringLiteral("../../../") + a.Tty, tty + QStringLiteral("/device"));
    if (!a.Driver.isEmpty()) {
        MakeDir(Sysfs() + QStringLiteral("/bus/usb/drivers/") + a.Driver);
        MakeDir(Sysfs() + QStringLiteral("/bus/usb-serial/drivers/") + a.Driver);
        // The interface lies five levels below the sysfs root and the port six, hence the extra
        // step up in the second link.
        Link(QStringLiteral("../../../../../bus/usb/drivers/") + a.Driver,
             interface + QStringLiteral("/driver"));
        Link(QStringLiteral("../../../../../../bus/usb-serial/drivers/") + a.Driver,
             port + QStringLiteral("/driver"));
    }
    Link(QStringLiteral("../../devices/pci0000:00/usb1/") + usbName + u'/' + usbName +
             QStringLiteral(":1.0/") + a.Tty + QStringLiteral("/tty/") + a.Tty,
         Sysfs() + QStringLiteral("/class/tty/") + a.Tty);
    if (!a.ById.isEmpty())
        Link(QStringLiteral("../../") + a.Tty, ById() + u'/' + a.ById);
}

// The tty must be one that Add made, because the folder to delete is worked out from its class
// link. The link has to be resolved before it is removed.
void TSysfsFixture::Remove(const QString& tty) {
    const QFileInfo entry(Sysfs() + QStringLiteral("/class/tty/") + tty);
    QString usb = entry.canonicalFilePath();
    // <usb>/<interface>/<port>/tty/<tty>
    for (int level = 0; level < 4; ++level)
        usb = QFileInfo(usb).path();
    QFile::remove(entry.filePath());
    QDir(usb).removeRecursively();
    const QDir byId(ById());
    // QDir::System is needed to list links whose target does not exist. They are matched by the
    // last part of the target, the tty's name.
    for (const QString& name :
         byId.entryList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QFileInfo link(byId.filePath(name));
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == tty)
            QFile::remove(link.filePath());
    }
}
