#include "cli/flash_targets.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <map>

#include "hid/hid_bus.h"
#include "jobs/usb_protocol.h"
#include "serial/port_names.h"

namespace corvane::cli {

namespace {

// What tells two device names apart: for a device node its device number,
// for another file its file system and inode (so /dev/pts/16, pts/16 and a
// link to either are one device); a path that names nothing is compared as
// it is spelt. On Windows: its canonical spelling.
std::string DeviceIdentity(const std::string& path) {
#ifdef _WIN32
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical.string();
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "name " + path;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return (S_ISCHR(info.st_mode) ? "char " : "block ") + std::to_string(info.st_rdev);
  return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
#endif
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
