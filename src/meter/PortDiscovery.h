#pragma once

#include "Settings.h"

#include <QString>
#include <QStringList>
#include <functional>

class CHBMeter;
class IRegistryReader;

// Where the serial port list comes from on Windows: the device interfaces of
// the COM port class, each leading to its device's friendly name.
inline const QString ComPortInterfaceClassKey = QStringLiteral(
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{86e0d1e0-8089-11d0-9ce4-08003e301f73}");
inline const QString DeviceEnumKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\");
// The device name of the meter's USB-to-serial bridge.
inline const QString MeterBridgeName = QStringLiteral("USB to UART Bridge");

// The friendly names of the present serial-port devices, from a registry,
// in the order of the interface subkeys. A "ReferenceCount" that cannot be
// read raises an Exception.
void EnumComPorts(QStringList& list, const IRegistryReader& registry);
// The same from this machine: its USB serial devices as sysfs lists them,
// with COM<n> links made in the ports folder for the ones that have none.
void EnumComPorts(QStringList& list);

using TComPortEnumerator = std::function<void(QStringList&)>;
using TSettingsWriter = std::function<void()>;

// Finds the meter's bridge among the present serial ports; for each one
// found (the last wins) points the meter at its port, stores the port in the
// options and writes the settings. Nothing changes when there is none.
void QueryUSBComm(CHBMeter& meter, const TComPortEnumerator& enumComPorts = nullptr,
                  TGlobalOption& options = GlobalOption,
                  const TSettingsWriter& saveSettings = SaveSettings);
