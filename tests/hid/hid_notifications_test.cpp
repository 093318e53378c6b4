// Arrival and removal: following the device whose path the link keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hid/hid_device_notifier.h"
#include "tests/hid/hid_test_support.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

class Notifications : public ::testing::Test {
 protected:
  Notifications() {
    fake.bus->AddInterface({kPath, kTarget, {}});
    EXPECT_TRUE(fake.link.Open());
    fake.link.ReadEvent().Clear();
  }

  const std::string kPath = "/dev/hidraw0";
  FakeLink fake;
};

TEST_F(Notifications, TheNotifierFollowsUnplugAndReplugOnTheEventLoop) {
  HidDeviceNotifier notifier(fake.link);
  fake.bus->Unplug(kPath);
  ASSERT_TRUE(SpinUntil([&] { return !fake.link.Connected(); }));
  EXPECT_EQ(fake.bus->ChannelsAlive(), 0);
  EXPECT_EQ(fake.link.DevicePath(), kPath) << "kept, so that the device's return is recognised";

  fake.bus->Plug({kPath, kTarget, {}});
  ASSERT_TRUE(SpinUntil([&] { return fake.link.Connected(); }));
  EXPECT_EQ(fake.bus->OpenReaders(kPath), 1);
  EXPECT_TRUE(fake.link.ReadEvent().IsSet()) << "the listener is woken";
}

// A write made while the device is away says once that it waits, goes out
// when the device is back, and the link counts that opening.
TEST_F(Notifications, AWriteWhileTheDeviceIsAwayTellsItsWaitAndGoesOutOnItsReturn) {
  const std::uint32_t opensBefore = fake.link.Opens();
  fake.bus->Unplug(kPath);
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, kPath);
  std::atomic<int> told{0};
  std::atomic<bool> written{false};
  std::thread writer([&] {
    const std::vector<std::uint8_t> report(34, 0);
    written = fake.link.Write(report, 20s, [&] { ++told; });
  });
  ASSERT_TRUE(SpinUntil([&] { return told > 0; }));
  fake.bus->Plug({kPath, kTarget, {}});
  fake.link.OnDeviceChange(HidDeviceEvent::Arrival, kPath);
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(told, 1) << "told once, however long the wait";
  EXPECT_EQ(fake.link.Opens(), opensBefore + 1);
  EXPECT_EQ(fake.bus->Written().size(), 1u);
}

TEST_F(Notifications, ReturnUnderAnotherPathLeavesTheLinkDown) {
  fake.bus->Unplug(kPath);
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, kPath);
  fake.bus->Plug({"/dev/hidraw3", kTarget, {}});
  fake.link.OnDeviceChange(HidDeviceEvent::Arrival, "/dev/hidraw3");
  EXPECT_FALSE(fake.link.Connected());
  EXPECT_EQ(fake.bus->OpensMade(), 2);
  // The next Upgrade command searches again and finds it there.
  EXPECT_TRUE(fake.link.Open());
  EXPECT_EQ(fake.link.DevicePath(), "/dev/hidraw3");
}

TEST_F(Notifications, OtherDevicesAndRepeatedEventsChangeNothing) {
  fake.bus->Plug({"/dev/hidraw9", HidAttributes{1, 2, 3}, {}});
  fake.link.OnDeviceChange(HidDeviceEvent::Arrival, "/dev/hidraw9");
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, "/dev/hidraw9");
  EXPECT_TRUE(fake.link.Connected());
  // The stored path arriving again while connected is ignored: no new opens.
  fake.link.OnDeviceChange(HidDeviceEvent::Arrival, kPath);
  EXPECT_EQ(fake.bus->OpensMade(), 2);
  EXPECT_EQ(fake.bus->ChannelsAlive(), 2);
  EXPECT_FALSE(fake.link.ReadEvent().IsSet());

  // Paths compare exactly, as the file system does: another spelling is
  // another device.
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, "/DEV/HIDRAW0");
  EXPECT_TRUE(fake.link.Connected());
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, kPath);
  EXPECT_FALSE(fake.link.Connected());
  // A removal while disconnected does nothing.
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, kPath);
  EXPECT_EQ(fake.link.DevicePath(), kPath);
  EXPECT_EQ(fake.bus->ChannelsAlive(), 0);
}

// The stored path comes back, but what it reaches cannot be used: an open
// that fails, or another device under the reused path.
TEST_F(Notifications, AnArrivalThatCannotBeUsedLeavesNothingOpen) {
  struct Case {
    const char* name;
    testing::FakeHidBus::Interface arriving;
  };
  const Case cases[] = {
      {"the write open fails", {kPath, kTarget, {HidAccess::Write}}},
      {"another release", {kPath, HidAttributes{kTargetVendorId, kTargetProductId, 0x0100}, {}}},
      {"another product", {kPath, HidAttributes{kTargetVendorId, 0x1111, kTargetReleaseNumber}, {}}},
      {"no identity to read", {kPath, std::nullopt, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.bus->Unplug(kPath);
    fake.link.OnDeviceChange(HidDeviceEvent::Removal, kPath);
    fake.link.ReadEvent().Clear();
    fake.bus->Plug(c.arriving);
    fake.link.OnDeviceChange(HidDeviceEvent::Arrival, kPath);
    EXPECT_FALSE(fake.link.Connected());
    EXPECT_EQ(fake.bus->ChannelsAlive(), 0);
    EXPECT_FALSE(fake.link.ReadEvent().IsSet());
    EXPECT_FALSE(fake.link.ReadHandle());
  }
  // The target itself under the path is taken again.
  fake.bus->Unplug(kPath);
  fake.bus->Plug({kPath, kTarget, {}});
  fake.link.OnDeviceChange(HidDeviceEvent::Arrival, kPath);
  EXPECT_TRUE(fake.link.Connected());
}

}  // namespace
}  // namespace corvane::testing
