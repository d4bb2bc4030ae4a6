/*
 * Tests the advice given when a port cannot be opened, and the check whether a udev rule for the
 * meter is in force. The first table builds an error around a temporary link and node, then looks
 * for text fragments that must or must not appear. The second lays out rule folders and a fake
 * sysfs, so the answer depends on the case and not on the machine running it. Both tables use
 * short placeholder words that the test bodies turn into real paths, names or rule text.
 */
#include "PortOpenHelp.h"
#include "CaseName.h"
#include "CommPort.h"
#include "SysfsFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString Opening = QStringLiteral("Cannot open COM3: Permission denied");

// Empty when the user id has no passwd entry; <user> is then replaced by nothing in the expected
// text.
QString ThisUser() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

struct THelpCase {
    const char* Name;
    bool Permission;
    bool RuleInstalled;
    bool WithDevice;
    // May contain <byid>, <node> and <user>, which are filled in while the test runs because the
    // temporary paths are not known earlier.
    QStringList Present; // texts the box must hold
    QStringList Absent;  // and must not
};

// GoogleTest finds this by argument type and prints the case's name instead of a dump of the
// struct's bytes.
void PrintTo(const THelpCase& c, std::ostream* os) {
    *os << c.Name;
}

class DownloadFailureTextTest : public testing::TestWithParam<THelpCase> {};

TEST_P(DownloadFailureTextTest, NamesTheDeviceAndSaysWhatToDo) {
    const THelpCase& c = GetParam();
    QTemporaryDir temp;
    // A by-id name leading to the node, as udev makes them.
    const QString node = temp.path() + QStringLiteral("/ttyUSB1");
    // Opening for writing creates the file; a plain file is enough here, since only its path and
    // the link to it matter.
    QFile(node).open(QIODevice::WriteOnly);
    const QString byId = temp.path() + QStringLiteral("/usb-Silicon_Labs_CP2102-if00-port0");
    ASSERT_TRUE(QFile::link(node, byId));
    const TPortOpenError error(Opening, QStringLiteral("COM3"), c.WithDevice ? byId : QString(),
                               QStringLiteral("Permission denied"), c.Permission);

    const QString text = DownloadFailureText(error, c.RuleInstalled);
    EXPECT_TRUE(text.startsWith(Opening)) << text.toStdString();
    QStringList present = c.Present;
    QStringList absent = c.Absent;
    // The list holds pointers so that the replacements change the two local copies; the parameter
    // itself is const.
    for (QStringList* list : {&present, &absent})
        for (QString& s : *list)
            s.replace(QStringLiteral("<byid>"), byId)
                .replace(QStringLiteral("<node>"), node)
                .replace(QStringLiteral("<user>"), ThisUser());
    for (const QString& s : present)
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n in: " << text.toStdString();
    for (const QString& s : absent)
        EXPECT_FALSE(text.contains(s)) << s.toStdString() << "\n in: " << text.toStdString();
}

// Fragments rather than whole texts, so the wording between them can change without touching the
// table.
const QString DeviceLine = QStringLiteral("COM3 is the device <byid> (<node>).");
const QString Replug = QStringLiteral("unplug the meter, plug it in again");
const QString Group = QStringLiteral("sudo usermod -aG dialout <user>), then log out and in");

// Advice depends on the permission flag first: without it neither Replug nor Group may appear,
// even with the rule installed. With it, Group is expected in both cases, but Replug only when the
// rule is there to take effect.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailureTextTest,
    testing::Values(
        THelpCase{
            "PermissionWithTheRuleInstalled", true, true, true, {DeviceLine, Replug, Group}, {}},
        THelpCase{"PermissionWithoutTheRule", true, false, true, {DeviceLine, Group}, {Replug}},
        THelpCase{"OtherReasonGivesNoAdvice", false, true, true, {DeviceLine}, {Replug, Group}},
        THelpCase{
            "NoLinkNamesNoDevice", false, false, false, {}, {QStringLiteral("is the device")}}),
    TCaseName());

// A plain Exception is no TPortOpenError, so its text comes back unchanged even though the rule is
// said to be installed.
TEST(DownloadFailureText, OtherErrorsKeepTheirText) {
    const Exception error(QStringLiteral("Cannot setup comm buffer"));
    EXPECT_EQ(DownloadFailureText(error, true), QStringLiteral("Cannot setup comm buffer"));
}

// Whether the help may say the rule is installed, on a fixture machine:
// a rule file in one of udev's folders and the meter's bridge in sysfs.
struct TRuleCase {
    const char* Name;
    QString EtcRule;    // empty: no file; "null": a link to /dev/null
    QString UsrLibRule; // empty: no file
    TFixtureAdapter Meter;
    bool ByNode;    // the COM link points at the node rather than the by-id name
    bool Unplugged; // the device is gone from sysfs
    bool Installed;
};

void PrintTo(const TRuleCase& c, std::ostream* os) {
    *os << c.Name;
}

class MeterRuleInstalledTest : public testing::TestWithParam<TRuleCase> {};

// Reads the rule from the path in TELVO_METER_RULE, so the cases follow the real file. A file that
// cannot be opened gives an empty string, which the test refuses up front; otherwise it would look
// like a case without a rule.
QString PackageRule() {
    QFile file(QStringLiteral(TELVO_METER_RULE));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Matches the ids 10c4:ea60 only, which are those of StockBridge. MakersIds has 1ba4:0002 and so
// falls outside it.
const QString IdsOnlyRule = QStringLiteral(
    R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="10c4", ATTRS{idProduct}=="ea60", TAG+="uaccess")");
const TFixtureAdapter StockBridge{"ttyUSB0",
                                  "10c4",
                                  "ea60",
                                  "Silicon Labs",
                                  "CP2102 USB to UART Bridge Controller",
                                  "cp210x",
                                  "usb-Silicon_Labs_CP2102-if00-port0"};
const TFixtureAdapter MakersIds{
    "ttyUSB0", "1ba4", "0002", "VEXA", "TELVO Meter", "cp210x", "usb-VEXA_TELVO_Meter-if00-port0"};
const TFixtureAdapter Ftdi{
    "ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "ftdi_sio", "usb-FTDI_FT232R-if00-port0"};

TEST_P(MeterRuleInstalledTest, OnlyWhenTheRuleIsThereAndMatchesTheDevice) {
    const TRuleCase& c = GetParam();
    ASSERT_FALSE(PackageRule().isEmpty()) << TELVO_METER_RULE;
    QTemporaryDir temp;
    TSysfsFixture sysfs;
    sysfs.Add(c.Meter);
    TMeterRulePlaces places;
    // The order is precedence: a file in the first folder hides one of the same name in the
    // second.
    places.RuleFolders = {temp.path() + QStringLiteral("/etc"),
                          temp.path() + QStringLiteral("/usr/lib")};
    places.Devices = {sysfs.Sysfs(), sysfs.Dev(), sysfs.ById()};
    for (const QString& folder : places.RuleFolders)
        ASSERT_TRUE(QDir().mkpath(folder));
    // Puts one rule file in a folder. An empty rule writes nothing, and "null" makes a link to
    // /dev/null, udev's way of masking a rule of the same name in a folder of lower precedence. A
    // failed ASSERT in here leaves only the lambda, not the test.
    const auto place = [&](const QString& folder, const QString& rule) {
        const QString path = folder + u'/' + QLatin1String(MeterRuleFileName);
        if (rule == QStringLiteral("null")) {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), path));
        } else if (!rule.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(rule.toUtf8());
        }
    };
    // The word "package" is swapped for the rule's text here; other values go on to place() as
    // they are.
    place(places.RuleFolders[0],
          c.EtcRule == QStringLiteral("package") ? PackageRule() : c.EtcRule);
    place(places.RuleFolders[1],
          c.UsrLibRule == QStringLiteral("package") ? PackageRule() : c.UsrLibRule);
    const QString device =
        c.ByNode ? sysfs.Dev() + u'/' + c.Meter.Tty : sysfs.ById() + u'/' + c.Meter.ById;
    // Removed only after the path was built, so the device string names something that sysfs no
    // longer has.
    if (c.Unplugged)
        sysfs.Remove(c.Meter.Tty);

    EXPECT_EQ(MeterRuleInstalled(device, places), c.Installed);
}

// These words must match the literals compared in the test body, or they would be written out as
// rule text.
const QString Package = QStringLiteral("package");
const QString Null = QStringLiteral("null");

// Each false row breaks one condition. In AnOlderRuleInEtcHidesThePackages, for example, the
// package rule would match 1ba4:0002, but the older file in /etc takes its place and knows only
// 10c4:ea60, so the result is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeterRuleInstalledTest,
    testing::Values(
        TRuleCase{"PackageRuleAndStockBridge", {}, Package, StockBridge, false, false, true},
        TRuleCase{"PackageRuleAndTheMakersIds", {}, Package, MakersIds, false, false, true},
        TRuleCase{"ReachedByItsNode", {}, Package, MakersIds, true, false, true},
        TRuleCase{"AnOlderRuleMissesTheMakersIds", {}, IdsOnlyRule, MakersIds, false, false, false},
        TRuleCase{"AnOlderRuleInEtcHidesThePackages", IdsOnlyRule, Package, MakersIds, false, false,
                  false},
        TRuleCase{"SwitchedOffInEtc", Null, Package, StockBridge, false, false, false},
        TRuleCase{"NoRuleFile", {}, {}, StockBridge, false, false, false},
        TRuleCase{"TheLinkLeadsToAnotherDevice", {}, Package, Ftdi, false, false, false},
        TRuleCase{"TheDeviceIsGone", {}, Package, StockBridge, false, true, false}),
    TCaseName());

// Runs with the default places, so an empty device must give false whatever rules are found there.
TEST(MeterRuleInstalled, NoDeviceNoRule) {
    EXPECT_FALSE(MeterRuleInstalled(QString()));
}

} // namespace
