#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

// What a soak run did, on either link.
struct SoakFigures {
  int flashes = 0;
  std::uint64_t faultsInjected = 0;
  // Flashes that reported "Update Success." and whose image the device holds
  // byte for byte (its whole blocks; the file's bytes as their prefix).
  int imagesVerified = 0;
  // Flashes that ended in an error after a fault the protocol cannot decide
  // (the device took a block whose acknowledgement the tool did not see).
  int failedAfterUndecidableFault = 0;
  // Flashes that ended in the error their injected fault calls for (a refused
  // image, a reply that never came).
  int failedAsInjected = 0;
  std::uint64_t bytesFlashed = 0;
  // From the last fault the device injected in a flash to that job's end.
  std::chrono::milliseconds longestEndAfterFault{0};
  std::chrono::milliseconds longestJob{0};
  // One line for each flash that broke a promise; empty when all kept them.
  std::vector<std::string> violations;
};

std::string FormatFigures(const SoakFigures& figures);

}  // namespace corvane::testing
