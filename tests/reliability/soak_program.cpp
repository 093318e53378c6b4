/*
 * Wraps a soak function in a command line: it reads the optional count and seed, runs the soak and
 * prints its figures. The exit status is 0 without violations, 1 with some and 2 for refused
 * arguments.
 */
#include "tests/reliability/soak_program.h"

#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <string>

namespace corvane::testing {

int RunSoakProgram(int argc, char** argv, const char* name,
                   const std::function<SoakFigures(int flashes, std::uint32_t seed)>& soak) {
  QCoreApplication app(argc, argv);
  const auto usage = [name] {
    std::cerr << "usage: " << name << " [COUNT [SEED]]\n";
    return 2;
  };
  int flashes = 200;
  std::uint32_t seed = 1;
  char* end = nullptr;
  if (argc > 3) return usage();
  if (argc > 1) {
    flashes = static_cast<int>(std::strtol(argv[1], &end, 10));
    // strtol stops at the first character it cannot use, so "12x" leaves end at 'x' and is
    // refused.
    if (*end || flashes <= 0) return usage();
  }
  if (argc > 2) {
    seed = static_cast<std::uint32_t>(std::strtoul(argv[2], &end, 10));
    if (*end) return usage();
  }
  // Flushed before the soak starts, so the seed needed to repeat a run shows from the beginning.
  std::cout << name << ": " << flashes << " flashes, seed " << seed << std::endl;
  const SoakFigures figures = soak(flashes, seed);
  std::cout << FormatFigures(figures);
  return figures.violations.empty() ? 0 : 1;
}

}  // namespace corvane::testing
