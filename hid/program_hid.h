#pragma once

#include <memory>

namespace corvane {

class HidBus;
struct HidLink;

// The program's one USB link. Until a bus is chosen it uses the hidraw bus.
HidLink& ProgramHidLink();

// Puts the program's link on `bus`, not connected and with no device path (a
// test's fake bus, for instance). Not while a listener or a job uses the link.
void UseProgramHidBus(std::shared_ptr<HidBus> bus);

}  // namespace corvane
