#pragma once

#include <memory>

namespace corvane {

class HidBus;

// The host's real HID interfaces on Windows: hidapi's Windows backend for
// enumeration and transfers. Device paths are the interfaces' own
// (\\?\hid#vid_8865&pid_8856#...). Arrivals and removals do not come through
// the bus: the window system sends them to HidDeviceNotifier's window.
std::unique_ptr<HidBus> MakeWindowsHidBus();

}  // namespace corvane
