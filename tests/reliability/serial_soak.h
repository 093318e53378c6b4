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
  // chance that every answer to it goes out twice. Each alone is recoverable,
  // so a flash with only these must succeed. A refused frame costs a reply
  // time-out (the tool's wait for a second answer after the resend's 'G').
  // Both on one frame are not: the doubled 'G' to the resend looks like the
  // resend's answer behind the first send's late one, and the tool gives the
  // block up; such a flash may fail, but never with "Update Success." unless
  // the device holds the image.
  double refusedFrameRate = 0.001;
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
