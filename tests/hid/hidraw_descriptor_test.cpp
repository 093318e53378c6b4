// Which hidraw devices number their reports, read from the report descriptor.
#include <gtest/gtest.h>

#include <vector>

#include "hid/hidraw_bus.h"

namespace corvane {
namespace {

struct DescriptorCase {
  const char* name;
  std::vector<std::uint8_t> descriptor;
  bool usesIds;
};

class ReportDescriptor : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ReportDescriptor, FindsReportIdItemsOnly) {
  const DescriptorCase& c = GetParam();
  EXPECT_EQ(ReportDescriptorUsesIds(c.descriptor), c.usesIds);
}

// A vendor-defined device like the boot loader's: 32 bytes in, 33 out, no ids.
const std::vector<std::uint8_t> kUnnumbered = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x20, 0x09, 0x01, 0x81, 0x02, 0x95, 0x21, 0x09, 0x01, 0x91, 0x02, 0xC0};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportDescriptor,
    ::testing::Values(
        DescriptorCase{"Unnumbered", kUnnumbered, false},
        DescriptorCase{"ReportId2", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x09, 0x01, 0xC0}, true},
        // 0x85 inside an item's data is not an item.
        DescriptorCase{"IdByteAsData", {0x06, 0x85, 0xFF, 0x26, 0x85, 0x00, 0x09, 0x01}, false},
        DescriptorCase{"FourByteData", {0x27, 0x85, 0x85, 0x85, 0x85, 0x09, 0x01}, false},
        DescriptorCase{"LongItemSkipped", {0xFE, 0x02, 0x10, 0x85, 0x01, 0x09, 0x01}, false},
        DescriptorCase{"AfterLongItem", {0xFE, 0x01, 0x10, 0x00, 0x85, 0x01}, true},
        DescriptorCase{"TruncatedLongItem", {0x09, 0x01, 0xFE}, false},
        DescriptorCase{"Empty", {}, false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace corvane
