#pragma once

#include "PostedMessage.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// The system's device-change message and the two events it reports that
// the window answers.
constexpr int WM_DEVICECHANGE = 0x0219;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// One event as udev reports it.
struct TUdevEvent {
    QByteArray Action;    // "add", "remove", "change", "bind", ...
    QByteArray Subsystem; // "tty", "block", "usb", ...
    QByteArray DevType;   // "disk", "partition", "usb_device", ... or empty
    QByteArray DevPath;   // "/devices/pci0000:00/.../usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"
};

// The device-change code for a udev event, or 0 when it is not one to
// report. Only USB-attached serial ports and disks count: those are what the
// system broadcasts to every window unasked (ports and volumes), and a serial
// port's event comes after its device node exists, so a port search started
// by the arrival finds it.
WPARAM DeviceChangeCode(const TUdevEvent& event);

inline constexpr char UdevRunFolder[] = "/run/udev";

// Watches udev for USB serial ports and disks coming and going, on the
// thread that creates it, and reports each as DeviceChange. A machine
// without udev (no run folder, or no monitor can be made) gets no events and
// no complaint.
class TDeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit TDeviceMonitor(QObject* parent = nullptr,
                            const QString& udevRunFolder = QString::fromLatin1(UdevRunFolder));
    ~TDeviceMonitor() override;
    TDeviceMonitor(const TDeviceMonitor&) = delete;
    TDeviceMonitor& operator=(const TDeviceMonitor&) = delete;

    bool IsActive() const { return Monitor != nullptr; }

signals:
    // wParam is DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE.
    void DeviceChange(WPARAM wParam);

private:
    void Start();
    void Stop();
    void ReadEvents();

    struct udev* Udev = nullptr;
    struct udev_monitor* Monitor = nullptr;
    QSocketNotifier* Notifier = nullptr;
};
