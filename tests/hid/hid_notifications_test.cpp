// Arrival and removal: following the device whose path the link keeps.
#include <gtest/gtest.h>

#include "hid/hid_device_notifier.h"
#include "tests/hid/hid_test_support.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

class Notifications : public ::testing::Test {
 protected:
  Notifications() {
    fake.bus->AddInterface({kPath, kTarget, {}});
    EXPECT_EQ(OpenHidDevice(fake.link), 1);
    fake.link.readEvent.Clear();
  }

  const std::string kPath = "/dev/hidraw0";
  FakeLink fake;
};

TEST_F(Notifications, TheNotifierFollowsUnplugAndReplugOnTheEventLoop) {
  HidDeviceNotifier notifier(fake.link);
  fake.bus->Unplug(kPath);
  ASSERT_TRUE(SpinUntil([&] { return fake.link.connected == 0; }));
  EXPECT_EQ(fake.bus->ChannelsAlive(), 0);
  EXPECT_EQ(fake.link.devicePath, kPath) << "kept, so that the device's return is recognised";

  fake.bus->Plug({kPath, kTarget, {}});
  ASSERT_TRUE(SpinUntil([&] { return fake.link.connected == 1; }));
  EXPECT_EQ(fake.bus->OpenReaders(kPath), 1);
  EXPECT_TRUE(fake.link.readEvent.IsSet()) << "the listener is woken";
}

TEST_F(Notifications, ReturnUnderAnotherPathLeavesTheLinkDown) {
  fake.bus->Unplug(kPath);
  OnHidDeviceChange(fake.link, HidDeviceEvent::Removal, kPath);
  fake.bus->Plug({"/dev/hidraw3", kTarget, {}});
  EXPECT_EQ(OnHidDeviceChange(fake.link, HidDeviceEvent::Arrival, "/dev/hidraw3"), 1);
  EXPECT_EQ(fake.link.connected, 0);
  EXPECT_EQ(fake.bus->OpensMade(), 2);
  // The next Upgrade command searches again and finds it there.
  EXPECT_EQ(OpenHidDevice(fake.link), 1);
  EXPECT_EQ(fake.link.devicePath, "/dev/hidraw3");
}

TEST_F(Notifications, OtherDevicesAndRepeatedEventsChangeNothing) {
  fake.bus->Plug({"/dev/hidraw9", HidAttributes{1, 2, 3}, {}});
  EXPECT_EQ(OnHidDeviceChange(fake.link, HidDeviceEvent::Arrival, "/dev/hidraw9"), 1);
  EXPECT_EQ(OnHidDeviceChange(fake.link, HidDeviceEvent::Removal, "/dev/hidraw9"), 1);
  EXPECT_EQ(fake.link.connected, 1);
  // The stored path arriving again while connected is ignored: no new opens.
  EXPECT_EQ(OnHidDeviceChange(fake.link, HidDeviceEvent::Arrival, kPath), 1);
  EXPECT_EQ(fake.bus->OpensMade(), 2);
  EXPECT_EQ(fake.bus->ChannelsAlive(), 2);
  EXPECT_FALSE(fake.link.readEvent.IsSet());

  // Paths compare ignoring case.
  EXPECT_EQ(OnHidDeviceChange(fake.link, HidDeviceEvent::Removal, "/DEV/HIDRAW0"), 1);
  EXPECT_EQ(fake.link.connected, 0);
  // A removal while disconnected does nothing.
  EXPECT_EQ(OnHidDeviceChange(fake.link, HidDeviceEvent::Removal, kPath), 1);
  EXPECT_EQ(fake.link.devicePath, kPath);
  EXPECT_EQ(fake.bus->ChannelsAlive(), 0);
}

TEST_F(Notifications, AnArrivalWhoseReopenFailsLeavesNothingOpen) {
  fake.bus->Unplug(kPath);
  OnHidDeviceChange(fake.link, HidDeviceEvent::Removal, kPath);
  fake.bus->Plug({kPath, kTarget, {HidAccess::Write}});
  OnHidDeviceChange(fake.link, HidDeviceEvent::Arrival, kPath);
  EXPECT_EQ(fake.link.connected, 0);
  EXPECT_EQ(fake.bus->ChannelsAlive(), 0);
  EXPECT_FALSE(fake.link.readEvent.IsSet());
  EXPECT_FALSE(ReadHandleOf(fake.link));
}

}  // namespace
}  // namespace corvane::testing
