/*
 * Builds the text shown when a download fails, starting from the exception's own message. For a
 * port that could not be opened it adds the device behind the COM name and, on a permission error,
 * one of two instructions. Which one depends on whether the active udev rule file grants access to
 * that very device, which is found by following the links from the COM link's target to a listed
 * USB serial device.
 */
#include "PortOpenHelp.h"

#include "CommPort.h"
#include "Exception.h"
#include "Translation.h"
#include "UdevRule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString Paragraph = QStringLiteral("\r\n\r\n");
constexpr int MaxLinkHops = 8;

QString UserName() {
    // A user id without an entry in the password database gives null; the environment then
    // supplies the name, which is empty when USER is unset.
    if (const passwd* entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// The COM link's target, and the node it leads to when that is another
// name (a by-id link).
QString DeviceText(const QString& device) {
    // Empty when the path leads to nothing, as after the meter was unplugged; the text then names
    // the device alone.
    const QString node = QFileInfo(device).canonicalFilePath();
    if (node.isEmpty() || node == device)
        return device;
    return device + QStringLiteral(" (") + node + u')';
}

// Whether a COM link's target leads to the listed device: its by-id name,
// its node, or a link on the way to either.
bool IsDeviceOf(const TUsbSerialDevice& candidate, const QString& device) {
    QString name = QDir::cleanPath(device);
    // The limit ends a loop of links: at most eight names are compared, the given one included.
    for (int hop = 0; hop < MaxLinkHops && !name.isEmpty(); ++hop) {
        // Compared at every hop, because the stable path may itself be a link that full resolution
        // would skip past.
        if (name == QDir::cleanPath(candidate.DevicePath) ||
            (!candidate.StablePath.isEmpty() && name == QDir::cleanPath(candidate.StablePath)))
            return true;
        const QFileInfo link(name);
        if (!link.isSymLink())
            break;
        // Qt gives the target as an absolute path, so a relative link needs no joining with its
        // folder here.
        name = QDir::cleanPath(link.symLinkTarget());
    }
    return false;
}

// The rule file udev reads: the first folder's file of that name.
QString ActiveRuleFile(const QStringList& folders) {
    for (const QString& folder : folders) {
        const QFileInfo file(folder + u'/' + QLatin1String(MeterRuleFileName));
        // exists() follows links and is false for a broken one; the second test lets such a link
        // still hide the later folders' files.
        if (file.exists() || file.isSymLink())
            return file.filePath();
    }
    return {};
}

} // namespace

bool MeterRuleInstalled(const QString& device, const TMeterRulePlaces& places) {
    const QString path = ActiveRuleFile(places.RuleFolders);
    if (device.isEmpty() || path.isEmpty())
        return false;
    // An administrator's empty file or link to /dev/null in an earlier
    // folder switches the package's rule off.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString rules = QString::fromUtf8(file.readAll());
    // The first listed device that matches decides; no match means no access through the rule.
    for (const TUsbSerialDevice& candidate : ListUsbSerialDevices(places.Devices))
        if (IsDeviceOf(candidate, device))
            return UdevRulesGrantAccess(rules, candidate);
    return false;
}

QString DownloadFailureText(const std::exception& e, bool meterRuleInstalled) {
    QString text = ExceptionMessage(e);
    // The pointer form of the cast gives null for other errors, whose message is returned
    // unchanged.
    const auto* port = dynamic_cast<const TPortOpenError*>(&e);
    if (!port)
        return text;
    if (!port->Device.isEmpty())
        text += Paragraph + TranslateText(QStringLiteral("%1 is the device %2."))
                                .arg(port->PortName, DeviceText(port->Device));
    if (port->PermissionDenied) {
        if (meterRuleInstalled)
            text +=
                Paragraph +
                TranslateText(
                    QStringLiteral(
                        "The meter's device rule is installed on this computer: unplug the "
                        "meter, plug it in again and download once more. If the box comes back, "
                        "ask your administrator to add your user to the dialout group "
                        "(sudo usermod -aG dialout %1), then log out and in again."))
                    .arg(UserName());
        else
            text += Paragraph +
                    TranslateText(
                        QStringLiteral("Ask your administrator to add your user to the dialout "
                                       "group (sudo usermod -aG dialout %1), then log out and in "
                                       "again; or install the program's package, whose device "
                                       "rule lets the user at the screen use the meter."))
                        .arg(UserName());
    }
    return text;
}

QString DownloadFailureText(const std::exception& e) {
    const auto* port = dynamic_cast<const TPortOpenError*>(&e);
    // The null test comes first, so other errors never read the rule folders or the device list.
    return DownloadFailureText(e, port && MeterRuleInstalled(port->Device));
}
