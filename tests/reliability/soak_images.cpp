#include "tests/reliability/soak_images.h"

#include <iterator>

namespace corvane::testing {

namespace {

constexpr std::size_t kEdgeSizes[] = {0, 1, 255, 256, 257};
// Up to 256 blocks: enough for faults to land anywhere, few enough for the
// quick run.
constexpr std::size_t kLargestSmallImage = 64 * 1024;
// "A few MiB": one flash in kLargeImageEvery of the long run.
constexpr std::size_t kSmallestLargeImage = 1 << 20;
constexpr std::size_t kLargestLargeImage = 4 << 20;
constexpr int kLargeImageEvery = 10;

}  // namespace

std::size_t SoakImages::Size(int index) {
  if (static_cast<std::size_t>(index) < std::size(kEdgeSizes)) return kEdgeSizes[index];
  if (largeImages_ && index % kLargeImageEvery == 0)
    return std::uniform_int_distribution<std::size_t>(kSmallestLargeImage, kLargestLargeImage)(random_);
  return std::uniform_int_distribution<std::size_t>(0, kLargestSmallImage)(random_);
}

std::vector<std::uint8_t> SoakImages::Make(int index) {
  std::vector<std::uint8_t> image(Size(index));
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(byte(random_));
  return image;
}

std::string JoinedLog(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line.substr(0, line.find('\r')) + " | ";
  return all;
}

}  // namespace corvane::testing
