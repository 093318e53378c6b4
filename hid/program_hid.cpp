/*
 * Keeps the program's one link in a function-local static and swaps the bus inside it, so
 * references already handed out stay valid.
 */
#include "hid/program_hid.h"

#include <cstdlib>

#include "hid/hid_link.h"
#include "hid/hidraw_bus.h"
#include "hid/virtual_hid_bus.h"

namespace corvane {

HidLink& ProgramHidLink() {
  static HidLink link(MakeHidrawBus());
  return link;
}

void SelectHidBusFromEnvironment() {
  const char* folder = std::getenv(kHidBusEnvironmentVariable);
  if (folder && *folder) UseProgramHidBus(MakeVirtualHidBus(folder));
}

void UseProgramHidBus(std::shared_ptr<HidBus> bus) {
  HidLink& link = ProgramHidLink();
  // Comes first, while the link still holds the bus it was opened on.
  CloseHidLink(link);
  link.devicePath.clear();
  link.outputReport.fill(0);
  link.inputReport.fill(0);
  link.bus = std::move(bus);
}

}  // namespace corvane
