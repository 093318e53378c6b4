// The listener: the reply table, dropped reports, removal during a read, and stopping.
#include "hid/hid_listener.h"
#include "hid/hid_link_session.h"

#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <thread>

#include "jobs/event.h"
#include "jobs/log_text.h"
#include "jobs/ui_thread_call.h"
#include "jobs/upgrade_mode.h"
#include "jobs/usb_job_slot.h"
#include "tests/hid/hid_test_support.h"
#include "tests/support/recording_host.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr int kNone = -1;  // no slot woken

struct ReplyCase {
  const char* name;
  int mode;
  bool usbJobRunning;
  Bytes report;
  int expectedState;  // of the slot the mode selects; kNone: no slot changes
  std::vector<std::string> expectedLog;
};

Bytes Resized(Bytes bytes, std::size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

Bytes WithId(Bytes bytes, std::uint8_t id) {
  bytes[0] = id;
  return bytes;
}

class ReplyTable : public ::testing::TestWithParam<ReplyCase> {
 protected:
  void SetUp() override { ResetJobState(); }
  void TearDown() override { ResetJobState(); }
};

TEST_P(ReplyTable, SetsTheStateWakesTheJobAndLogs) {
  const ReplyCase& c = GetParam();
  UpgradeMode = c.mode;
  if (UsbJobSlot* slot = UsbJobSlotForMode(c.mode)) slot->jobRunning = c.usbJobRunning;
  RecordingHost mainWindow("", "", "");

  HandleHidInputReport(c.report.data(), c.report.size(), mainWindow);

  EXPECT_EQ(mainWindow.Lines(), c.expectedLog);
  for (ImageKind kind : {ImageKind::BootLoader, ImageKind::Application}) {
    UsbJobSlot& slot = UsbJobSlotOf(kind);
    const bool selected = &slot == UsbJobSlotForMode(c.mode);
    const bool changed = selected && c.expectedState != kNone;
    EXPECT_EQ(slot.state, changed ? c.expectedState : kStateStart) << static_cast<int>(kind);
    EXPECT_EQ(slot.wake.IsSet(), changed) << static_cast<int>(kind);
    if (changed) {
      EXPECT_EQ(Bytes(slot.reply.begin(), slot.reply.end()), c.report);
    }
  }
}

const std::string kText30 = "0123456789abcdefghijABCDEFGHIJ";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTable,
    ::testing::Values(
        // Boot loader mode: every known reply moves the job, nothing is logged.
        ReplyCase{"BootLoaderVersion", 1, true, InputReport('0', 5, "BL2.1"), kStateVersionReceived, {}},
        ReplyCase{"BootLoaderHello", 1, true, InputReport('2'), kStateSelectTarget, {}},
        ReplyCase{"BootLoaderChunk", 1, true, InputReport('5'), kStateSendData, {}},
        ReplyCase{"BootLoaderSize", 1, true, InputReport('6'), kStateSendSize, {}},
        ReplyCase{"BootLoaderAbort", 1, true, InputReport('8'), kStateAbort, {}},
        ReplyCase{"BootLoaderUnknown", 1, true, InputReport('7'), kNone, {}},
        // Application mode: "0" only logs; "8" logs, then aborts.
        ReplyCase{"ApplicationVersion", 2, true, InputReport('0', 5, "ABCDE"), kNone,
                  {"Bios Version: ABCDE\r\n"}},
        ReplyCase{"ApplicationEmptyVersion", 2, true, InputReport('0', 0, "ABCDE"), kNone,
                  {"Bios Version: \r\n"}},
        ReplyCase{"ApplicationVersionCountAbove30", 2, true, InputReport('0', 200, kText30), kNone,
                  {"Bios Version: " + kText30 + "\r\n"}},
        ReplyCase{"ApplicationHello", 2, true, InputReport('2'), kStateSelectTarget, {}},
        ReplyCase{"ApplicationChunk", 2, true, InputReport('5'), kStateSendData, {}},
        ReplyCase{"ApplicationSize", 2, true, InputReport('6'), kStateSendSize, {}},
        ReplyCase{"ApplicationAbort", 2, true, InputReport('8'), kStateAbort,
                  {log_text::kWrongApplicationFile}},
        ReplyCase{"ApplicationUnknown", 2, true, InputReport('X'), kNone, {}},
        // No USB job: mode 0, or a serial job holding the mode.
        ReplyCase{"NoJob", 0, false, InputReport('5'), kNone, {}},
        ReplyCase{"SerialApplicationJob", 2, false, InputReport('8'), kNone, {}},
        ReplyCase{"SerialBootLoaderJob", 1, false, InputReport('2'), kNone, {}},
        // Malformed reports are dropped whatever they say.
        ReplyCase{"ReportId1", 2, true, WithId(InputReport('8'), 1), kNone, {}},
        ReplyCase{"Read32Bytes", 2, true, Resized(InputReport('8'), 32), kNone, {}},
        ReplyCase{"Read34Bytes", 2, true, Resized(InputReport('0', 1, "A"), 34), kNone, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// Records the slot's state at the moment the line is logged.
class StateAtLogHost : public RecordingHost {
 public:
  StateAtLogHost() : RecordingHost("", "", "") {}
  void AppendLog(const std::string& text) override {
    stateAtLog = UsbJobSlotOf(ImageKind::Application).state;
    RecordingHost::AppendLog(text);
  }
  int stateAtLog = -1;
};

TEST(ReplyOrder, TheWrongFileLineIsLoggedBeforeTheAbortIsStored) {
  ResetJobState();
  UpgradeMode = kApplicationJob;
  UsbJobSlotOf(ImageKind::Application).jobRunning = true;
  StateAtLogHost mainWindow;
  const Bytes abort = InputReport('8');
  HandleHidInputReport(abort.data(), abort.size(), mainWindow);
  EXPECT_EQ(mainWindow.stateAtLog, kStateStart);
  EXPECT_EQ(UsbJobSlotOf(ImageKind::Application).state, kStateAbort);
  ResetJobState();
}

class ListenerThread : public ::testing::Test {
 protected:
  ListenerThread() {
    fake.bus->AddInterface({kPath, kTarget, {}});
    listener.Start();
  }
  ~ListenerThread() override { listener.Stop(); }

  void Connect() { ASSERT_EQ(OpenHidDevice(fake.link), 1); }
  UsbJobSlot& StartedJob(ImageKind kind, int mode) {
    UpgradeMode = mode;
    UsbJobSlot& slot = UsbJobSlotOf(kind);
    slot.jobRunning = true;
    return slot;
  }

  const std::string kPath = "/dev/hidraw0";
  FakeLink fake;
  RecordingHost mainWindow{"", "", ""};
  HidListener listener{fake.link, mainWindow};
};

TEST_F(ListenerThread, DropsMalformedReportsAndDeliversTheNext) {
  Connect();
  UsbJobSlot& slot = StartedJob(ImageKind::Application, kApplicationJob);
  fake.bus->SendInputReport(kPath, Resized(InputReport('8'), 32));
  fake.bus->SendInputReport(kPath, WithId(InputReport('8'), 1));
  fake.bus->SendInputReport(kPath, Resized(InputReport('0', 2, "xy"), 34));
  fake.bus->SendInputReport(kPath, InputReport('2'));

  ASSERT_TRUE(slot.wake.WaitFor(5s));
  EXPECT_EQ(slot.state, kStateSelectTarget);
  EXPECT_TRUE(mainWindow.Lines().empty()) << "a dropped \"8\" or \"0\" would have logged";
}

TEST_F(ListenerThread, ReadsAgainAfterTheDeviceReturnsUnderTheSamePath) {
  Connect();
  UsbJobSlot& slot = StartedJob(ImageKind::BootLoader, kBootLoaderJob);
  ASSERT_TRUE(fake.bus->WaitForPendingRead(kPath, 5s));

  fake.bus->Unplug(kPath);
  OnHidDeviceChange(fake.link, HidDeviceEvent::Removal, kPath);
  EXPECT_EQ(fake.link.connected, 0);
  // The pending read has ended and the listener has let go of the channel.
  EXPECT_TRUE(SpinUntil([&] { return fake.bus->ChannelsAlive() == 0; }, 5s));

  fake.bus->Plug({kPath, kTarget, {}});
  OnHidDeviceChange(fake.link, HidDeviceEvent::Arrival, kPath);
  ASSERT_EQ(fake.link.connected, 1);
  ASSERT_TRUE(fake.bus->WaitForPendingRead(kPath, 5s));
  fake.bus->SendInputReport(kPath, InputReport('0', 3, "abc"));
  ASSERT_TRUE(slot.wake.WaitFor(5s));
  EXPECT_EQ(slot.state, kStateVersionReceived);
  std::lock_guard lock(slot.handOverMutex);
  EXPECT_EQ(Bytes(slot.reply.begin(), slot.reply.end()), InputReport('0', 3, "abc"));
}

TEST_F(ListenerThread, RemovalWhileConnectedEndsAReadThatIsAboutToBreak) {
  Connect();
  StartedJob(ImageKind::Application, kApplicationJob);
  ASSERT_TRUE(fake.bus->WaitForPendingRead(kPath, 5s));
  // The device goes first; the read fails before the removal is handled,
  // and the listener marks the link down.
  fake.bus->Unplug(kPath);
  ASSERT_TRUE(SpinUntil([&] { return fake.link.connected == 0; }, 5s));
  OnHidDeviceChange(fake.link, HidDeviceEvent::Removal, kPath);
  EXPECT_TRUE(SpinUntil([&] { return fake.bus->ChannelsAlive() == 0; }, 5s));
  EXPECT_TRUE(mainWindow.Lines().empty());
}

// A main window whose log lives on the test's thread, like a real window's.
class UiThreadHost : public QObject, public RecordingHost {
 public:
  UiThreadHost() : RecordingHost("", "", "") {}
  void AppendLog(const std::string& text) override {
    entered.Set();
    RunOnUiThread(this, [&] { RecordingHost::AppendLog(text); });
  }
  Event entered{Event::ResetMode::Manual};
};

TEST(ListenerStop, DoesNotDeadlockWithALogLineInFlightToTheUiThread) {
  FakeLink fake;
  fake.bus->AddInterface({"/dev/hidraw0", kTarget, {}});
  UiThreadHost mainWindow;
  HidListener listener(fake.link, mainWindow);
  listener.Start();
  ASSERT_EQ(OpenHidDevice(fake.link), 1);
  UpgradeMode = kApplicationJob;
  UsbJobSlotOf(ImageKind::Application).jobRunning = true;

  fake.bus->SendInputReport("/dev/hidraw0", InputReport('0', 2, "V1"));
  // The listener now waits for this thread, which does not run its loop here.
  ASSERT_TRUE(mainWindow.entered.WaitFor(5s));
  listener.Stop();

  EXPECT_EQ(mainWindow.Lines(), std::vector<std::string>{"Bios Version: V1\r\n"});
  EXPECT_EQ(fake.link.connected, 0);
  EXPECT_EQ(fake.bus->ChannelsAlive(), 0);
}

TEST(ListenerStop, EndsAnIdleListenerAndAReadingOne) {
  for (bool connected : {false, true}) {
    FakeLink fake;
    fake.bus->AddInterface({"/dev/hidraw0", kTarget, {}});
    RecordingHost mainWindow("", "", "");
    HidListener listener(fake.link, mainWindow);
    listener.Start();
    if (connected) {
      ASSERT_EQ(OpenHidDevice(fake.link), 1);
      ASSERT_TRUE(fake.bus->WaitForPendingRead("/dev/hidraw0", 5s));
    }
    listener.Stop();
    EXPECT_EQ(fake.bus->ChannelsAlive(), 0) << connected;
    listener.Stop();  // a second stop does nothing
  }
}

TEST(ListenerSession, OneLinkRunsOneListenerAtATime) {
  FakeLink fake;
  RecordingHost first("", "", ""), second("", "", "");
  auto session = StartHidLink(first, fake.link);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(StartHidLink(second, fake.link), nullptr);
  session->Stop();
  auto next = StartHidLink(second, fake.link);
  EXPECT_NE(next, nullptr);
  session.reset();  // stopping the old session again leaves the new one alone
  EXPECT_EQ(StartHidLink(first, fake.link), nullptr);
}

}  // namespace
}  // namespace corvane::testing
