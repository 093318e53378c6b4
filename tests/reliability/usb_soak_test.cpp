#include <gtest/gtest.h>

#include <iostream>

#include "tests/reliability/usb_soak.h"

namespace corvane::testing {
namespace {

// The quick soak: the edge sizes and a few dozen more, every fault kind.
TEST(UsbSoak, EveryReportedSuccessLeftTheWholeImageInTheDevice) {
  UsbSoakConfig config;
  config.seed = 20261215;
  const SoakFigures figures = RunUsbSoak(config);
  std::cout << FormatFigures(figures);
  EXPECT_EQ(figures.flashes, config.flashes);
  EXPECT_TRUE(figures.violations.empty());
  // The run did what it is for: faults went in and images were checked.
  EXPECT_GT(figures.faultsInjected, 0u);
  EXPECT_GT(figures.imagesVerified, 0);
}

}  // namespace
}  // namespace corvane::testing
