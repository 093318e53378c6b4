/*
 * Pins the full text of the device listing, built from made-up ports and a fake bus, so no real
 * hardware or lock file is needed. DescribeDevices gets the serial ports as data, the USB
 * interfaces from the bus, and three callbacks that say whether a path can be opened and who holds
 * it. Each made-up path triggers one wording, and the paths are what tie a port or interface to
 * the callbacks' answers. Changing a path in one place therefore means changing it in the
 * callbacks and the expected text too.
 */
#include "cli/device_list.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "jobs/usb_protocol.h"
#include "tests/support/usb_fake_bus.h"

namespace corvane::cli {
namespace {

using testing::FakeHidBus;

// The whole text is compared at once, so order, spacing and line ends count. The expected text
// spells the vendor, product and release out as numbers, which means a change to the kTarget
// constants shows up here as well.
TEST(DeviceList, ShowsPortsAndMatchingUsbDevicesWithWhatStopsTheirUse) {
  FakeHidBus bus;
  // Its vendor and product differ from the target's, so the expected text has no row for it at
  // all; the next one differs in release only and is listed as not used.
  bus.AddInterface({"/dev/hidraw0", HidAttributes{0x046D, 0xC52B, 0x1201}, {}});  // another device
  bus.AddInterface({"/dev/hidraw1", HidAttributes{kTargetVendorId, kTargetProductId, 0x0201}, {}});
  // This is the first full match and so carries the mark for --usb, even though `access` refuses
  // it and the later hidraw3 is usable: being openable does not move the mark.
  bus.AddInterface({"/dev/hidraw2", HidAttributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber}, {}});
  // What the system knows of where each is plugged, for mapping a fixture's sockets: all, or part.
  bus.AddInterface({"/dev/hidraw3", HidAttributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber}, {},
                    {"VX-00417", "1", "1.4"}});
  // An empty serial number drops the serial part from the row, while the bus and port are still
  // shown.
  bus.AddInterface({"/dev/hidraw4", HidAttributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber}, {},
                    {"", "3", "2"}});
  bus.AddInterface({"/dev/hidraw5", HidAttributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber}, {}});
  // Its identity needs an open that the user may not make: it may be the device.
  bus.AddInterface({"/tmp/bus/unknown", std::nullopt, {}});
  // The refusal is stored in the bus here, since `access` answers 0 for this path. The advice is a
  // chmod rather than the udev rule given for /dev/hidraw2.
  bus.SetAccessError("/tmp/bus/unknown", EACCES);
  using Source = ResolvedPort::Source;
  const std::string map = "/home/u/.config/corvane/ports/";
  // Each port holds its name, the path to open, where that came from, the link used and the target
  // of a dangling link, followed by the adapter's description. For COM4 the path is the link
  // itself, as its target does not exist.
  const std::vector<SerialPortEntry> ports = {
      {{"COM1", "/dev/pts/7", Source::PortMapLink, map + "COM1", {}}, ""},
      {{"COM2", "/dev/pts/8", Source::PortMapLink, map + "COM2", {}}, ""},
      {{"COM3", "/dev/pts/9", Source::PortMapLink, map + "COM3", {}}, ""},
      {{"COM4", map + "COM4", Source::DanglingLink, map + "COM4", "/dev/ttyUSB9"}, ""},
      {{"/dev/ttyUSB0", "/dev/ttyUSB0", Source::Path, {}, {}}, "FT232R USB UART"}};
  // Answers with an errno value, 0 meaning no obstacle. EACCES brings advice on groups into the
  // row, while ENOENT gives the system's words alone.
  const auto access = [map](const std::string& path) {
    if (path == "/dev/ttyUSB0" || path == "/dev/hidraw2") return EACCES;
    if (path == map + "COM4") return ENOENT;
    return 0;
  };
  // A serial port's holder and a USB device's are asked for apart: only a
  // serial port has a lock file that can stand in its way.
  const auto serialHolder = [](const std::string& path) -> std::optional<LockOwner> {
    if (path == "/dev/pts/8") return LockOwner{4242, "corvane-flash"};
    // Process number 0 stands for no living holder; the lock file's path and its owner's name then
    // make the row say blocked instead of in use.
    if (path == "/dev/pts/9") return LockOwner{0, "", "/var/lock/LCK..pts_9", "mallory"};
    return std::nullopt;
  };
  const auto usbHolder = [](const std::string& path) -> std::optional<LockOwner> {
    // With an empty program name the row ends after the number, without empty brackets.
    if (path == "/dev/hidraw4") return LockOwner{77, ""};
    if (path == "/dev/hidraw5") return LockOwner{};  // a process this one cannot see
    return std::nullopt;
  };

  EXPECT_EQ(DescribeDevices(ports, bus, access, serialHolder, usbHolder),
            "Serial ports:\n"
            "  COM1 (/dev/pts/7): usable\n"
            "  COM2 (/dev/pts/8): in use by process 4242 (corvane-flash)\n"
            "  COM3 (/dev/pts/9): blocked by the lock file /var/lock/LCK..pts_9, which user mallory made "
            "and no running program of the device's owner or root holds (have it removed: sudo rm "
            "/var/lock/LCK..pts_9)\n"
            "  COM4 (/home/u/.config/corvane/ports/COM4 -> /dev/ttyUSB9: points nowhere): not usable: No such file "
            "or directory\n"
            "  /dev/ttyUSB0 (FT232R USB UART): not usable: Permission denied (add yourself to the "
            "dialout group: sudo usermod -aG dialout $USER, then log in again)\n"
            "USB devices (vendor 0x8865, product 0x8856, release 0x0200):\n"
            "  /dev/hidraw1  vendor 0x8865 product 0x8856 release 0x0201: another release, not used\n"
            "  /dev/hidraw2  vendor 0x8865 product 0x8856 release 0x0200: not usable: Permission denied "
            "(install the udev rule 70-corvane.rules and plug the device in again; an account without a local "
            "seat also needs the plugdev group: sudo usermod -aG plugdev $USER, then log in again; see the README) "
            "(the one --usb takes)\n"
            "  /dev/hidraw3  serial VX-00417  at USB bus 1 port 1.4  vendor 0x8865 product 0x8856 release 0x0200: "
            "usable\n"
            "  /dev/hidraw4  at USB bus 3 port 2  vendor 0x8865 product 0x8856 release 0x0200: in use by process 77\n"
            "  /dev/hidraw5  vendor 0x8865 product 0x8856 release 0x0200: in use by another process\n"
            "  /tmp/bus/unknown  identity unknown: not usable: Permission denied (give yourself read and write "
            "access to it: chmod u+rw /tmp/bus/unknown)\n");
}

// An empty bus and a bus with a problem must read differently: the first says none found, the
// second puts the problem's text after none. The serial section stays the same in both.
TEST(DeviceList, SaysWhenNothingIsThereAndWhyABusOffersNothing) {
  const auto noAccessProblem = [](const std::string&) { return 0; };
  const auto noHolder = [](const std::string&) { return std::optional<LockOwner>(); };
  FakeHidBus bus;
  EXPECT_EQ(DescribeDevices({}, bus, noAccessProblem, noHolder, noHolder),
            "Serial ports:\n  none found\n"
            "USB devices (vendor 0x8865, product 0x8856, release 0x0200):\n  none found\n");
  bus.SetProblem("CORVANE_HID_BUS names /tmp/none, which does not exist");
  EXPECT_EQ(DescribeDevices({}, bus, noAccessProblem, noHolder, noHolder),
            "Serial ports:\n  none found\n"
            "USB devices (vendor 0x8865, product 0x8856, release 0x0200):\n"
            "  none: CORVANE_HID_BUS names /tmp/none, which does not exist\n");
}

}  // namespace
}  // namespace corvane::cli
