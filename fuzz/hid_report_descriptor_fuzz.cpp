// Fuzz target: whether a report descriptor declares report ids, on any bytes
// a device may hand over (AddressSanitizer catches a read past the end). The
// answer is the same every time; it stays yes when more items follow; and a
// Report ID item put at the item boundary after the input's own items is
// always found. Every broken promise aborts.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hid/hidraw_bus.h"

namespace {

using namespace corvane;

void Require(bool kept, const char* promise) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

// Where the item after the last one that starts within `bytes` begins, by the
// item sizes of the HID class definition: a short item's data is 0, 1, 2 or 4
// bytes by the prefix's low two bits; a long item (0xFE) is the prefix, a size
// byte (missing here: 0), a tag and that many data bytes.
std::size_t NextItemBoundary(const std::vector<std::uint8_t>& bytes) {
  constexpr std::uint8_t kLongItem = 0xFE;
  constexpr std::size_t kShortDataSizes[] = {0, 1, 2, 4};
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] == kLongItem)
      at += 3 + (at + 1 < bytes.size() ? bytes[at + 1] : 0);
    else
      at += 1 + kShortDataSizes[bytes[at] & 0x03];
  }
  return at;
}

// Asked on a copy of exactly the bytes, so that a read past them is caught.
bool UsesIds(const std::vector<std::uint8_t>& descriptor) {
  const std::vector<std::uint8_t> copy(descriptor);
  return ReportDescriptorUsesIds(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  const bool usesIds = UsesIds(input);
  Require(UsesIds(input) == usesIds, "the same answer for the same descriptor");

  // The input's items completed with zeros, then Report ID 1.
  std::vector<std::uint8_t> withReportId(input);
  withReportId.resize(NextItemBoundary(input), 0);
  withReportId.insert(withReportId.end(), {0x85, 0x01});
  Require(UsesIds(withReportId), "a Report ID item at an item boundary is found");

  // What the items before a point declare holds whatever follows them.
  const std::vector<std::uint8_t> front(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size / 2));
  if (UsesIds(front)) Require(usesIds, "report ids declared early stay declared when more items follow");
  return 0;
}
