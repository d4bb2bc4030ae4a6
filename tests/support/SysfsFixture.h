#pragma once

#include <QString>
#include <QTemporaryDir>

// One USB serial adapter as the kernel and udev show it.
struct TFixtureAdapter {
    QString Tty;          // "ttyUSB0"
    QString VendorId;     // "10c4"
    QString ProductId;    // "ea60"
    QString Manufacturer; // empty: no attribute
    QString Product;      // empty: no attribute
    QString Driver;       // empty: no driver bound
    QString ById;         // the udev by-id name; empty: none
};

// A throw-away sysfs tree with a /dev beside it (the by-id folder inside),
// laid out as on a real machine: class/tty links into devices/, the port
// and its interface each linked to their driver.
class TSysfsFixture {
public:
    TSysfsFixture();
    void Add(const TFixtureAdapter& adapter);
    // A device removed: its sysfs entries go, its by-id link with it.
    void Remove(const QString& tty);

    QString Sysfs() const { return Temp.path() + QStringLiteral("/sys"); }
    QString Dev() const { return Temp.path() + QStringLiteral("/dev"); }
    QString ById() const { return Dev() + QStringLiteral("/serial/by-id"); }

private:
    QTemporaryDir Temp;
    int NextUsbPort = 1;
};
