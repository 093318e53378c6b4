#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/port_lock.h"
#include "serial/port_names.h"

namespace corvane::cli {

// What this system has and allows, for `corvane-flash --list`.

// A serial port as the system or the per-user port map names it.
struct SerialPortEntry {
  ResolvedPort port;        // its name (what --port takes: COMn or a device path) and what it opens
  std::string description;  // the system's words for it; "" for the port map's names
};

// The system's serial ports and the entries of the per-user port map.
std::vector<SerialPortEntry> PresentSerialPorts();

// 0 when the current user may read and write the path, else the errno that
// says why not.
int CheckReadWriteAccess(const std::string& path);

// The process that holds the serial port (its claim or its lock file), or
// the USB device (its claim); nullopt when none does.
std::optional<LockOwner> CurrentSerialPortHolder(const std::string& device);
std::optional<LockOwner> CurrentUsbDeviceHolder(const std::string& path);

}  // namespace corvane::cli
