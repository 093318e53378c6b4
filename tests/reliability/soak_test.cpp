// The quick soaks: on each link the edge sizes and a few dozen more flashes,
// with every kind of fault the link's soak injects.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/reliability/serial_soak.h"
#include "tests/reliability/usb_soak.h"

namespace corvane::testing {
namespace {

constexpr std::uint32_t kSeed = 20261215;

void ExpectEveryPromiseKept(const SoakFigures& figures, int flashes) {
  std::cout << FormatFigures(figures);
  EXPECT_EQ(figures.flashes, flashes);
  EXPECT_TRUE(figures.violations.empty());
  // The run did what it is for: faults went in and images were checked.
  EXPECT_GT(figures.faultsInjected, 0u);
  EXPECT_GT(figures.imagesVerified, 0);
}

TEST(SerialSoak, EveryReportedSuccessLeftTheWholeImageInTheDevice) {
  SerialSoakConfig config;
  config.flashes = 100;
  config.seed = kSeed;
  ExpectEveryPromiseKept(RunSerialSoak(config), config.flashes);
}

TEST(UsbSoak, EveryReportedSuccessLeftTheWholeImageInTheDevice) {
  UsbSoakConfig config;
  config.seed = kSeed;
  ExpectEveryPromiseKept(RunUsbSoak(config), config.flashes);
}

}  // namespace
}  // namespace corvane::testing
