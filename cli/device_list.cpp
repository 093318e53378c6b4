/*
 * Builds the device listing as one string, the serial ports first and then the HID paths the bus
 * enumerates. Whether a path may be used and who holds it comes from the check functions passed
 * in; permission is asked first, and the holder only once permission is there. A HID path is
 * tested for a readable identity, then vendor and product, then release, before it gets its access
 * line. Two flags run across that loop: one for having listed something, one for the first match.
 */
#include "cli/device_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hid/hid_bus.h"
#include "jobs/usb_protocol.h"

namespace corvane::cli {

namespace {

std::string Hex16(unsigned value) {
  char text[8];
  // The prefix, four digits and the closing NUL take 7 of the 8 bytes; the mask rules out a fifth
  // digit, so 0x12345 gives "0x2345".
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

std::string HolderNote(const std::string& path, const HolderCheck& holder) {
  const std::optional<LockOwner> owner = holder(path);
  if (!owner) return "usable";
  if (!owner->lockFile.empty())
    return DescribeLockOwner(*owner) + " (have it removed: sudo rm " + owner->lockFile + ")";
  return DescribeLockOwner(*owner);
}

std::string SerialAccessLine(const std::string& device, const AccessCheck& canAccess, const HolderCheck& holder) {
  const int error = canAccess(device);
  if (error == 0) return HolderNote(device, holder);
  std::string line = std::string("not usable: ") + std::strerror(error);
  // Only a refusal of permission earns the group advice; another errno, such as ENOENT, ends at
  // its strerror text.
  if (error == EACCES || error == EPERM)
    line += " (add yourself to the dialout group: sudo usermod -aG dialout $USER, then log in again)";
  return line;
}

std::string HidAccessLine(const std::string& path, const AccessCheck& canAccess, const HolderCheck& holder) {
  const int error = canAccess(path);
  if (error == 0) return HolderNote(path, holder);
  std::string line = std::string("not usable: ") + std::strerror(error);
  // rfind from position 0 matches only at the very start, so /tmp/dev/x gets the chmod advice, not
  // the udev rule.
  if ((error == EACCES || error == EPERM) && path.rfind("/dev/", 0) == 0)
    line += " (install the udev rule 70-corvane.rules and plug the device in again; an account without a local "
            "seat also needs the plugdev group: sudo usermod -aG plugdev $USER, then log in again; see the README)";
  else if (error == EACCES || error == EPERM)
    line += " (give yourself read and write access to it: chmod u+rw " + path + ")";
  return line;
}

// Which unit it is and where it is plugged in, for mapping a fixture's
// sockets to paths; nothing when the system does not say.
std::string PlacementNote(const HidPlacement& placement) {
  std::string note;
  if (!placement.serialNumber.empty()) note += "  serial " + placement.serialNumber;
  if (!placement.usbBus.empty())
    note += "  at USB bus " + placement.usbBus + (placement.portChain.empty() ? "" : " port " + placement.portChain);
  return note;
}

}  // namespace


std::string DescribeDevices(const std::vector<SerialPortEntry>& serialPorts, HidBus& bus,
                            const AccessCheck& canAccess, const HolderCheck& serialHolder,
                            const HolderCheck& usbHolder) {
  std::string text = "Serial ports:\n";
  if (serialPorts.empty()) text += "  none found\n";
  for (const SerialPortEntry& entry : serialPorts) {
    // A port-map name says where its link leads, or that it leads nowhere.
    text += "  " + DescribePort(entry.port);
    if (!entry.description.empty()) text += " (" + entry.description + ")";
    text += ": " + SerialAccessLine(entry.port.device, canAccess, serialHolder) + "\n";
  }

  text += "USB devices (vendor " + Hex16(kTargetVendorId) + ", product " + Hex16(kTargetProductId) +
          ", release " + Hex16(kTargetReleaseNumber) + "):\n";
  bool any = false;
  bool firstMatch = true;
  for (const std::string& path : bus.Enumerate()) {
    const auto attributes = bus.ReadAttributes(path);
    if (!attributes) {
      // Its identity needs an open: one the user may not make could be the device.
      if (const int error = bus.AccessError(path); error == EACCES || error == EPERM) {
        any = true;
        // The lambda hands back the errno just read, so the advice matches the reason the path is
        // listed, and as it is not 0 the holder is not asked.
        text += "  " + path + "  identity unknown: " + HidAccessLine(path, [error](const std::string&) { return error; },
                                                                        usbHolder) + "\n";
      }
      continue;
    }
    if (attributes->vendorId != kTargetVendorId || attributes->productId != kTargetProductId) continue;
    // Set before the release is compared, so a device of another release also keeps "none found"
    // out of the text.
    any = true;
    text += "  " + path + PlacementNote(bus.Placement(path)) + "  vendor " + Hex16(attributes->vendorId) + " product " +
            Hex16(attributes->productId) + " release " + Hex16(attributes->versionNumber) + ": ";
    if (attributes->versionNumber != kTargetReleaseNumber) {
      text += "another release, not used\n";
      continue;
    }
    text += HidAccessLine(path, canAccess, usbHolder);
    // The mark goes by bus order among devices of the right release, even to one that is not
    // usable; another release ahead of it does not use the mark up.
    if (firstMatch) text += " (the one --usb takes)";
    firstMatch = false;
    text += "\n";
  }
  if (!any) {
    const std::string problem = bus.Problem();
    text += problem.empty() ? "  none found\n" : "  none: " + problem + "\n";
  }
  return text;
}

}  // namespace corvane::cli
