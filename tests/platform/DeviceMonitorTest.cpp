/*
 * Checks how udev events become Windows-style device change codes, and how the device monitor
 * behaves while nothing happens. The first part feeds a table of events to DeviceChangeCode:
 * adding or removing a serial port or a whole disk on USB gives a code, and the other events
 * listed give 0. The second part makes a TDeviceMonitor on a temporary run folder, lets pending
 * events run and expects no signal. A log capture around the monitor's whole life shows that it
 * also prints nothing through Qt.
 */
#include "DeviceMonitor.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Device paths as the kernel reports them. The USB bus appears only as a folder such as usb1 far
// up the path, so the device's own name does not settle the matter.
constexpr char BridgePort[] =
    "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
constexpr char AcmPort[] = "/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1:1.0/tty/ttyACM0";
// The disk hangs below a SCSI host, which itself hangs below the USB device, so the bus is several
// levels up.
constexpr char StickDisk[] =
    "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
constexpr char StickPartition[] = "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/"
                                  "target6:0:0/6:0:0:0/block/sdb/sdb1";
constexpr char StickDevice[] = "/devices/pci0000:00/0000:00:14.0/usb2/2-1";
constexpr char BoardPort[] = "/devices/pnp0/00:04/tty/ttyS0";
constexpr char VirtualTerminal[] = "/devices/virtual/tty/tty3";
// Ends in block/sd and a letter just like the stick's disk; only the missing USB bus folder tells
// the two apart.
constexpr char SataDisk[] =
    "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
// A folder merely named like a bus is not a USB bus.
constexpr char LookAlike[] = "/devices/platform/usbfoo/tty/ttyX0";

// An Expected of 0 means that the event is not passed on as a device change.
struct TCodeCase {
    TUdevEvent Event;
    WPARAM Expected;
};

// Keeps the test names short: the action, subsystem and device name.
void PrintTo(const TCodeCase& c, std::ostream* os) {
    *os << c.Event.Action.constData() << ' ' << c.Event.Subsystem.constData() << ' '
        << c.Event.DevType.constData() << ' ' << c.Event.DevPath.split('/').last().constData();
}

class DeviceChangeCodeTest : public testing::TestWithParam<TCodeCase> {};

TEST_P(DeviceChangeCodeTest, MapsTheUdevEventToTheDeviceChangeCode) {
    const TUdevEvent& event = GetParam().Event;
    EXPECT_EQ(DeviceChangeCode(event), GetParam().Expected)
        << event.Action.constData() << " " << event.Subsystem.constData() << " "
        << event.DevType.constData() << " " << event.DevPath.constData();
}

// Plugging in one stick raises events for the USB device, the disk and its partition, and only the
// disk's may give a code. The action must match exactly: "add" gives an arrival, while "ADD" and
// an empty action give 0.
INSTANTIATE_TEST_SUITE_P(
    Events, DeviceChangeCodeTest,
    testing::Values(TCodeCase{{"add", "tty", "", BridgePort}, DBT_DEVICEARRIVAL},
                    TCodeCase{{"remove", "tty", "", BridgePort}, DBT_DEVICEREMOVECOMPLETE},
                    TCodeCase{{"add", "tty", "", AcmPort}, DBT_DEVICEARRIVAL},
                    TCodeCase{{"add", "block", "disk", StickDisk}, DBT_DEVICEARRIVAL},
                    TCodeCase{{"remove", "block", "disk", StickDisk}, DBT_DEVICEREMOVECOMPLETE},
                    // Neither announced nor a second signal for one stick.
                    TCodeCase{{"add", "block", "partition", StickPartition}, 0},
                    TCodeCase{{"add", "usb", "usb_device", StickDevice}, 0},
                    // Other actions on a USB port.
                    TCodeCase{{"change", "tty", "", BridgePort}, 0},
                    TCodeCase{{"bind", "tty", "", BridgePort}, 0},
                    TCodeCase{{"unbind", "tty", "", BridgePort}, 0},
                    TCodeCase{{"move", "tty", "", BridgePort}, 0},
                    TCodeCase{{"", "tty", "", BridgePort}, 0},
                    TCodeCase{{"ADD", "tty", "", BridgePort}, 0},
                    // Not on USB.
                    TCodeCase{{"add", "tty", "", BoardPort}, 0},
                    TCodeCase{{"add", "tty", "", VirtualTerminal}, 0},
                    TCodeCase{{"add", "block", "disk", SataDisk}, 0},
                    TCodeCase{{"add", "tty", "", LookAlike}, 0},
                    TCodeCase{{"add", "tty", "", ""}, 0}));

// Collects whatever the code under test logs through Qt.
class TLogCapture {
public:
    TLogCapture() {
        // The list is shared by all captures, so lines left by an earlier test have to go before
        // the handler is installed.
        Lines().clear();
        Previous = qInstallMessageHandler(&Record);
    }
    // Puts the former handler back, or later tests would go on logging into this list.
    ~TLogCapture() { qInstallMessageHandler(Previous); }
    // Static because Qt takes a plain function as its handler, and Record therefore has no object
    // to store the text in.
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }

private:
    // Keeps messages of every level and passes none on, so nothing reaches the console during a
    // capture.
    static void Record(QtMsgType, const QMessageLogContext&, const QString& text) {
        Lines() << text;
    }
    QtMessageHandler Previous;
};

TEST(DeviceMonitorTest, WithoutUdevItStaysInactiveAndSilent) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Made before the inner block and read after it, so that messages from the monitor's
    // destructor are caught too.
    TLogCapture log;
    {
        // The temporary folder is new and empty, so run/udev does not exist in it.
        TDeviceMonitor monitor(nullptr, root.filePath(QStringLiteral("run/udev")));
        int changes = 0;
        QObject::connect(&monitor, &TDeviceMonitor::DeviceChange, [&changes] { ++changes; });
        EXPECT_FALSE(monitor.IsActive());
        // Delivers queued events, so that a signal waiting in the queue would be counted as well.
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, 0);
    }
    EXPECT_TRUE(TLogCapture::Lines().isEmpty()) << TLogCapture::Lines().join(u'\n').toStdString();
}

// Whether the machine lets a monitor be made or not, the program starts and
// ends quietly with it.
TEST(DeviceMonitorTest, WithAUdevRunFolderItStartsAndEndsQuietly) {
    QTemporaryDir runFolder;
    ASSERT_TRUE(runFolder.isValid());
    TLogCapture log;
    {
        // Here the folder exists but is empty. IsActive is not checked, since the result may
        // differ from machine to machine.
        TDeviceMonitor monitor(nullptr, runFolder.path());
        int changes = 0;
        QObject::connect(&monitor, &TDeviceMonitor::DeviceChange, [&changes] { ++changes; });
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, 0);
    }
    EXPECT_TRUE(TLogCapture::Lines().isEmpty()) << TLogCapture::Lines().join(u'\n').toStdString();
}

} // namespace
