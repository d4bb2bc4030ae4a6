#include "SysfsSerialPorts.h"
#include "CommPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Sysfs = QStringLiteral(TELVO_METER_TEST_DATA "/sysfs");
const QString Dev = QStringLiteral("/dev");

class SysfsSerialPortsTest : public testing::Test {
protected:
    QString PortsFolder() const { return Temp.path() + QStringLiteral("/Ports"); }
    QString LinkTarget(int port) const {
        return QFileInfo(ComPortLinkPath(PortsFolder(), port)).symLinkTarget();
    }
    QTemporaryDir Temp;
};

TEST_F(SysfsSerialPortsTest, ListsOnlyTtysOfUsbDevicesInNaturalOrder) {
    QStringList names;
    for (const TUsbSerialDevice& device : ListUsbSerialDevices(Sysfs, Dev))
        names << device.TtyName + u'=' + device.Manufacturer + u'/' + device.Product;
    EXPECT_EQ(names,
              QStringList({
                  QStringLiteral("ttyACM0=Arduino (www.arduino.cc)/Uno"),
                  QStringLiteral("ttyUSB0=Silicon Labs/CP2102 USB to UART Bridge Controller"),
                  QStringLiteral("ttyUSB1=Silicon Labs/CP2104 USB to UART Bridge Controller"),
                  QStringLiteral("ttyUSB10=/USB Serial"),
              }));
}

TEST_F(SysfsSerialPortsTest, NamesDevicesTheWindowsWayAndLinksEachToItsNumber) {
    const QStringList names = EnumSysfsComPorts(Sysfs, Dev, PortsFolder());
    EXPECT_EQ(names, QStringList({
                         QStringLiteral("Arduino (www.arduino.cc) Uno (COM1)"),
                         QStringLiteral("Silicon Labs CP2102 USB to UART Bridge Controller (COM2)"),
                         QStringLiteral("Silicon Labs CP2104 USB to UART Bridge Controller (COM3)"),
                         QStringLiteral("USB Serial (COM4)"),
                     }));
    EXPECT_EQ(LinkTarget(2), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(LinkTarget(4), QStringLiteral("/dev/ttyUSB10"));
}

TEST_F(SysfsSerialPortsTest, ADeviceKeepsItsNumberAndNewOnesTakeTheLowestFree) {
    // ttyUSB1 was seen before as COM3; COM1 belongs to a device not plugged in now.
    ASSERT_TRUE(QDir().mkpath(PortsFolder()));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/ttyUSB1"), ComPortLinkPath(PortsFolder(), 3)));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/ttyUSB7"), ComPortLinkPath(PortsFolder(), 1)));
    const QStringList names = EnumSysfsComPorts(Sysfs, Dev, PortsFolder());
    EXPECT_EQ(names, QStringList({
                         QStringLiteral("Arduino (www.arduino.cc) Uno (COM2)"),
                         QStringLiteral("Silicon Labs CP2102 USB to UART Bridge Controller (COM4)"),
                         QStringLiteral("Silicon Labs CP2104 USB to UART Bridge Controller (COM3)"),
                         QStringLiteral("USB Serial (COM5)"),
                     }));
    // A second walk finds the same numbers.
    EXPECT_EQ(EnumSysfsComPorts(Sysfs, Dev, PortsFolder()), names);
    EXPECT_EQ(LinkTarget(1), QStringLiteral("/dev/ttyUSB7"));
}

TEST_F(SysfsSerialPortsTest, NoTtyClassGivesNoPorts) {
    EXPECT_TRUE(EnumSysfsComPorts(Temp.path(), Dev, PortsFolder()).isEmpty());
}

} // namespace
