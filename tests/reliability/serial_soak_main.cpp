// corvane-serial-soak: the long soak of the serial jobs against the simulated
// device, for scripts/soak.sh.
#include "tests/reliability/serial_soak.h"
#include "tests/reliability/soak_program.h"

int main(int argc, char** argv) {
  using namespace corvane::testing;
  return RunSoakProgram(argc, argv, "corvane-serial-soak", [](int flashes, std::uint32_t seed) {
    SerialSoakConfig config;
    config.flashes = flashes;
    config.seed = seed;
    config.largeImages = true;
    return RunSerialSoak(config);
  });
}
