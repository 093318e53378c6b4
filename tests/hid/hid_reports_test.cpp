// The 34-byte output reports, byte for byte, and the bounds of a send.
#include <gtest/gtest.h>

#include <future>
#include <numeric>

#include "jobs/usb_protocol.h"
#include "tests/hid/hid_test_support.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Consecutive values make a shifted or stale byte show in a comparison. The starts 0x10, 0x80 and
// 0xC0 give ranges that do not overlap (0x80 runs to 0x9F), so a byte also tells which chunk it
// came from.
Bytes Chunk(std::uint8_t first) {
  Bytes chunk(kHidChunkSize);
  std::iota(chunk.begin(), chunk.end(), first);
  return chunk;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Half-open and unchecked: `from` <= `to` <= the size must hold. Slice(b, 4, 32) gives 28 bytes,
// 0x84 to 0x9F for a chunk begun at 0x80.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) { return Bytes(bytes.begin() + from, bytes.begin() + to); }

class Reports : public ::testing::Test {
 protected:
  Reports() {
    fake.bus->AddInterface({"/dev/hidraw0", kTarget, {}});
    EXPECT_TRUE(fake.link.Open());
  }
  Bytes LastWritten() const {
    const auto written = fake.bus->Written();
    // back() on an empty list would be undefined; an empty result makes the comparison fail
    // instead.
    return written.empty() ? Bytes{} : written.back();
  }
  FakeLink fake;
  UsbSender sender{fake.link};
};

TEST_F(Reports, TheFirstReportOfTheProgramIsTheCommandAndZeros) {
  ASSERT_TRUE(sender.SendHidCommand('0'));
  EXPECT_EQ(LastWritten(), Concat({{0x00, 0x30}, Bytes(32, 0)}));
}

// One sender serves all the steps, and several expected reports hold bytes left by an earlier one,
// so the steps cannot be reordered or run alone. The command 'B' changes only the code byte, which
// is why the bytes 00 03 00 00 of 0x300, low byte first, are still there after it.
TEST_F(Reports, EachSendWritesOnlyItsOwnBytes) {
  const Bytes a = Chunk(0x10), b = Chunk(0x80), c = Chunk(0xC0);
  struct Step {
    std::function<bool()> send;
    Bytes expected;
  };
  const std::vector<Step> steps = {
      {[&] { return sender.SendHidCommand('A'); }, Concat({{0x00, 0x41}, Bytes(32, 0)})},
      {[&] { return sender.SendHidChunk(std::span<const std::uint8_t, kHidChunkSize>(a)); }, Concat({{0x00, 0x35}, a})},
      {[&] { return sender.SendHidChunk(std::span<const std::uint8_t, kHidChunkSize>(b)); }, Concat({{0x00, 0x35}, b})},
      // A "6" after "5" reports: the value, then the last chunk's bytes 4..31.
      {[&] { return sender.SendHidValue(0x300); },
       Concat({{0x00, 0x36, 0x00, 0x03, 0x00, 0x00}, Slice(b, 4, 32)})},
      {[&] { return sender.SendHidCommand('B'); },
       Concat({{0x00, 0x42, 0x00, 0x03, 0x00, 0x00}, Slice(b, 4, 32)})},
      {[&] { return sender.SendHidChunk(std::span<const std::uint8_t, kHidChunkSize>(c)); }, Concat({{0x00, 0x35}, c})},
      // A "1" after a "5" repeats that chunk.
      {[&] { return sender.SendHidCommand('1'); }, Concat({{0x00, 0x31}, c})},
      {[&] { return sender.SendHidValue(0xA1B2C3D4); },
       Concat({{0x00, 0x36, 0xD4, 0xC3, 0xB2, 0xA1}, Slice(c, 4, 32)})},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_TRUE(steps[i].send()) << "step " << i;
    EXPECT_EQ(LastWritten(), steps[i].expected) << "step " << i;
    EXPECT_EQ(LastWritten().size(), kHidOutputReportSize);
  }
  EXPECT_EQ(fake.bus->Written().size(), steps.size());
}

TEST(ReportBounds, ASendWithNoLinkOrAStalledWriteGivesUpAtItsLimit) {
  // This link is never opened and its bus has no device, so the send runs out of time without a
  // connection. The second link is open, so there the limit has to end the write itself.
  FakeLink never;
  EXPECT_FALSE(UsbSender(never.link).SendHidCommand('1', 30ms));

  FakeLink stalled;
  stalled.bus->AddInterface({"/dev/hidraw0", kTarget, {}});
  ASSERT_TRUE(stalled.link.Open());
  stalled.bus->SetWritesStall(true);
  const Bytes chunk = Chunk(0);
  EXPECT_FALSE(UsbSender(stalled.link).SendHidChunk(std::span<const std::uint8_t, kHidChunkSize>(chunk), 30ms));
  EXPECT_TRUE(stalled.bus->Written().empty());
}

TEST(ReportBounds, ASendWhileTheDeviceIsAwayGoesOutWhenItReturns) {
  FakeLink fake;
  const std::string path = "/dev/hidraw0";
  fake.bus->AddInterface({path, kTarget, {}});
  ASSERT_TRUE(fake.link.Open());
  fake.bus->Unplug(path);
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, path);
  ASSERT_FALSE(fake.link.Connected());

  UsbSender sender(fake.link);
  // The send blocks until the device is back, so it runs on its own thread while this one plugs
  // the device in. Its 10 s limit leaves ample room after the 50 ms check.
  auto sent = std::async(std::launch::async, [&] { return sender.SendHidCommand('B', 10s); });
  EXPECT_EQ(sent.wait_for(50ms), std::future_status::timeout) << "nothing to write to yet";
  // No notifier runs here, so the test reports the arrival itself, and only after Plug, because
  // the link opens the path while handling it.
  fake.bus->Plug({path, kTarget, {}});
  fake.link.OnDeviceChange(HidDeviceEvent::Arrival, path);

  EXPECT_TRUE(sent.get());
  EXPECT_EQ(fake.bus->Written(), std::vector<Bytes>{Concat({{0x00, 0x42}, Bytes(32, 0)})});
}

}  // namespace
}  // namespace corvane::testing
