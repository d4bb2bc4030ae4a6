/*
 * Turns an exception from a download into the text of a message box, adding paragraphs about the
 * device and the user's permission when a port could not be opened. The form with one argument
 * looks for the meter's rule on disk and passes the answer to the form with two, whose text then
 * depends on that flag and not on which rule files exist.
 */
#include "PortOpenHelp.h"

#include "CommPort.h"
#include "Exception.h"
#include "Translation.h"

#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString Paragraph = QStringLiteral("\r\n\r\n");

QString UserName() {
    // Looks up the real user's account entry. getpwuid returns null when there is none, and the
    // USER variable, which may itself be empty, stands in.
    if (const passwd* entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// The COM link's target, and the node it leads to when that is another
// name (a by-id link).
QString DeviceText(const QString& device) {
    // canonicalFilePath follows links to the end and is empty when the path does not exist, as
    // after unplugging; the device is then named alone. A link /dev/serial/by-id/x to /dev/ttyUSB0
    // gives "/dev/serial/by-id/x (/dev/ttyUSB0)".
    const QString node = QFileInfo(device).canonicalFilePath();
    if (node.isEmpty() || node == device)
        return device;
    return device + QStringLiteral(" (") + node + u')';
}

} // namespace

bool MeterRuleInstalled() {
    for (const char* folder :
         {"/usr/lib/udev/rules.d/", "/lib/udev/rules.d/", "/etc/udev/rules.d/"})
        if (QFileInfo::exists(QLatin1String(folder) + QLatin1String(MeterRuleFileName)))
            return true;
    return false;
}

QString DownloadFailureText(const std::exception& e, bool meterRuleInstalled) {
    QString text = ExceptionMessage(e);
    // The pointer form of the cast gives null for other exceptions, which keep their plain
    // message.
    const auto* port = dynamic_cast<const TPortOpenError*>(&e);
    if (!port)
        return text;
    if (!port->Device.isEmpty())
        text += Paragraph + TranslateText(QStringLiteral("%1 is the device %2."))
                                .arg(port->PortName, DeviceText(port->Device));
    if (port->PermissionDenied) {
        // Without the rule, installing the package is a second way out; with it, replugging the
        // meter is suggested first.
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
    return DownloadFailureText(e, MeterRuleInstalled());
}
