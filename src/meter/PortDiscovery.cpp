/*
 * Finds the serial port of the meter's USB bridge and sets the meter and the options to it.
 * QueryUSBComm gets friendly names from the given enumerator, or from sysfs when there is none,
 * and BridgePort picks the port number out of each. The registry overload of EnumComPorts produces
 * the same kind of list by following each interface key to its device key.
 */
#include "PortDiscovery.h"

#include "Registry.h"
#include "SysfsSerialPorts.h"
#include "UnitHBMeter.h"

#include <algorithm>

namespace {

constexpr char Separator = '\\';
constexpr int InterfacePieces = 6;
constexpr int EnumeratorPiece = 3;
constexpr int DeviceIdPiece = 4;
constexpr int InstanceIdPiece = 5;
constexpr int MeterBaudRate = 9600;

const QString PortPrefix = QStringLiteral("COM");

// The port of a bridge's friendly name such as "... USB to UART Bridge
// Controller (COM12)": the bytes after the first "COM" that follows the
// bridge's name, without the name's last byte, read as a decimal number.
bool BridgePort(const QString& name, int& port) {
    // "COM" is searched for only behind the bridge's name, so an earlier one in the text cannot be
    // mistaken for the port.
    const qsizetype bridge = name.indexOf(MeterBridgeName);
    if (bridge < 0)
        return false;
    const QString rest = name.mid(bridge + MeterBridgeName.size());
    const qsizetype com = rest.indexOf(PortPrefix);
    if (com < 0)
        return false;
    const QString tail = rest.mid(com + PortPrefix.size());
    if (tail.isEmpty())
        return false;
    const QString digits = tail.chopped(1);
    // toInt alone would also accept a sign or surrounding blanks. From "12)" the digits are "12",
    // giving 12; ")" leaves none and is refused, and a number too large for int fails through ok.
    const bool decimal =
        !digits.isEmpty() &&
        std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!decimal || !ok)
        return false;
    port = number;
    return true;
}

} // namespace

void EnumComPorts(QStringList& list, const IRegistryReader& registry) {
    list.clear();
    if (!registry.OpenKey(ComPortInterfaceClassKey))
        return;
    const QStringList interfaces = registry.SubKeyNames(ComPortInterfaceClassKey);
    for (const QString& name : interfaces) {
        const QString control =
            ComPortInterfaceClassKey + Separator + name + QStringLiteral("\\Control");
        if (!registry.OpenKey(control))
            continue;
        // A count of zero marks an interface whose device is not present now, though its key
        // remains.
        if (registry.ReadInteger(control, QStringLiteral("ReferenceCount")) == 0)
            continue;
        const QStringList pieces = name.split(u'#');
        if (pieces.size() < InterfacePieces)
            continue;
        // An interface key "##?#USB#DEV#INST#{...}" splits at '#' into two empty pieces, "?",
        // "USB", "DEV", "INST" and the class, so the device key ends in "USB\DEV\INST".
        const QString device = DeviceEnumKey + pieces[EnumeratorPiece] + Separator +
                               pieces[DeviceIdPiece] + Separator + pieces[InstanceIdPiece];
        if (registry.OpenKey(device))
            list.append(registry.ReadString(device, QStringLiteral("FriendlyName")));
    }
}

void EnumComPorts(QStringList& list) {
    list = EnumSysfsComPorts(TSerialDeviceRoots{}, ComPortsFolder());
}

void QueryUSBComm(CHBMeter& meter, const TComPortEnumerator& enumComPorts, TGlobalOption& options,
                  const TSettingsWriter& saveSettings) {
    QStringList names;
    if (enumComPorts)
        enumComPorts(names);
    else
        EnumComPorts(names);
    for (const QString& name : names) {
        int port = 0;
        if (!BridgePort(name, port))
            continue;
        // Set before saveSettings is called, so that a writer reading these options finds the new
        // port.
        options.CommOption.Port = port;
        meter.SetCommParams(port, MeterBaudRate, TParity::None, TByteSize::_8, TStopBits::_1);
        if (saveSettings)
            saveSettings();
    }
}
