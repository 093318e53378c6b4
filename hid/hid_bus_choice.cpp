#include "hid/hid_bus_choice.h"

#include <cstdlib>

#include "hid/hid_bus.h"
#include "hid/hidraw_bus.h"
#include "hid/virtual_hid_bus.h"

namespace corvane {

std::shared_ptr<HidBus> HidBusFromEnvironment() {
  const char* folder = std::getenv(kHidBusEnvironmentVariable);
  if (folder && *folder) return MakeVirtualHidBus(folder);
  return MakeHidrawBus();
}

}  // namespace corvane
