#pragma once

#include <functional>
#include <memory>

namespace corvane {

class HidBus;

// Names the folder of the virtual HID bus; unset or empty: the hidraw bus.
inline constexpr char kHidBusEnvironmentVariable[] = "CORVANE_HID_BUS";

// Makes a bus of the program's kind. Each bus follows arrivals and removals
// of its own (TakeChanges hands each change out once), so every session gets
// a bus of its own.
using HidBusMaker = std::function<std::shared_ptr<HidBus>()>;

// The program's kind of bus, chosen once, by the programs' mains: the virtual
// bus in the folder CORVANE_HID_BUS names, else the host's hidraw devices.
HidBusMaker ChooseHidBus();

}  // namespace corvane
