#include "cli/flash_targets.h"

#include <map>

#include "hid/hid_bus.h"
#include "jobs/usb_protocol.h"
#include "platform/device_identity.h"
#include "serial/port_names.h"

namespace corvane::cli {

Result<std::vector<FlashTarget>> ListTargets(const FlashOptions& options, HidBus& bus) {
  std::vector<FlashTarget> targets;
  std::map<std::string, std::string> seen;  // device -> the name that took it
  std::string error;
  const auto add = [&](FlashTarget target, const std::string& device) {
    const auto [it, fresh] = seen.emplace(DeviceIdentityOf(device), target.name);
    if (!fresh) {
      error = target.name + " and " + it->second + " are the same device";
      return false;
    }
    targets.push_back(std::move(target));
    return true;
  };
  for (const std::string& port : options.ports) {
    const std::string device = ResolvePortName(port);
    if (!add({port, LinkKind::Serial, {}, device}, device)) return Failed{error};
  }
  if (options.usb) targets.push_back({"usb", LinkKind::Usb, {}, {}});
  for (const std::string& path : options.usbDevices)
    if (!add({path, LinkKind::Usb, path, {}}, path)) return Failed{error};
  if (options.usbAll) {
    for (const std::string& path : bus.Enumerate()) {
      const auto attributes = bus.ReadAttributes(path);
      if (attributes && *attributes == kTargetDevice && !add({path, LinkKind::Usb, path, {}}, path))
        return Failed{error};
    }
  }
  return targets;
}

JobRequest RequestFor(const FlashTarget& target, const FlashOptions& options) {
  JobRequest request;
  request.kind = options.bootLoader ? JobKind::BootLoader : JobKind::Application;
  request.link = target.link;
  request.imagePath = options.imagePath;
  if (target.link == LinkKind::Serial) {
    request.portName = target.name;
    request.portDevice = target.portDevice;
    request.baudRate = options.baudRate;
  }
  request.usbDevicePath = target.usbPath;
  return request;
}

}  // namespace corvane::cli
