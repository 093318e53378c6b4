#include "cli/flash_targets.h"

#include <filesystem>
#include <map>

#include "hid/hid_bus.h"
#include "jobs/usb_protocol.h"
#include "serial/port_names.h"

namespace corvane::cli {

namespace {

// The file a name ends at, so two spellings of one device compare equal; a
// path that does not exist is compared as it is spelt.
std::string DeviceIdentity(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace

bool ListTargets(const FlashOptions& options, HidBus& bus, std::vector<FlashTarget>& targets, std::string& error) {
  targets.clear();
  std::map<std::string, std::string> seen;  // device -> the name that took it
  const auto add = [&](FlashTarget target, const std::string& device) {
    const auto [it, fresh] = seen.emplace(DeviceIdentity(device), target.name);
    if (!fresh) {
      error = target.name + " and " + it->second + " are the same device";
      return false;
    }
    targets.push_back(std::move(target));
    return true;
  };
  for (const std::string& port : options.ports)
    if (!add({port, LinkKind::Serial, {}}, ResolvePortName(port))) return false;
  if (options.usb) targets.push_back({"usb", LinkKind::Usb, {}});
  for (const std::string& path : options.usbDevices)
    if (!add({path, LinkKind::Usb, path}, path)) return false;
  if (options.usbAll) {
    for (const std::string& path : bus.Enumerate()) {
      const auto attributes = bus.ReadAttributes(path);
      if (attributes && *attributes == kTargetDevice && !add({path, LinkKind::Usb, path}, path)) return false;
    }
  }
  return true;
}

}  // namespace corvane::cli
