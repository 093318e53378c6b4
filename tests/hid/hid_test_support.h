#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "jobs/usb_protocol.h"
#include "tests/support/usb_fake_bus.h"

namespace corvane::testing {

inline constexpr HidAttributes kTarget{kTargetVendorId, kTargetProductId, kTargetReleaseNumber};

// An input report as the host reads it: report id 0, reply code, count, text.
std::vector<std::uint8_t> InputReport(char reply, std::uint8_t count = 0, const std::string& text = {});

// The image's blocks as the device receives them: past the end of the file
// each block keeps what the previous block had there (zeros in the first).
std::vector<std::uint8_t> SentBlocks(const std::vector<std::uint8_t>& file);

// Runs the calling thread's event loop until `done` holds; false after `limit`.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A fake bus and a link to the device on it.
struct FakeLink {
  FakeLink();
  std::shared_ptr<testing::FakeHidBus> bus;
  HidLink link;
};

}  // namespace corvane::testing
