// The listener: every report read goes to its handler as it came, also after
// the device's return; removal during a read; stopping.
#include "hid/hid_listener.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/event.h"
#include "tests/hid/hid_test_support.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes Resized(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// The reports the handler got, on the listener's thread.
class Reports {
 public:
  HidListener::ReportHandler Handler() {
    return [this](std::span<const std::uint8_t> report) {
      std::lock_guard lock(mutex_);
      reports_.emplace_back(report.begin(), report.end());
      came_.Set();
    };
  }
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Count() < count) {
      if (!came_.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())))
        return Count() >= count;
    }
    return true;
  }
  std::vector<Bytes> All() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return reports_.size();
  }
  mutable std::mutex mutex_;
  std::vector<Bytes> reports_;
  Event came_{Event::ResetMode::Auto};
};

class ListenerThread : public ::testing::Test {
 protected:
  ListenerThread() {
    fake.bus->AddInterface({kPath, kTarget, {}});
    listener.Start();
  }
  ~ListenerThread() override { listener.Stop(); }

  void Connect() { ASSERT_TRUE(fake.link.Open()); }

  const std::string kPath = "/dev/hidraw0";
  FakeLink fake;
  Reports reports;
  HidListener listener{fake.link, reports.Handler()};
};

// What a report means is not the listener's to judge: short, long, other ids
// all go to the handler, in order, a long one cut to the listener's buffer.
TEST_F(ListenerThread, HandsEveryReportOnAsItCame) {
  Connect();
  const std::vector<Bytes> sent = {Resized(InputReport('8'), 32), InputReport('2'), Resized(InputReport('0'), 34),
                                   Bytes(100, 0x5A)};
  for (const Bytes& report : sent) fake.bus->SendInputReport(kPath, report);

  ASSERT_TRUE(reports.WaitFor(sent.size(), 5s));
  const std::vector<Bytes> got = reports.All();
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_EQ(got[i], sent[i]) << i;
  EXPECT_EQ(got.back(), Bytes(HidListener::kListenerBufferSize, 0x5A));
}

TEST_F(ListenerThread, ReadsAgainAfterTheDeviceReturnsUnderTheSamePath) {
  Connect();
  ASSERT_TRUE(fake.bus->WaitForPendingRead(kPath, 5s));

  fake.bus->Unplug(kPath);
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, kPath);
  EXPECT_FALSE(fake.link.Connected());
  // The pending read has ended and the listener has let go of the channel.
  EXPECT_TRUE(SpinUntil([&] { return fake.bus->ChannelsAlive() == 0; }, 5s));

  fake.bus->Plug({kPath, kTarget, {}});
  fake.link.OnDeviceChange(HidDeviceEvent::Arrival, kPath);
  ASSERT_TRUE(fake.link.Connected());
  ASSERT_TRUE(fake.bus->WaitForPendingRead(kPath, 5s));
  fake.bus->SendInputReport(kPath, InputReport('0', 3, "abc"));
  ASSERT_TRUE(reports.WaitFor(1, 5s));
  EXPECT_EQ(reports.All(), std::vector<Bytes>{InputReport('0', 3, "abc")});
}

TEST_F(ListenerThread, RemovalWhileConnectedEndsAReadThatIsAboutToBreak) {
  Connect();
  ASSERT_TRUE(fake.bus->WaitForPendingRead(kPath, 5s));
  // The device goes first; the read fails before the removal is handled,
  // and the listener marks the link down.
  fake.bus->Unplug(kPath);
  ASSERT_TRUE(SpinUntil([&] { return !fake.link.Connected(); }, 5s));
  fake.link.OnDeviceChange(HidDeviceEvent::Removal, kPath);
  EXPECT_TRUE(SpinUntil([&] { return fake.bus->ChannelsAlive() == 0; }, 5s));
  EXPECT_TRUE(reports.All().empty());
}

TEST(ListenerStop, EndsAnIdleListenerAndAReadingOne) {
  for (bool connected : {false, true}) {
    FakeLink fake;
    fake.bus->AddInterface({"/dev/hidraw0", kTarget, {}});
    Reports reports;
    HidListener listener(fake.link, reports.Handler());
    listener.Start();
    if (connected) {
      ASSERT_TRUE(fake.link.Open());
      ASSERT_TRUE(fake.bus->WaitForPendingRead("/dev/hidraw0", 5s));
    }
    listener.Stop();
    EXPECT_EQ(fake.bus->ChannelsAlive(), 0) << connected;
    EXPECT_FALSE(fake.link.Connected());
    listener.Stop();  // a second stop does nothing
  }
}

}  // namespace
}  // namespace corvane::testing
