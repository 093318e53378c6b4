// corvane-usb-soak: the long soak of the USB jobs against the simulated device
// on the virtual HID bus, for scripts/soak.sh.
#include "tests/reliability/soak_program.h"
#include "tests/reliability/usb_soak.h"

int main(int argc, char** argv) {
  using namespace corvane::testing;
  return RunSoakProgram(argc, argv, "corvane-usb-soak", [](int flashes, std::uint32_t seed) {
    UsbSoakConfig config;
    config.flashes = flashes;
    config.seed = seed;
    config.largeImages = true;
    return RunUsbSoak(config);
  });
}
