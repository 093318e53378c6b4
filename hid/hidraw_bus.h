#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace corvane {

class HidBus;

// The host's real HID interfaces: hidapi on hidraw for enumeration and
// transfers, a libudev monitor on the hidraw subsystem for arrival and removal:
// udevd's events, or the kernel's own where udevd is not running (nothing
// listens on its control socket `udevControl`). Device paths are the hidraw nodes (/dev/hidrawN);
// whether a node's reports carry ids is read from its report descriptor under
// `sysfsRoot`.
std::unique_ptr<HidBus> MakeHidrawBus(std::string sysfsRoot = "/sys", std::string udevControl = "/run/udev/control");

// Whether a HID report descriptor declares report ids. hidraw passes the id
// as the first byte only for such devices; for the others the bus puts the 0
// in front of each input report itself.
bool ReportDescriptorUsesIds(std::span<const std::uint8_t> descriptor);

}  // namespace corvane
