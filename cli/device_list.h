#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/present_devices.h"
#include "serial/port_lock.h"

namespace corvane {
class HidBus;
}

namespace corvane::cli {

// 0 when the current user may read and write the path, else the errno that
// says why not (CheckReadWriteAccess).
using AccessCheck = std::function<int(const std::string& path)>;

// What keeps a device from this program, by the same test its open's failure
// reports: for a serial port its claim's holder or its lock file
// (SerialPortHolder), for a USB device its claim's holder
// (DeviceClaimHolder); nullopt when nothing does.
using HolderCheck = std::function<std::optional<LockOwner>(const std::string& path)>;

// The text of `corvane-flash --list`: the serial ports, and every HID
// interface that carries the device's vendor and product ids, each with
// whether this user can open it and, when not, why and what to do, and which
// process holds it when one does. An interface whose identity cannot be read
// because the user may not open it is listed too, and a bus that offers
// nothing says why.
std::string DescribeDevices(const std::vector<SerialPortEntry>& serialPorts, HidBus& bus,
                            const AccessCheck& canAccess = CheckReadWriteAccess,
                            const HolderCheck& serialHolder = CurrentSerialPortHolder,
                            const HolderCheck& usbHolder = CurrentUsbDeviceHolder);

}  // namespace corvane::cli
