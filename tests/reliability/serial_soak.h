#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

struct SerialSoakFigures {
  int flashes = 0;
  std::uint64_t faultsInjected = 0;
  // Flashes that reported "Update Success." and whose image the device holds
  // byte for byte (its whole blocks; the file's bytes as their prefix).
  int imagesVerified = 0;
  int failedAfterDamagedAck = 0;
  std::uint64_t bytesFlashed = 0;
  // From the last fault the device injected in a flash to that job's end.
  std::chrono::milliseconds longestEndAfterFault{0};
  std::chrono::milliseconds longestJob{0};
  // One line for each flash that broke a promise; empty when all kept them.
  std::vector<std::string> violations;
};

// Runs the flashes on the calling thread (which needs a QCoreApplication).
SerialSoakFigures RunSerialSoak(const SerialSoakConfig& config);

std::string FormatFigures(const SerialSoakFigures& figures);

}  // namespace corvane::testing
