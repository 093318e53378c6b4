// Finding the device among the HID interfaces and opening it.
#include <gtest/gtest.h>

#include "tests/hid/hid_test_support.h"

namespace corvane::testing {
namespace {

using Interface = testing::FakeHidBus::Interface;

// Without attributes the interface is listed but cannot be probed. The empty last member refuses
// no access, so both opens succeed.
Interface Device(const std::string& path, std::optional<HidAttributes> attributes = kTarget) {
  return Interface{path, attributes, {}};
}

// A result of 0 can go with a path: the target was found but did not open. An empty path means
// that no interface matched.
struct DiscoveryCase {
  const char* name;
  std::vector<Interface> interfaces;
  int expectedResult;
  std::string expectedPath;  // the link's device path afterwards
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

// Runs one search over a scripted list and checks everything the link shows afterwards, so a
// failed open must leave neither a handle nor a wakeup behind.
TEST_P(Discovery, OpensTheFirstTargetInEnumerationOrder) {
  const DiscoveryCase& c = GetParam();
  FakeLink fake;
  for (const Interface& device : c.interfaces) fake.bus->AddInterface(device);

  EXPECT_EQ(fake.link.Open().ok(), c.expectedResult == 1);

  EXPECT_EQ(fake.link.DevicePath(), c.expectedPath);
  EXPECT_EQ(fake.link.Connected(), c.expectedResult == 1);
  EXPECT_EQ(fake.link.ReadEvent().IsSet(), c.expectedResult == 1) << "the listener is woken only after an open";
  if (c.expectedResult == 1) {
    ASSERT_TRUE(fake.link.ReadHandle());
    ASSERT_TRUE(fake.link.WriteHandle());
    EXPECT_EQ(fake.bus->OpenReaders(c.expectedPath), 1);
    // One channel to read and one to write; a channel left over from probing would raise the
    // count.
    EXPECT_EQ(fake.bus->ChannelsAlive(), 2);
  } else {
    EXPECT_FALSE(fake.link.ReadHandle());
    EXPECT_FALSE(fake.link.WriteHandle());
    EXPECT_EQ(fake.bus->ChannelsAlive(), 0) << "a handle that did open is closed again";
  }
}

// The first three each differ from the target in one number only, so each shows that its number is
// compared.
const HidAttributes kRelease0201{kTargetVendorId, kTargetProductId, 0x0201};
const HidAttributes kOtherVendor{0x8866, kTargetProductId, kTargetReleaseNumber};
const HidAttributes kOtherProduct{kTargetVendorId, 0x8857, kTargetReleaseNumber};
const HidAttributes kKeyboard{0x046D, 0xC31C, 0x6400};

// hidraw7 is listed before hidraw2 and wins, so the order is the bus's and not the names'. With
// release 0201 the last probe succeeds and the path is still empty, so a search without a match
// clears it even when no probe failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(
        DiscoveryCase{"NoInterfaceAtAll", {}, 0, ""},
        DiscoveryCase{"OnlyTheTarget", {Device("/dev/hidraw0")}, 1, "/dev/hidraw0"},
        DiscoveryCase{"SkipsFailedProbesAndOtherDevices",
                      {Device("/dev/hidraw0", kKeyboard), Device("/dev/hidraw1", std::nullopt),
                       Device("/dev/hidraw2", kOtherVendor), Device("/dev/hidraw3", kOtherProduct),
                       Device("/dev/hidraw4"), Device("/dev/hidraw5", kKeyboard)},
                      1, "/dev/hidraw4"},
        DiscoveryCase{"TwoMatchingDevicesTakesTheFirst",
                      {Device("/dev/hidraw7"), Device("/dev/hidraw2")}, 1, "/dev/hidraw7"},
        DiscoveryCase{"ReleaseNumber0201IsNotTheTarget", {Device("/dev/hidraw0", kRelease0201)}, 0, ""},
        DiscoveryCase{"NoMatchAfterProbingLeavesAnEmptyPath",
                      {Device("/dev/hidraw0", kKeyboard), Device("/dev/hidraw1", std::nullopt)}, 0, ""},
        DiscoveryCase{"ReadOpenRefused",
                      {Interface{"/dev/hidraw3", kTarget, {HidAccess::Read}}}, 0, "/dev/hidraw3"},
        DiscoveryCase{"WriteOpenRefused",
                      {Interface{"/dev/hidraw3", kTarget, {HidAccess::Write}}}, 0, "/dev/hidraw3"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DiscoveryAttributes, AllThreeNumbersMustBeEqual) {
  EXPECT_EQ(IsTargetDevice(kTarget), 1);
  EXPECT_EQ(IsTargetDevice(kRelease0201), 0);
  EXPECT_EQ(IsTargetDevice(kOtherVendor), 0);
  EXPECT_EQ(IsTargetDevice(kOtherProduct), 0);
  // All zeros, as a default value has them, must not pass for a device.
  EXPECT_EQ(IsTargetDevice(HidAttributes{}), 0);
}

// Probe records the path of any interface it can read, target or not. The good one goes first, so
// the failing one has a path to clear.
TEST(DiscoveryProbe, FillsThePathOrClearsIt) {
  FakeLink fake;
  fake.bus->AddInterface(Device("/dev/hidraw0", kKeyboard));
  fake.bus->AddInterface(Device("/dev/hidraw1", std::nullopt));
  const std::optional<HidAttributes> attributes = fake.link.Probe("/dev/hidraw0");
  ASSERT_TRUE(attributes);
  EXPECT_EQ(fake.link.DevicePath(), "/dev/hidraw0");
  EXPECT_EQ(attributes->vendorId, kKeyboard.vendorId);
  EXPECT_EQ(attributes->versionNumber, kKeyboard.versionNumber);
  EXPECT_FALSE(fake.link.Probe("/dev/hidraw1"));
  EXPECT_EQ(fake.link.DevicePath(), "");
}

TEST(DiscoveryReopen, AFailedSearchAfterARemovalForgetsTheOldPath) {
  FakeLink fake;
  fake.bus->AddInterface(Device("/dev/hidraw0"));
  ASSERT_TRUE(fake.link.Open());
  fake.bus->Unplug("/dev/hidraw0");
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, "/dev/hidraw0");
  // The removal itself keeps the path; only the next search, which finds nothing, clears it.
  ASSERT_EQ(fake.link.DevicePath(), "/dev/hidraw0");

  EXPECT_FALSE(fake.link.Open());
  EXPECT_EQ(fake.link.DevicePath(), "");
}

}  // namespace
}  // namespace corvane::testing
