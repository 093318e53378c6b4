#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace corvane::testing {

// The images a soak flashes, the same on both links: every run starts with
// the edge sizes (empty, one byte, a byte short of a block, one whole block, a
// byte past it), then random sizes up to 64 KiB, and in the long run an image
// of a few MiB now and then. The content is random.
class SoakImages {
 public:
  SoakImages(std::mt19937& random, bool largeImages) : random_(random), largeImages_(largeImages) {}
  std::vector<std::uint8_t> Make(int index);

 private:
  std::size_t Size(int index);
  std::mt19937& random_;
  const bool largeImages_;
};

// A log as one line, for a violation's description.
std::string JoinedLog(const std::vector<std::string>& lines);

}  // namespace corvane::testing
