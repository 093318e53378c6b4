#include "cli/device_list.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "jobs/usb_protocol.h"
#include "tools/devsim/usb_fake_bus.h"

namespace corvane::cli {
namespace {

using devsim::FakeHidBus;

TEST(DeviceList, ShowsPortsAndMatchingUsbDevicesWithWhatStopsTheirUse) {
  FakeHidBus bus;
  bus.AddInterface({"/dev/hidraw0", HidAttributes{0x046D, 0xC52B, 0x1201}, {}});  // another device
  bus.AddInterface({"/dev/hidraw1", HidAttributes{kTargetVendorId, kTargetProductId, 0x0201}, {}});
  bus.AddInterface({"/dev/hidraw2", HidAttributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber}, {}});
  bus.AddInterface({"/dev/hidraw3", HidAttributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber}, {}});
  const std::vector<SerialPortEntry> ports = {{"COM1", "/dev/pts/7", "port map"},
                                              {"/dev/ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART"}};
  const auto access = [](const std::string& path) {
    if (path == "/dev/ttyUSB0" || path == "/dev/hidraw2") return EACCES;
    return 0;
  };

  EXPECT_EQ(DescribeDevices(ports, bus, access),
            "Serial ports:\n"
            "  COM1 -> /dev/pts/7 (port map): usable\n"
            "  /dev/ttyUSB0 (FT232R USB UART): not usable: Permission denied (add yourself to the "
            "dialout group: sudo usermod -aG dialout $USER, then log in again)\n"
            "USB devices (vendor 0x8865, product 0x8856, release 0x0200):\n"
            "  /dev/hidraw1  vendor 0x8865 product 0x8856 release 0x0201: another release, not used\n"
            "  /dev/hidraw2  vendor 0x8865 product 0x8856 release 0x0200: not usable: Permission denied "
            "(install the udev rule 70-corvane.rules and plug the device in again; see the README) "
            "(the one --usb takes)\n"
            "  /dev/hidraw3  vendor 0x8865 product 0x8856 release 0x0200: usable\n");
}

TEST(DeviceList, SaysWhenNothingIsThere) {
  FakeHidBus bus;
  EXPECT_EQ(DescribeDevices({}, bus, [](const std::string&) { return 0; }),
            "Serial ports:\n  none found\n"
            "USB devices (vendor 0x8865, product 0x8856, release 0x0200):\n  none found\n");
}

}  // namespace
}  // namespace corvane::cli
