// corvane-serial-soak: the long soak of the serial jobs against the simulated
// device, for scripts/soak.sh.
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/reliability/serial_soak.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  corvane::testing::SerialSoakConfig config;
  config.largeImages = true;
  char* end = nullptr;
  if (argc > 1) config.flashes = static_cast<int>(std::strtol(argv[1], &end, 10));
  if (argc > 1 && (*end || config.flashes <= 0)) {
    std::cerr << "usage: corvane-serial-soak [COUNT [SEED]]\n";
    return 2;
  }
  if (argc > 2) config.seed = static_cast<std::uint32_t>(std::strtoul(argv[2], &end, 10));
  if (argc > 2 && *end) {
    std::cerr << "usage: corvane-serial-soak [COUNT [SEED]]\n";
    return 2;
  }
  std::cout << "serial soak: " << config.flashes << " flashes, seed " << config.seed << std::endl;
  const auto figures = corvane::testing::RunSerialSoak(config);
  std::cout << corvane::testing::FormatFigures(figures);
  return figures.violations.empty() ? 0 : 1;
}
