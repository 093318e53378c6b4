#pragma once

#include <memory>

namespace corvane {

class HidBus;

// Names the folder of the virtual HID bus; unset or empty: the hidraw bus.
inline constexpr char kHidBusEnvironmentVariable[] = "CORVANE_HID_BUS";

// The program's bus, chosen at start-up: the virtual bus in the folder
// CORVANE_HID_BUS names, else the host's hidraw devices.
std::shared_ptr<HidBus> HidBusFromEnvironment();

}  // namespace corvane
