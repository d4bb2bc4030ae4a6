#include "PortOpenHelp.h"
#include "CaseName.h"
#include "CommPort.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString Opening = QStringLiteral("Cannot open COM3: Permission denied");

QString ThisUser() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

struct THelpCase {
    const char* Name;
    bool Permission;
    bool RuleInstalled;
    bool WithDevice;
    QStringList Present; // texts the box must hold
    QStringList Absent;  // and must not
};

void PrintTo(const THelpCase& c, std::ostream* os) {
    *os << c.Name;
}

class DownloadFailureTextTest : public testing::TestWithParam<THelpCase> {};

TEST_P(DownloadFailureTextTest, NamesTheDeviceAndSaysWhatToDo) {
    const THelpCase& c = GetParam();
    QTemporaryDir temp;
    // A by-id name leading to the node, as udev makes them.
    const QString node = temp.path() + QStringLiteral("/ttyUSB1");
    QFile(node).open(QIODevice::WriteOnly);
    const QString byId = temp.path() + QStringLiteral("/usb-Silicon_Labs_CP2102-if00-port0");
    ASSERT_TRUE(QFile::link(node, byId));
    const TPortOpenError error(Opening, QStringLiteral("COM3"), c.WithDevice ? byId : QString(),
                               QStringLiteral("Permission denied"), c.Permission);

    const QString text = DownloadFailureText(error, c.RuleInstalled);
    EXPECT_TRUE(text.startsWith(Opening)) << text.toStdString();
    QStringList present = c.Present;
    QStringList absent = c.Absent;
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

const QString DeviceLine = QStringLiteral("COM3 is the device <byid> (<node>).");
const QString Replug = QStringLiteral("unplug the meter, plug it in again");
const QString Group = QStringLiteral("sudo usermod -aG dialout <user>), then log out and in");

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

TEST(DownloadFailureText, OtherErrorsKeepTheirText) {
    const Exception error(QStringLiteral("Cannot setup comm buffer"));
    EXPECT_EQ(DownloadFailureText(error, true), QStringLiteral("Cannot setup comm buffer"));
}

} // namespace
