/*
 * Checks how USB serial adapters found in a sysfs tree become named COM ports, and how a port
 * number stays with its device. A walk lists the ttys, builds a friendly name for each and keeps
 * the number as a symbolic link in the Ports folder, which is the memory shared between one walk
 * and the next. The first tests read a fixed tree from the test data; the later ones build their
 * own tree, so adapters can be added and removed between walks. Link targets are checked along
 * with names, because a later walk recognizes a device by its target.
 */
#include "SysfsSerialPorts.h"
#include "CaseName.h"
#include "CommPort.h"
#include "SysfsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// These two strings must stay above Fixture, which copies them while the file's constants are
// initialized in order.
const QString Sysfs = QStringLiteral(TELVO_METER_TEST_DATA "/sysfs");
const QString Dev = QStringLiteral("/dev");
// No by-id folder: the links point at the nodes.
const TSerialDeviceRoots Fixture{Sysfs, Dev, QStringLiteral(TELVO_METER_TEST_DATA "/no-by-id")};

class SysfsSerialPortsTest : public testing::Test {
protected:
    // The folder is only named here, not created. Tests that need links from an earlier run make
    // it themselves; otherwise the walk has to create it.
    QString PortsFolder() const { return Temp.path() + QStringLiteral("/Ports"); }
    QString LinkTarget(int port) const {
        // Reads the link itself, so the node it points at need not exist on the machine running
        // the test. A number without a link gives an empty string.
        return QFileInfo(ComPortLinkPath(PortsFolder(), port)).symLinkTarget();
    }
    QTemporaryDir Temp;
};

TEST_F(SysfsSerialPortsTest, ListsOnlyTtysOfUsbDevicesInNaturalOrder) {
    QStringList names;
    // The separators keep an empty manufacturer visible: ttyUSB10 has none and comes out as
    // "ttyUSB10=/USB Serial".
    for (const TUsbSerialDevice& device : ListUsbSerialDevices(Fixture))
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
    // Starting without links, numbers are handed out from 1 in listing order, not taken from the
    // tty name: ttyUSB10 is fourth and becomes COM4. An empty manufacturer leaves no leading space
    // in the name.
    const QStringList names = EnumSysfsComPorts(Fixture, PortsFolder());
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
    // Numbers 1 and 3 are taken by the links. ttyACM0 gets 2, the lowest free one; ttyUSB0 finds 1
    // to 3 in use and gets 4; ttyUSB1 keeps 3; ttyUSB10 gets 5.
    const QStringList names = EnumSysfsComPorts(Fixture, PortsFolder());
    EXPECT_EQ(names, QStringList({
                         QStringLiteral("Arduino (www.arduino.cc) Uno (COM2)"),
                         QStringLiteral("Silicon Labs CP2102 USB to UART Bridge Controller (COM4)"),
                         QStringLiteral("Silicon Labs CP2104 USB to UART Bridge Controller (COM3)"),
                         QStringLiteral("USB Serial (COM5)"),
                     }));
    // A second walk finds the same numbers.
    EXPECT_EQ(EnumSysfsComPorts(Fixture, PortsFolder()), names);
    // The link of the absent device is neither removed nor redirected, which is what reserves COM1
    // for its return.
    EXPECT_EQ(LinkTarget(1), QStringLiteral("/dev/ttyUSB7"));
}

TEST_F(SysfsSerialPortsTest, NoTtyClassGivesNoPorts) {
    // The temporary folder is still empty and serves as the sysfs root, so there is no tty class
    // below it. This must give an empty list, not an error.
    EXPECT_TRUE(EnumSysfsComPorts({Temp.path(), Dev, Temp.path()}, PortsFolder()).isEmpty());
}

// How each kind of adapter is named; the meter's bridge is the one whose
// name carries "USB to UART Bridge".
struct TAdapterCase {
    const char* Name;
    // Filled in the order tty, vendor id, product id, manufacturer, product, driver and by-id
    // name. An empty {} leaves that string out.
    TFixtureAdapter Adapter;
    const char* Expected; // the friendly name without the port
};

// GoogleTest finds this by argument type and prints the case name in failure messages in place of
// the raw bytes of the struct.
void PrintTo(const TAdapterCase& c, std::ostream* os) {
    *os << c.Name;
}

class AdapterNameTest : public testing::TestWithParam<TAdapterCase> {};

TEST_P(AdapterNameTest, NamesTheAdapterAsWindowsWould) {
    TSysfsFixture sysfs;
    sysfs.Add(GetParam().Adapter);
    QTemporaryDir temp;
    // Tree and Ports folder are new for each case and hold one adapter, so the expected port is
    // COM1 throughout.
    const QStringList names = EnumSysfsComPorts({sysfs.Sysfs(), sysfs.Dev(), sysfs.ById()},
                                                temp.path() + QStringLiteral("/Ports"));
    EXPECT_EQ(names,
              QStringList{QString::fromUtf8(GetParam().Expected) + QStringLiteral(" (COM1)")});
}

// A bridge is recognized by vendor 10c4 with product ea60 in either letter case, or by the cp210x
// driver, as with product ea63. If its own strings lack "USB to UART Bridge", as "TELVO Meter"
// does, the general Silicon Labs name takes their place. Product ea60 under vendor 1a86 is not
// enough, and an adapter without strings falls back to "USB Serial Device".
INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterNameTest,
    testing::Values(
        TAdapterCase{"StockCp2102",
                     {"ttyUSB0",
                      "10c4",
                      "ea60",
                      "Silicon Labs",
                      "CP2102 USB to UART Bridge Controller",
                      "cp210x",
                      {}},
                     "Silicon Labs CP2102 USB to UART Bridge Controller"},
        TAdapterCase{"OemProductStringOnTheStockIds",
                     {"ttyUSB0", "10c4", "EA60", "VEXA", "TELVO Meter", {}, {}},
                     "Silicon Labs CP210x USB to UART Bridge"},
        TAdapterCase{
            "Cp2102nWithItsOwnProductIdOnTheDriver",
            {"ttyUSB0", "10c4", "ea63", "Silicon Labs", "CP2102N USB Bridge", "cp210x", {}},
            "Silicon Labs CP210x USB to UART Bridge"},
        TAdapterCase{"FtdiAdapterKeepsItsName",
                     {"ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "ftdi_sio", {}},
                     "FTDI FT232R USB UART"},
        TAdapterCase{"Cp210xIdsWithAnotherVendorAreNotTaken",
                     {"ttyUSB0", "1a86", "ea60", {}, "USB Serial", "ch341", {}},
                     "USB Serial"},
        TAdapterCase{"NoNamesAtAll",
                     {"ttyUSB0", "067b", "2303", {}, {}, "pl2303", {}},
                     "USB Serial Device"}),
    TCaseName());

const QString MeterById =
    QStringLiteral("usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0");
const QString FtdiById = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

// The tty is the one thing that varies; the by-id name stays the same, which is how two calls
// stand for one device plugged in twice.
TFixtureAdapter Meter(const QString& tty) {
    return {tty,      "10c4",   "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller",
            "cp210x", MeterById};
}

TFixtureAdapter Ftdi(const QString& tty) {
    return {tty, "0403", "6001", "FTDI", "FT232R USB UART", "ftdi_sio", FtdiById};
}

TEST_F(SysfsSerialPortsTest, TheMeterKeepsItsNumberWhenItComesBackAsAnotherNode) {
    TSysfsFixture sysfs;
    const TSerialDeviceRoots roots{sysfs.Sysfs(), sysfs.Dev(), sysfs.ById()};
    sysfs.Add(Meter(QStringLiteral("ttyUSB0")));
    ASSERT_EQ(
        EnumSysfsComPorts(roots, PortsFolder()),
        QStringList{QStringLiteral("Silicon Labs CP2102 USB to UART Bridge Controller (COM1)")});
    // The link goes through the by-id name, not through ttyUSB0, because the node can belong to
    // another device after replugging.
    EXPECT_EQ(LinkTarget(1), sysfs.ById() + u'/' + MeterById);

    // Unplugged: its link stays. The FTDI adapter takes ttyUSB0 and a
    // number of its own.
    sysfs.Remove(QStringLiteral("ttyUSB0"));
    // Reusing ttyUSB0 is the point of this step: a match by node would hand COM1 to the wrong
    // adapter.
    sysfs.Add(Ftdi(QStringLiteral("ttyUSB0")));
    EXPECT_EQ(EnumSysfsComPorts(roots, PortsFolder()),
              QStringList{QStringLiteral("FTDI FT232R USB UART (COM2)")});
    EXPECT_EQ(LinkTarget(1), sysfs.ById() + u'/' + MeterById);

    // The meter comes back as ttyUSB1 and finds COM1 again.
    sysfs.Add(Meter(QStringLiteral("ttyUSB1")));
    // The list follows the tty order, not the port numbers, so COM2 on ttyUSB0 comes before COM1
    // on ttyUSB1.
    EXPECT_EQ(
        EnumSysfsComPorts(roots, PortsFolder()),
        QStringList({QStringLiteral("FTDI FT232R USB UART (COM2)"),
                     QStringLiteral("Silicon Labs CP2102 USB to UART Bridge Controller (COM1)")}));
    EXPECT_EQ(LinkTarget(2), sysfs.ById() + u'/' + FtdiById);
}

TEST_F(SysfsSerialPortsTest, ANodeLinkIsNotInheritedByADeviceWithAStableName) {
    // Made for a device that had no stable name when it was ttyUSB0.
    TSysfsFixture sysfs;
    ASSERT_TRUE(QDir().mkpath(PortsFolder()));
    ASSERT_TRUE(
        QFile::link(sysfs.Dev() + QStringLiteral("/ttyUSB0"), ComPortLinkPath(PortsFolder(), 1)));
    // The adapter sits on the very node COM1 points at, but it has a by-id name and is looked up
    // by that. No link matches, 1 is in use, so it gets 2 and the old link stays.
    sysfs.Add(Ftdi(QStringLiteral("ttyUSB0")));
    EXPECT_EQ(EnumSysfsComPorts({sysfs.Sysfs(), sysfs.Dev(), sysfs.ById()}, PortsFolder()),
              QStringList{QStringLiteral("FTDI FT232R USB UART (COM2)")});
    EXPECT_EQ(LinkTarget(1), sysfs.Dev() + QStringLiteral("/ttyUSB0"));
}

TEST_F(SysfsSerialPortsTest, ADeviceWithoutAStableNameIsLinkedByItsNode) {
    TSysfsFixture sysfs;
    TFixtureAdapter meter = Meter(QStringLiteral("ttyUSB3"));
    // Without a by-id name the node is all there is to link to, so such a device keeps its number
    // only while it stays on the same node.
    meter.ById.clear();
    sysfs.Add(meter);
    EnumSysfsComPorts({sysfs.Sysfs(), sysfs.Dev(), sysfs.ById()}, PortsFolder());
    EXPECT_EQ(LinkTarget(1), sysfs.Dev() + QStringLiteral("/ttyUSB3"));
}

} // namespace
