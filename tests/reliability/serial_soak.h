#pragma once

#include <cstdint>

#include "tests/reliability/soak_figures.h"

namespace corvane::testing {

// Many serial flashes in a row into one simulated device, with faults in its
// frame answers.
struct SerialSoakConfig {
  int flashes = 40;
  std::uint32_t seed = 1;
  // Also flash images of a few MiB now and then (the long run).
  bool largeImages = false;
  // Per frame: the chance that the device refuses its first send, and the
  // chance that every answer to it goes out twice. Both are recoverable, so a
  // flash with only these must succeed.
  double refusedFrameRate = 0.02;
  double doubledAnswerRate = 0.02;
  // Per flash: the chance that one frame is accepted but its 'G' arrives
  // damaged. The tool then sends the frame again and the device takes it for
  // the next block; such a flash may fail, but never with "Update Success."
  // unless the device holds the image.
  double damagedAckRate = 0.1;
};

// Runs the flashes on the calling thread (which needs a QCoreApplication).
SoakFigures RunSerialSoak(const SerialSoakConfig& config);

}  // namespace corvane::testing
