#include "hid/program_hid.h"

#include "hid/hid_link.h"
#include "hid/hidraw_bus.h"

namespace corvane {

HidLink& ProgramHidLink() {
  static HidLink link(MakeHidrawBus());
  return link;
}

void UseProgramHidBus(std::shared_ptr<HidBus> bus) {
  HidLink& link = ProgramHidLink();
  CloseHidLink(link);
  link.devicePath.clear();
  link.bus = std::move(bus);
}

}  // namespace corvane
