/*
 * Turns the parsed options into the run's targets, and each target into a job request. ListTargets
 * gathers ports, the --usb entry, named USB devices and enumerated ones in that order, and fails
 * as a whole on the first device met twice. RequestFor then joins one target with the shared
 * options.
 */
#include "cli/flash_targets.h"

#include <map>

#include "hid/hid_bus.h"
#include "jobs/usb_protocol.h"
#include "platform/device_identity.h"
#include "serial/port_names.h"

namespace corvane::cli {

Result<std::vector<FlashTarget>> ListTargets(const FlashOptions& options, HidBus& bus) {
  std::vector<FlashTarget> targets;
  std::map<std::string, std::string> seen;  // device -> how the name that took it is said
  std::string error;
  const auto add = [&](FlashTarget target, const std::string& device, const std::string& said) {
    // Keyed by identity, not by name, so two names for one device collide; emplace keeps the first
    // entry, whose text completes the error.
    const auto [it, fresh] = seen.emplace(DeviceIdentityOf(device), said);
    if (!fresh) {
      error = said + " and " + it->second + " are the same device";
      return false;
    }
    targets.push_back(std::move(target));
    return true;
  };
  for (const std::string& port : options.ports) {
    const ResolvedPort resolved = ResolvePort(port);
    const std::string description = DescribePort(resolved);
    if (!add({port, LinkKind::Serial, {}, resolved.device, description}, resolved.device, description))
      return Failed{error};
  }
  // Skips the duplicate check: no device is known yet to compare.
  if (options.usb) targets.push_back({"usb", LinkKind::Usb, {}, {}});
  for (const std::string& path : options.usbDevices)
    if (!add({path, LinkKind::Usb, path, {}}, path, path)) return Failed{error};
  if (options.usbAll) {
    for (const std::string& path : bus.Enumerate()) {
      const auto attributes = bus.ReadAttributes(path);
      // Devices that are unreadable or don't match never reach add; one already named by
      // --usb-device fails the list.
      if (attributes && *attributes == kTargetDevice && !add({path, LinkKind::Usb, path, {}}, path, path))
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
    request.portDescription = target.portDescription;
    request.baudRate = options.baudRate;
  }
  // Empty for serial targets and for --usb.
  request.usbDevicePath = target.usbPath;
  return request;
}

}  // namespace corvane::cli
