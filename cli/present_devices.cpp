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
    ResolvedPort port = ResolvePort(name);
    const bool mapEntry =
        port.source == ResolvedPort::Source::PortMapLink || port.source == ResolvedPort::Source::DanglingLink;
    // Only COMn entries, each under the name that finds it.
    if (!mapEntry || std::filesystem::path(port.link).filename() != name) continue;
    ports.push_back({std::move(port), ""});
  }
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    const std::string device = info.systemLocation().toStdString();
    if (!named.insert(device).second) continue;
    ports.push_back({ResolvedPort{device, device, ResolvedPort::Source::Path, {}, {}}, info.description().toStdString()});
  }
  return ports;
}

}  // namespace corvane::cli
