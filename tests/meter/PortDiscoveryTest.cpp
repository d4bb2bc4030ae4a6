/*
 * Tests how the meter's serial port is found. EnumComPorts lists friendly names from an in-memory
 * registry, QueryUSBComm takes a bridge's COM number out of such a list, and the last tests feed
 * it names that EnumSysfsComPorts builds from sysfs. The number has to reach the meter's Comm, the
 * option's CommOption.Port and the settings alike. SettingsPort is the port set beforehand in the
 * table-driven tests, so finding it unchanged means that no listed port was taken.
 */
#include "PortDiscovery.h"
#include "CaseName.h"
#include "CommPort.h"
#include "Exception.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "SysfsFixture.h"
#include "SysfsSerialPorts.h"
#include "TempAppFolder.h"
#include "UnitHBMeter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

constexpr int SettingsPort = 4;

// One device interface of the serial port class, as Windows registers it.
void AddInterface(TMemoryRegistry& registry, const QString& deviceId, const QString& instance,
                  int referenceCount, const QString& friendlyName) {
    // The pieces between the "#" signs name the device's own key:
    // "##?#USB#VID_10C4&PID_EA60#0001#{...}" leads to "USB\VID_10C4&PID_EA60\0001" under
    // DeviceEnumKey. Both keys must be built from the same id and instance, or the friendly name
    // cannot be found.
    const QString name = QStringLiteral("##?#USB#") + deviceId + u'#' + instance +
                         QStringLiteral("#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");
    registry.SetInteger(ComPortInterfaceClassKey + u'\\' + name + QStringLiteral("\\Control"),
                        QStringLiteral("ReferenceCount"), referenceCount);
    registry.SetString(DeviceEnumKey + QStringLiteral("USB\\") + deviceId + u'\\' + instance,
                       QStringLiteral("FriendlyName"), friendlyName);
}

// A device counts as present when its ReferenceCount is above zero, so counts 1 and 2 are listed
// and 0 is not. Incomplete entries are passed over without an error and do not stop the devices
// after them from being listed.
TEST(EnumComPortsTest, ListsPresentDevicesInRegistryOrder) {
    TMemoryRegistry registry;
    AddInterface(registry, QStringLiteral("VID_10C4&PID_EA60"), QStringLiteral("0001"), 1,
                 QStringLiteral("Silicon Labs CP210x USB to UART Bridge (COM7)"));
    AddInterface(registry, QStringLiteral("VID_0403&PID_6001"), QStringLiteral("A1"), 0,
                 QStringLiteral("Unplugged (COM3)"));
    AddInterface(registry, QStringLiteral("VID_2341&PID_0043"), QStringLiteral("75"), 2,
                 QStringLiteral("Arduino Uno (COM4)"));
    // Registered, but its Control key is gone: not present.
    registry.AddKey(ComPortInterfaceClassKey + QStringLiteral("\\##?#USB#VID_1#9#{x}"));
    // Too few pieces to name a device.
    registry.SetInteger(ComPortInterfaceClassKey + QStringLiteral("\\#short#name\\Control"),
                        QStringLiteral("ReferenceCount"), 1);
    // Present, but its device key is missing.
    registry.SetInteger(ComPortInterfaceClassKey + QStringLiteral("\\##?#USB#NONE#1#{x}\\Control"),
                        QStringLiteral("ReferenceCount"), 1);
    // Present, without a friendly name.
    AddInterface(registry, QStringLiteral("VID_9&PID_9"), QStringLiteral("9"), 1, QString());
    // Makes sure that the device key exists, so this case differs from the missing key above: the
    // device stays in the list with an empty name.
    registry.AddKey(DeviceEnumKey + QStringLiteral("USB\\VID_9&PID_9\\9"));

    // The old entry must be gone afterwards, as the list is replaced and not appended to.
    QStringList list{QStringLiteral("stale")};
    EnumComPorts(list, registry);
    EXPECT_EQ(list, QStringList({QStringLiteral("Silicon Labs CP210x USB to UART Bridge (COM7)"),
                                 QStringLiteral("Arduino Uno (COM4)"), QString()}));
}

TEST(EnumComPortsTest, NoSerialPortClassGivesAnEmptyList) {
    TMemoryRegistry registry;
    QStringList list{QStringLiteral("stale")};
    EnumComPorts(list, registry);
    EXPECT_TRUE(list.isEmpty());
}

// A missing Control key only means that the device is absent, but a ReferenceCount stored as text
// is an error that reaches the caller.
TEST(EnumComPortsTest, AnUnreadableReferenceCountRaises) {
    TMemoryRegistry registry;
    registry.SetString(ComPortInterfaceClassKey + QStringLiteral("\\##?#USB#A#1#{x}\\Control"),
                       QStringLiteral("ReferenceCount"), QStringLiteral("one"));
    QStringList list;
    EXPECT_THROW(EnumComPorts(list, registry), Exception);
}

struct TQueryCase {
    const char* Name;
    QStringList Ports;
    int Port;   // the port afterwards
    // Counts one write for each bridge taken, not one for each call.
    int Writes; // settings writes
};

void PrintTo(const TQueryCase& c, std::ostream* os) {
    *os << c.Name;
}

class QueryUSBCommTest : public testing::TestWithParam<TQueryCase> {
protected:
    void SetUp() override {
        Options.CommOption.Port = SettingsPort;
        Meter.SetCommParams(SettingsPort, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
    }
    CHBMeter Meter;
    TGlobalOption Options;
};

TEST_P(QueryUSBCommTest, PointsTheMeterAtTheBridgesPort) {
    int writes = 0;
    int portAtWrite = 0;
    QueryUSBComm(
        Meter, [&](QStringList& list) { list = GetParam().Ports; }, Options,
        [&] {
            ++writes;
            // Records what a real write would have saved. The option must already hold the new
            // port at this moment, or the old number would go to the settings.
            portAtWrite = Options.CommOption.Port;
        });
    EXPECT_EQ(Meter.Comm->CommPort(), GetParam().Port);
    EXPECT_EQ(Options.CommOption.Port, GetParam().Port);
    EXPECT_EQ(writes, GetParam().Writes);
    if (writes > 0) {
        EXPECT_EQ(portAtWrite, GetParam().Port);
    }
    // Changing the port must leave the other line parameters from SetUp alone; the baud rate is
    // checked for this.
    EXPECT_EQ(Meter.Comm->BaudRate(), 9600u);
}

const QString Bridge = QStringLiteral("Silicon Labs CP210x USB to UART Bridge");

// A name is taken only if it holds the bridge's name and ends in an upper-case "(COMn)" with a
// number. Each match is applied as it comes: with COM3, a modem on COM5 and COM9, the port becomes
// 3, then 9, which makes two writes and leaves 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryUSBCommTest,
    testing::Values(
        TQueryCase{"NoPorts", {}, SettingsPort, 0},
        TQueryCase{"OneBridge", {Bridge + QStringLiteral(" (COM7)")}, 7, 1},
        TQueryCase{"TwoDigitPort", {Bridge + QStringLiteral(" (COM12)")}, 12, 1},
        TQueryCase{"TwoBridgesTheLastWins",
                   {Bridge + QStringLiteral(" (COM3)"), QStringLiteral("Modem (COM5)"),
                    Bridge + QStringLiteral(" (COM9)")},
                   9,
                   2},
        TQueryCase{"OtherPortsIgnored",
                   {QStringLiteral("Communications Port (COM1)"),
                    QStringLiteral("Prolific USB-to-Serial Comm Port (COM6)")},
                   SettingsPort,
                   0},
        TQueryCase{"LowerCaseComSkipped", {Bridge + QStringLiteral(" (com5)")}, SettingsPort, 0},
        TQueryCase{"MixedCaseComSkipped", {Bridge + QStringLiteral(" (Com5)")}, SettingsPort, 0},
        TQueryCase{"TextAfterTheParenthesisSkipped",
                   {Bridge + QStringLiteral(" (COM5) spare")},
                   SettingsPort,
                   0},
        TQueryCase{"ComOnlyBeforeTheBridgeNameSkipped",
                   {QStringLiteral("COM2 USB to UART Bridge")},
                   SettingsPort,
                   0},
        TQueryCase{"NoNumberSkipped", {Bridge + QStringLiteral(" (COM)")}, SettingsPort, 0}),
    TCaseName());

// From the devices sysfs lists to the settings file, as at start-up.
TEST(QueryUSBCommSysfsTest, TheLastBridgeOfTheMachineIsWrittenToTheSettings) {
    // Must come before InitAppPaths, so that the links and the settings file land in the temporary
    // folder.
    TTempAppFolder app;
    InitAppPaths();
    CHBMeter meter;
    const auto sysfs = [](QStringList& list) {
        list = EnumSysfsComPorts({QStringLiteral(TELVO_METER_TEST_DATA "/sysfs"),
                                  QStringLiteral("/dev"), QStringLiteral("/nonexistent")},
                                 ComPortsFolder());
    };
    // Called without options or a write function, it works on GlobalOption and the settings file,
    // which the checks below read.
    QueryUSBComm(meter, sysfs);
    // ttyACM0 is COM1 and no bridge; the CP2102 is COM2, the CP2104 COM3.
    EXPECT_EQ(meter.Comm->CommPort(), 3);
    EXPECT_EQ(GlobalOption.CommOption.Port, 3);
    // Read back through a new TProfileFile, so the value comes from the file; the default of 0
    // would show a missing entry.
    EXPECT_EQ(TProfileFile(SettingsFilePath())
                  .ReadInteger(QStringLiteral("COMM"), QStringLiteral("Port"), 0),
              3);
    // The by-id folder given above does not exist, so the link points at the plain device node.
    EXPECT_EQ(QFileInfo(ComPortLinkPath(ComPortsFolder(), 3)).symLinkTarget(),
              QStringLiteral("/dev/ttyUSB1"));
}

// Each kind of adapter on its own, from sysfs to the meter's port.
struct TAdapterDiscoveryCase {
    const char* Name;
    TFixtureAdapter Adapter;
    bool Taken;
};

void PrintTo(const TAdapterDiscoveryCase& c, std::ostream* os) {
    *os << c.Name;
}

class AdapterDiscoveryTest : public testing::TestWithParam<TAdapterDiscoveryCase> {};

TEST_P(AdapterDiscoveryTest, TakesTheMetersBridgeWhateverItsProductString) {
    TTempAppFolder app;
    InitAppPaths();
    TSysfsFixture sysfs;
    // COM1 belongs to a device not plugged in now, so the adapter gets COM2.
    ASSERT_TRUE(QDir().mkpath(ComPortsFolder()));
    // Leaves a dangling link, since nothing named "gone" exists. Its number must still count as
    // used. The folder is made first because QFile::link creates no missing folders.
    ASSERT_TRUE(
        QFile::link(sysfs.ById() + QStringLiteral("/gone"), ComPortLinkPath(ComPortsFolder(), 1)));
    sysfs.Add(GetParam().Adapter);
    CHBMeter meter;
    meter.SetCommParams(SettingsPort, 9600, TParity::None, TByteSize::_8, TStopBits::_1);
    // GlobalOption is shared by the tests of this process, so an earlier case's port has to be
    // overwritten here.
    GlobalOption.CommOption.Port = SettingsPort;
    QueryUSBComm(meter, [&](QStringList& list) {
        list = EnumSysfsComPorts({sysfs.Sysfs(), sysfs.Dev(), sysfs.ById()}, ComPortsFolder());
    });
    const int expected = GetParam().Taken ? 2 : SettingsPort;
    EXPECT_EQ(meter.Comm->CommPort(), expected);
    EXPECT_EQ(GlobalOption.CommOption.Port, expected);
    // The link is expected even for an adapter that is not taken: every listed port gets a number,
    // and the choice of the meter's bridge comes later. The FTDI case thus has a COM2 link while
    // the meter stays on port 4.
    EXPECT_EQ(QFileInfo(ComPortLinkPath(ComPortsFolder(), 2)).symLinkTarget(),
              sysfs.ById() + u'/' + GetParam().Adapter.ById);
}

// The OEM case names no driver and has a foreign product string, which leaves the stock ids 10c4
// and ea60 to identify it. The CP2102N case has another product id but the cp210x driver. The FTDI
// adapter has neither and must be left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterDiscoveryTest,
    testing::Values(
        TAdapterDiscoveryCase{"StockProductString",
                              {"ttyUSB0", "10c4", "ea60", "Silicon Labs",
                               "CP2102 USB to UART Bridge Controller", "cp210x", "usb-stock"},
                              true},
        TAdapterDiscoveryCase{"OemProductStringOnTheStockIds",
                              {"ttyUSB0", "10c4", "ea60", "VEXA", "TELVO Meter", {}, "usb-oem"},
                              true},
        TAdapterDiscoveryCase{"Cp2102nWithAnotherProductIdOnTheDriver",
                              {"ttyUSB0", "10c4", "ea63", "Silicon Labs", "CP2102N USB Bridge",
                               "cp210x", "usb-cp2102n"},
                              true},
        TAdapterDiscoveryCase{
            "FtdiAdapterNotTaken",
            {"ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "ftdi_sio", "usb-ftdi"},
            false}),
    TCaseName());

} // namespace
