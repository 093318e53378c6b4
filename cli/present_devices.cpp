// The Linux half of `corvane-flash --list`: the system's serial ports and the
// per-user port map, and whether a port or an interface opens now.
#include "cli/present_devices.h"

#include <unistd.h>

#include <QSerialPortInfo>
#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/config_paths.h"
#include "serial/device_claim.h"
#include "serial/port_holder.h"
#include "serial/port_names.h"

namespace corvane::cli {

std::optional<LockOwner> CurrentSerialPortHolder(const std::string& device) { return SerialPortHolder(device); }

std::optional<LockOwner> CurrentUsbDeviceHolder(const std::string& path) { return DeviceClaimHolder(path); }

int CheckReadWriteAccess(const std::string& path) {
  return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

std::vector<SerialPortEntry> PresentSerialPorts() {
  std::vector<SerialPortEntry> ports;
  std::set<std::string> named;
  // The per-user port map first: these are the COMn names the windows offer.
  std::error_code error;
  std::set<std::string> mapNames;
  for (const auto& entry : std::filesystem::directory_iterator(PortMapFolder(), error))
    mapNames.insert(entry.path().filename().string());
  for (const std::string& name : mapNames) {
    const std::string device = ResolvePortName(name);
    if (device.empty() || device == name) continue;  // not a COMn entry
    ports.push_back({name, device, "port map"});
  }
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    const std::string device = info.systemLocation().toStdString();
    if (!named.insert(device).second) continue;
    ports.push_back({device, device, info.description().toStdString()});
  }
  return ports;
}

}  // namespace corvane::cli
