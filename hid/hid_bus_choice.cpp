/*
 * Reads the environment once and returns a maker that builds a bus of the chosen kind on each
 * call.
 */
#include "hid/hid_bus_choice.h"

#include <cstdlib>
#include <string>

#include "hid/hid_bus.h"
#include "hid/hidraw_bus.h"
#include "hid/virtual_hid_bus.h"

namespace corvane {

HidBusMaker ChooseHidBus() {
  const char* folder = std::getenv(kHidBusEnvironmentVariable);
  // The closure keeps its own copy, as getenv's pointer may not survive a later change to the
  // environment.
  if (folder && *folder) return [folder = std::string(folder)] { return MakeVirtualHidBus(folder); };
  return [] { return MakeHidrawBus(); };
}

}  // namespace corvane
