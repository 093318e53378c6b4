#pragma once

#include <cstdint>

#include "tests/reliability/soak_figures.h"

namespace corvane::testing {

// Many USB flashes in a row into one simulated device on the virtual HID bus,
// with faults in its replies.
struct UsbSoakConfig {
  int flashes = 60;
  std::uint32_t seed = 1;
  // Also flash images of a few MiB now and then (the long run).
  bool largeImages = false;
  // Per reply: the chance that it goes out twice, the copy right behind it or
  // a little later. A copy that comes before the next report is sent is
  // dropped; one that could be taken for an answer makes the job end in an
  // error, never in a success the device does not back.
  double doubledReplyRate = 0.003;
  // Of the doubled replies, the share whose copy comes later.
  double lateCopyShare = 0.3;
  // Per flash: the chance that the device takes a moment for every answer.
  double slowDeviceRate = 0.2;
  // Per flash: the chance that the device refuses the image ("8" to the size
  // report); the job must then abort.
  double refusedImageRate = 0.05;
  // Per flash: the chance that one reply arrives with a damaged code, which
  // the listener drops. The job then runs into its wait limit.
  double damagedReplyRate = 0.1;
};

// Runs the flashes on the calling thread (which needs a QCoreApplication).
// The program's HID link is moved onto a virtual bus of its own.
SoakFigures RunUsbSoak(const UsbSoakConfig& config);

}  // namespace corvane::testing
