// On Windows the program's bus is always the host's HID interfaces: the
// virtual bus is made of Unix sockets, which this system does not have.
#include "hid/hid_bus.h"
#include "hid/hid_bus_choice.h"
#include "hid/windows_hid_bus.h"

namespace corvane {

HidBusMaker ChooseHidBus() {
  return [] { return MakeWindowsHidBus(); };
}

}  // namespace corvane
