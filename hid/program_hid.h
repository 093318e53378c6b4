#pragma once

#include <memory>

namespace corvane {

class HidBus;
struct HidLink;

// Names the folder of the virtual HID bus; unset or empty: the hidraw bus.
inline constexpr char kHidBusEnvironmentVariable[] = "CORVANE_HID_BUS";

// The program's one USB link. Until a bus is chosen it uses the hidraw bus.
HidLink& ProgramHidLink();

// Chooses the program's bus at start-up, on the UI thread, before the link is
// used: the virtual bus in the folder CORVANE_HID_BUS names, else hidraw.
void SelectHidBusFromEnvironment();

// Puts the program's link on `bus`, as at program start: not connected, no
// device path, report buffers zero (a test's fake bus, for instance). Not
// while a listener or a job uses the link.
void UseProgramHidBus(std::shared_ptr<HidBus> bus);

}  // namespace corvane
