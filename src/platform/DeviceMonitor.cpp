#include "DeviceMonitor.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <libudev.h>

namespace {

bool IsUsbBusFolder(QByteArrayView segment) {
    if (segment.size() <= 3 || !segment.startsWith("usb"))
        return false;
    for (const char c : segment.sliced(3))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A device below a USB host bus has a "usb<N>" folder in its path.
bool IsOnUsb(const QByteArray& devPath) {
    for (const QByteArray& segment : devPath.split('/'))
        if (IsUsbBusFolder(segment))
            return true;
    return false;
}

QByteArray Text(const char* value) {
    return value ? QByteArray(value) : QByteArray();
}

} // namespace

WPARAM DeviceChangeCode(const TUdevEvent& event) {
    WPARAM code = 0;
    if (event.Action == "add")
        code = DBT_DEVICEARRIVAL;
    else if (event.Action == "remove")
        code = DBT_DEVICEREMOVECOMPLETE;
    else
        return 0;
    const bool port = event.Subsystem == "tty";
    const bool disk = event.Subsystem == "block" && event.DevType == "disk";
    if (!(port || disk) || !IsOnUsb(event.DevPath))
        return 0;
    return code;
}

TDeviceMonitor::TDeviceMonitor(QObject* parent, const QString& udevRunFolder) : QObject(parent) {
    if (QFileInfo(udevRunFolder).isDir())
        Start();
}

TDeviceMonitor::~TDeviceMonitor() {
    Stop();
}

void TDeviceMonitor::Start() {
    Udev = udev_new();
    if (!Udev)
        return;
    // "udev" events come after the rules have run: device nodes and their
    // permissions are in place when the window hears of them.
    Monitor = udev_monitor_new_from_netlink(Udev, "udev");
    if (!Monitor || udev_monitor_filter_add_match_subsystem_devtype(Monitor, "tty", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(Monitor, "block", "disk") < 0 ||
        udev_monitor_enable_receiving(Monitor) < 0) {
        Stop();
        return;
    }
    const int fd = udev_monitor_get_fd(Monitor);
    if (fd < 0) {
        Stop();
        return;
    }
    Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TDeviceMonitor::ReadEvents);
}

void TDeviceMonitor::Stop() {
    delete Notifier;
    Notifier = nullptr;
    if (Monitor)
        udev_monitor_unref(Monitor);
    Monitor = nullptr;
    if (Udev)
        udev_unref(Udev);
    Udev = nullptr;
}

void TDeviceMonitor::ReadEvents() {
    // The monitor's socket does not block: read until it is drained, so one
    // wake-up handles a burst of events.
    while (Monitor) {
        udev_device* device = udev_monitor_receive_device(Monitor);
        if (!device)
            break;
        const TUdevEvent event{
            Text(udev_device_get_action(device)), Text(udev_device_get_subsystem(device)),
            Text(udev_device_get_devtype(device)), Text(udev_device_get_devpath(device))};
        udev_device_unref(device);
        if (const WPARAM code = DeviceChangeCode(event))
            emit DeviceChange(code);
    }
}
