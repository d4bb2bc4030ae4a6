/*
 * Checks a small evaluator of udev rules that tells whether a rule text would give the logged-in
 * user access to a serial device. Devices are described as adapters, put into a fixture sysfs tree
 * and read back through port discovery before the evaluator sees them. One table of cases covers
 * the rule syntax with short rule texts; the last test then loads the package's real rule and
 * compares its answers with discovery's own test for the bridge.
 */
#include "UdevRule.h"
#include "CaseName.h"
#include "SysfsFixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The device as port discovery lists it from a fixture tree, so the driver
// is found the way it is on a machine.
TUsbSerialDevice Listed(const TFixtureAdapter& adapter) {
    TSysfsFixture sysfs;
    sysfs.Add(adapter);
    const QList<TUsbSerialDevice> devices =
        ListUsbSerialDevices({sysfs.Sysfs(), sysfs.Dev(), sysfs.ById()});
    // Throws because an ASSERT macro can't be used in a function that returns a value. GoogleTest
    // reports the exception as a failure of the running test.
    if (devices.size() != 1)
        throw std::runtime_error("the fixture does not list one device");
    return devices.first();
}

// Has both the stock ids and the driver, so a rule on either one can match it.
const TFixtureAdapter StockBridge{
    "ttyUSB0", "10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller",
    "cp210x",  {}};
// Has the stock ids but no driver bound, so a DRIVERS key must fail while an ids rule matches.
const TFixtureAdapter StockIdsNoDriver{"ttyUSB0", "10c4", "ea60", "VEXA", "TELVO Meter", {}, {}};
// The reverse: ids of the maker's own with the cp210x driver bound, so the driver alone identifies
// it.
const TFixtureAdapter OwnIdsOnTheDriver{"ttyUSB0",     "1ba4",   "0002", "VEXA",
                                        "TELVO Meter", "cp210x", {}};
const TFixtureAdapter Cp2102n{"ttyUSB0", "10c4", "ea63", "Silicon Labs", "CP2102N USB Bridge",
                              "cp210x",  {}};
const TFixtureAdapter Ftdi{"ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "ftdi_sio", {}};
// Shares the product id ea60 but not the vendor, to catch a match that looks at the product id
// alone.
const TFixtureAdapter Ch341WithTheChipsProductId{"ttyUSB0",    "1a86",  "ea60", {},
                                                 "USB Serial", "ch341", {}};

// Keys with == are conditions that must all hold; TAG+= is the action that grants access. The raw
// string keeps the quotes as they stand in a rules file.
const QString IdsRule = QStringLiteral(
    R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", ATTRS{idProduct}=="ea60", TAG+="uaccess")");
const QString DriverRule = QStringLiteral(R"(SUBSYSTEM=="tty", DRIVERS=="cp210x", TAG+="uaccess")");

struct TRuleCase {
    const char* Name;
    QString Rules;
    TFixtureAdapter Adapter;
    // Whether the uaccess tag is on the device once the whole rule text has been worked through.
    bool Granted;
};

void PrintTo(const TRuleCase& c, std::ostream* os) {
    *os << c.Name;
}

class UdevRuleTest : public testing::TestWithParam<TRuleCase> {};

TEST_P(UdevRuleTest, GrantsWhatUdevWould) {
    EXPECT_EQ(UdevRulesGrantAccess(GetParam().Rules, Listed(GetParam().Adapter)),
              GetParam().Granted);
}

// The glob case traces as follows: "ea6[0-3]|ea70" offers two patterns, and product ea63 fits the
// first. For KERNEL!="ttyS*" the name ttyUSB0 does not fit the pattern, so the condition holds.
// Rules run from top to bottom: a later TAG-= undoes an earlier grant, and a GOTO that is taken
// skips the granting rule before its label. A key that can't be answered counts as not holding, so
// doubt leads to no access.
INSTANTIATE_TEST_SUITE_P(
    Cases, UdevRuleTest,
    testing::Values(
        TRuleCase{"IdsRuleTakesTheStockIds", IdsRule, StockIdsNoDriver, true},
        TRuleCase{"IdsRuleMissesTheMakersOwnIds", IdsRule, OwnIdsOnTheDriver, false},
        TRuleCase{"DriverRuleTakesTheMakersOwnIds", DriverRule, OwnIdsOnTheDriver, true},
        TRuleCase{"DriverRuleMissesAnUnboundDevice", DriverRule, StockIdsNoDriver, false},
        TRuleCase{"DriverRuleMissesAnotherDriver", DriverRule, Ftdi, false},
        // udev wants every parent key to hold on one device: the driver
        // sits on the port, the ids on the USB device above it.
        TRuleCase{
            "DriverAndIdsOnOneLineNeverHold",
            QStringLiteral(
                R"(SUBSYSTEM=="tty", DRIVERS=="cp210x", ATTRS{idVendor}=="10c4", TAG+="uaccess")"),
            StockBridge, false},
        TRuleCase{
            "AlternativesAndGlobs",
            QStringLiteral(
                R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", ATTRS{idProduct}=="ea6[0-3]|ea70", TAG+="uaccess")"),
            Cp2102n, true},
        TRuleCase{"AnotherSubsystemDoesNotHold",
                  QStringLiteral(R"(SUBSYSTEM=="usb", DRIVERS=="cp210x", TAG+="uaccess")"),
                  StockBridge, false},
        TRuleCase{"NotEqualHolds",
                  QStringLiteral(R"(KERNEL!="ttyS*", DRIVERS=="cp210x", TAG+="uaccess")"),
                  StockBridge, true},
        TRuleCase{"AKeyThatCannotBeAnsweredDoesNotHold",
                  QStringLiteral(R"(ENV{ID_MODEL}=="CP2102", DRIVERS=="cp210x", TAG+="uaccess")"),
                  StockBridge, false},
        TRuleCase{"ARuleWithoutTheTagGrantsNothing",
                  QStringLiteral(R"(SUBSYSTEM=="tty", DRIVERS=="cp210x", SYMLINK+="meter")"),
                  StockBridge, false},
        TRuleCase{"ALaterRuleTakesTheTagAway",
                  DriverRule + QStringLiteral("\nSUBSYSTEM==\"tty\", TAG-=\"uaccess\""),
                  StockBridge, false},
        TRuleCase{"AGotoSkipsToItsLabel",
                  QStringLiteral("DRIVERS==\"cp210x\", GOTO=\"end\"\n") + DriverRule +
                      QStringLiteral("\nLABEL=\"end\""),
                  StockBridge, false},
        TRuleCase{"CommentsAndContinuedLines",
                  QStringLiteral("# SUBSYSTEM==\"tty\", TAG+=\"uaccess\"\n"
                                 "SUBSYSTEM==\"tty\", \\\n  DRIVERS==\"cp210x\", \\\n"
                                 "  TAG+=\"uaccess\"\n"),
                  OwnIdsOnTheDriver, true},
        TRuleCase{"AnUnreadableLineIsSkipped",
                  QStringLiteral(R"(SUBSYSTEM=="tty", DRIVERS=="cp210x" TAG+=uaccess)"),
                  StockBridge, false},
        TRuleCase{"NoRulesAtAll", QString(), StockBridge, false}),
    TCaseName());

// The package's rule gives the user at the screen exactly the devices port
// discovery takes for the meter's bridge.
TEST(PackageRule, GrantsWhatPortDiscoveryTakesForTheBridge) {
    // The path is set at build time. A missing file stops the test here, since empty rules would
    // grant nothing and blur the cause.
    QFile file(QStringLiteral(TELVO_METER_RULE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TELVO_METER_RULE;
    const QString rules = QString::fromUtf8(file.readAll());
    int bridges = 0;
    for (const TFixtureAdapter& adapter : {StockBridge, StockIdsNoDriver, OwnIdsOnTheDriver,
                                           Cp2102n, Ftdi, Ch341WithTheChipsProductId}) {
        const TUsbSerialDevice device = Listed(adapter);
        // Counted so that the comparison below can't pass merely because both sides answer no for
        // each adapter.
        bridges += IsCp210xBridge(device) ? 1 : 0;
        // Compares in both directions: a bridge without access and access for a foreign adapter
        // both fail. The ids and driver are printed because the loop runs over several adapters.
        EXPECT_EQ(UdevRulesGrantAccess(rules, device), IsCp210xBridge(device))
            << adapter.VendorId.toStdString() << ':' << adapter.ProductId.toStdString() << ' '
            << adapter.Driver.toStdString();
    }
    // The four are the stock bridge, the stock ids without a driver, the maker's own ids on the
    // driver and the CP2102N. The FTDI and CH341 adapters must not count.
    EXPECT_EQ(bridges, 4);
}

} // namespace
