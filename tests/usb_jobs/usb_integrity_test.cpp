// "Update Success." only when the device holds the whole image: replies in
// doubt, another device under the target's path, a link that broke without a
// removal, an Upgrade pressed under a running job, an image file that changes
// while it is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "hid/hid_listener.h"
#include "hid/virtual_hid_bus.h"
#include "jobs/log_text.h"
#include "tools/devsim/usb_virtual_device.h"
#include "tests/usb_jobs/usb_job_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using devsim::UsbDeviceOptions;
using devsim::UsbReplyFault;
using devsim::UsbStep;
namespace lt = log_text;

constexpr auto kBoot = JobKind::BootLoader;
constexpr auto kApp = JobKind::Application;
constexpr std::chrono::milliseconds kShortLimit{400};
constexpr std::uint32_t kChunksPerBlock = 8;

// A window that holds the job up at one block's progress until `ready`
// holds, as a job thread that loses the processor between two reports is
// held. Only a job run directly, reporting on its own thread, can be held.
class SlowProgressHost : public RecordingHost {
 public:
  SlowProgressHost(std::string path, std::uint32_t slowBlock, std::function<bool()> ready)
      : RecordingHost(std::move(path), "", ""), slowBlock_(slowBlock), ready_(std::move(ready)) {}

 protected:
  void OnEvent(const JobEvent& event) override {
    if (event.type != JobEvent::Type::ProgressPos || event.value != slowBlock_) return;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!ready_() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  }

 private:
  const std::uint32_t slowBlock_;
  const std::function<bool()> ready_;
};

Lines Aborted(JobKind kind, Lines middle) {
  Lines lines;
  if (kind == kBoot) lines.push_back(kVersion);
  lines.push_back(lt::kUpdating);
  lines.insert(lines.end(), middle.begin(), middle.end());
  lines.push_back(lt::kUpdatingAbort);
  return lines;
}

Lines Refused(JobKind kind) {
  return Aborted(kind, kind == kApp ? Lines{lt::kWrongApplicationFile} : Lines{});
}

class UsbIntegrity : public UsbJobs, public ::testing::WithParamInterface<JobKind> {
 protected:
  // Runs the kind's job from its window (the main window for application
  // jobs) and returns that window's log.
  Lines Flash(RecordingHost& window, std::chrono::milliseconds limit) {
    RecordingHost& host = GetParam() == kApp ? *mainWindow : window;
    EXPECT_TRUE(RunJob(GetParam(), host, limit));
    return host.Lines();
  }

  // A new bus, as after a restart, for the next case.
  void FreshBus() {
    session.reset();
    device.reset();
    bus = std::make_shared<testing::FakeHidBus>();
  }
};

// On the virtual bus, so the device's answers take real time, as over USB.
// The device takes a few ms for each answer and doubles its answer to the
// last chunk of block 1, the copy a moment later, while the job's window
// holds it up before block 2. Taken for the answer to block 2's first chunk,
// the copy would put the job one report ahead of the device, and the job
// would report success on the answer to the last chunk but one.
TEST_P(UsbIntegrity, AReplyWaitingBeforeASendNeverAnswersIt) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> abortAt;
    std::vector<UsbReplyFault> faults;
    Lines log;
  };
  const UsbReplyFault doubled{UsbStep::Chunk, UsbReplyFault::Kind::Duplicate, kChunksPerBlock, 0, 50ms};
  const UsbReplyFault silent{UsbStep::Chunk, UsbReplyFault::Kind::Silent, 2 * kChunksPerBlock};
  const Case cases[] = {
      {"the last chunk refused", 2 * kChunksPerBlock, {doubled}, Refused(GetParam())},
      {"the last chunk never answered", std::nullopt, {doubled, silent},
       Aborted(GetParam(), {lt::kDeviceDoesNotAnswer})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbDeviceOptions options;
    options.replyDelay = 5ms;
    options.abortAtChunk = c.abortAt;
    options.replyFaults = c.faults;
    const std::string busFolder = folder.File("bus");
    devsim::VirtualUsbDevice virtualDevice(busFolder, "corvane-vx300", options);
    std::string error;
    ASSERT_TRUE(virtualDevice.Start(error)) << error;
    HidLink link(MakeVirtualHidBus(busFolder), kTargetDevice);
    ASSERT_TRUE(link.Open());
    UsbSender sender(link);
    const std::string image = Image(2 * kBlockSize);

    // The job run directly on this thread, its replies from the listener; the
    // copy is the tenth "5" it is handed (the size's, block 1's eight, then it).
    std::atomic<int> fivesHandedOver{0};
    SlowProgressHost window(image, 2, [&] { return fivesHandedOver >= 10; });
    UsbJob job(window.Request(GetParam(), LinkKind::Usb), sender, window.Events(), kShortLimit);
    HidListener listener(link, [&](std::span<const std::uint8_t> report) {
      job.OnReport(report);
      if (IsReply(report) && report[1] == kReplyData) ++fivesHandedOver;
    });
    listener.Start();

    EXPECT_FALSE(job.Run());
    listener.Stop();
    EXPECT_EQ(window.Lines(), c.log);
    EXPECT_EQ(virtualDevice.Model().Injected().count, 2u);
    EXPECT_EQ(virtualDevice.Model().CompletedImages(), 0);
  }
}

// A device that has fallen one reply behind: it answers each chunk only when
// the next one comes, after doubling its answer to chunk 1, and refuses the
// last chunk a moment after answering the one before it. The job has then
// counted every chunk answered; the refusal comes after.
TEST_P(UsbIntegrity, AReplyAfterTheLastAnswerEndsTheJobInsteadOfASuccess) {
  PlugDevice();  // the identity; the answers below are this test's own
  const std::string image = Image(kBlockSize);
  const std::uint32_t lastChunk = kChunksPerBlock;
  std::atomic<std::uint32_t> chunks{0};
  std::atomic<bool> lastRefused{false};
  std::thread refusal;
  bus->SetOutputHandler([&](const std::string& path, const Bytes& report) {
    const auto reply = [&](char code) { bus->SendInputReport(path, InputReport(code)); };
    switch (report[1]) {
      case '0': bus->SendInputReport(path, InputReport('0', 3, "VX1")); break;
      case '1': reply('2'); break;
      case 'A':
      case 'B': reply('6'); break;
      case '6': reply('5'); break;
      case '5': {
        const std::uint32_t chunk = ++chunks;
        reply('5');  // chunk 1's answer, then each time the answer owed to the chunk before
        if (chunk == lastChunk) {
          refusal = std::thread([&, path] {
            std::this_thread::sleep_for(20ms);
            bus->SendInputReport(path, InputReport('8'));
            lastRefused = true;
          });
        }
        break;
      }
    }
  });
  RecordingHost& main = StartLink(image);
  RecordingHost window(image, "", "");

  const Lines log = Flash(window, kShortLimit);
  if (refusal.joinable()) refusal.join();
  bus->SetOutputHandler({});

  ASSERT_TRUE(lastRefused);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back(), lt::kUpdateSuccess);
  EXPECT_EQ(log.back(), lt::kUpdatingAbort);
  if (GetParam() == kApp) {
    EXPECT_EQ(main.Lines(), Refused(kApp));
  }
  ExpectIdle();
}

// A late copy of the "6" that answered the choice of image, landing beside a
// chunk's "5", looks like the device asking for the size again. A device that
// did not ask takes the size as a new image and starts over; the job must then
// never report success. Whatever the job makes of it, a success means the
// device holds the whole image.
TEST_P(UsbIntegrity, ALateCopyOfTheSizeRequestNeverGivesAFalseSuccess) {
  PlugDevice();  // the identity; the answers below are this test's own
  const std::string image = Image(2 * kBlockSize);
  const Bytes expected = SentBlocks(file);
  for (const bool copyFirst : {false, true}) {
    for (std::uint32_t copyAt = 1; copyAt <= 2 * kChunksPerBlock; copyAt += 3) {
      SCOPED_TRACE(std::string(copyFirst ? "the copy in front of" : "the copy behind") + " chunk " +
                   std::to_string(copyAt) + "'s answer");
      std::mutex mutex;
      Bytes stored;
      std::uint32_t chunks = 0;
      bus->SetOutputHandler([&](const std::string& path, const Bytes& report) {
        const auto reply = [&](char code) { bus->SendInputReport(path, InputReport(code)); };
        std::lock_guard lock(mutex);
        switch (report[1]) {
          case '0': bus->SendInputReport(path, InputReport('0', 3, "VX1")); break;
          case '1': reply('2'); break;
          case 'A':
          case 'B': reply('6'); break;
          case '6':
            stored.clear();  // it never asked: a new image
            reply('5');
            break;
          case '5':
            stored.insert(stored.end(), report.begin() + 2, report.end());
            if (++chunks == copyAt && copyFirst) reply('6');
            reply('5');
            if (chunks == copyAt && !copyFirst) reply('6');
            break;
        }
      });
      RecordingHost& main = StartLink(image);
      RecordingHost window(image, "", "");
      const Lines log = Flash(window, kShortLimit);
      bus->SetOutputHandler({});
      (void)main;

      ASSERT_FALSE(log.empty());
      std::lock_guard lock(mutex);
      if (log.back() == lt::kUpdateSuccess) {
        EXPECT_TRUE(stored == expected) << "a success with " << stored.size() << " bytes held";
      } else {
        EXPECT_EQ(log.back(), lt::kUpdatingAbort);
      }
      ExpectIdle();
    }
  }
}

// The target goes away mid-image and another HID device appears under the
// same path (hidraw numbers are reused): it gets nothing, and the job waits
// for the target within its bound.
TEST_P(UsbIntegrity, ADifferentDeviceUnderTheSamePathGetsNothing) {
  struct Case {
    const char* name;
    bool targetReturns;
  };
  for (const Case c : {Case{"the target stays away", false}, Case{"the target comes back", true}}) {
    SCOPED_TRACE(c.name);
    UsbDeviceOptions options;
    options.unplugAfterChunks = 3;
    if (c.targetReturns) options.replugAfter = 600ms;
    PlugDevice(options);
    const std::string image = Image(3 * kBlockSize);
    StartLink(image);
    RecordingHost window(image, "", "");
    RecordingHost& host = GetParam() == kApp ? *mainWindow : window;
    Session& running = SessionWith(c.targetReturns ? kGenerousLimit : 1500ms);
    ASSERT_TRUE(running.Start(host.Request(GetParam(), LinkKind::Usb), &host,
                              [&host](const JobEvent& event) { host.Record(event); }));
    HidLink& link = running.Hid();
    ASSERT_TRUE(SpinUntil([&] { return device->Model().Received().size() > 0 && !link.Connected(); }));

    // Another device under the path, which would answer anything.
    const std::size_t writtenBefore = bus->Written().size();
    const int opensBefore = bus->OpensMade();
    bus->Plug({kPath, HidAttributes{kTargetVendorId, kTargetProductId, 0x0100}, {}});
    ASSERT_TRUE(SpinUntil([&] { return bus->OpensMade() > opensBefore; })) << "the arrival was looked at";
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(bus->OpenReaders(kPath), 0) << "nothing stays open on the other device";
    if (c.targetReturns) {
      // It goes before the target's return, as a technician swaps units.
      bus->Unplug(kPath);
    }
    ASSERT_TRUE(SpinUntil([&] { return host.Finished(); }, 30s));
    if (!c.targetReturns) {
      EXPECT_EQ(bus->Written().size(), writtenBefore) << "a report went to the other device";
    }

    if (c.targetReturns) {
      EXPECT_EQ(host.Lines().back(), lt::kUpdateSuccess);
      EXPECT_EQ(device->Model().LastImage(), SentBlocks(file));
    } else {
      EXPECT_EQ(host.Lines(), Aborted(GetParam(), {lt::kDeviceDoesNotAnswer}));
      EXPECT_EQ(device->Model().CompletedImages(), 0);
    }
    ExpectIdle();
    FreshBus();
  }
}

INSTANTIATE_TEST_SUITE_P(BothJobs, UsbIntegrity, ::testing::Values(kBoot, kApp),
                         [](const auto& param) { return param.param == kBoot ? "BootLoader" : "Application"; });

// While a job waits for its device to come back, a second Upgrade neither
// rescans nor reopens the link under it, even with another device present.
TEST_F(UsbJobs, AnUpgradeUnderARunningJobLeavesTheLinkAlone) {
  UsbDeviceOptions options;
  options.unplugAfterChunks = 2;
  PlugDevice(options);
  const std::string image = Image(600);
  Session& running = SessionWith(1s);
  RecordingHost host(image, "", "");
  ASSERT_TRUE(running.Start(host.Request(kBoot, LinkKind::Usb), &host,
                            [&host](const JobEvent& event) { host.Record(event); }));
  HidLink& link = running.Hid();
  ASSERT_TRUE(SpinUntil([&] { return device->Model().Received().size() > 0 && !link.Connected(); }));
  bus->AddInterface({"/dev/hidraw1", kTarget, {}});
  const int opensBefore = bus->OpensMade();

  RecordingHost other(image, "", "");
  const auto record = [&other](const JobEvent& event) { other.Record(event); };
  EXPECT_FALSE(running.Start(other.Request(kApp, LinkKind::Usb), &other, record));
  EXPECT_FALSE(running.Start(other.Request(kBoot, LinkKind::Usb), &other, record));

  EXPECT_TRUE(other.Lines().empty());
  EXPECT_EQ(bus->OpensMade(), opensBefore);
  EXPECT_EQ(link.DevicePath(), kPath);
  ASSERT_TRUE(SpinUntil([&] { return host.Finished(); }, 30s));
  ExpectIdle();
}

// A connection that breaks without the device's removal being announced:
// the link counts as down, and the next Upgrade opens it anew.
TEST_F(UsbJobs, ALinkThatBrokeIsOpenedAgainByTheNextJob) {
  PlugDevice();
  const std::string image = Image(300);
  StartLink();
  RecordingHost first(image, "", "");
  ASSERT_TRUE(RunJob(kBoot, first));
  ASSERT_EQ(first.Lines().back(), lt::kUpdateSuccess);
  HidLink& link = session->Hid();
  ASSERT_TRUE(link.Connected());

  bus->BreakChannels(kPath);
  ASSERT_TRUE(SpinUntil([&] { return !link.Connected(); })) << "the failed read marks the link down";

  RecordingHost second(image, "", "");
  ASSERT_TRUE(RunJob(kBoot, second));
  EXPECT_EQ(second.Lines().back(), lt::kUpdateSuccess);
  EXPECT_EQ(device->Model().CompletedImages(), 2);
  ExpectIdle();
}

// The image file is cut short while its blocks go out: the device must not
// be sent the same buffer again for the blocks the file no longer has.
TEST_F(UsbJobs, AnImageCutShortWhileItIsSentEndsTheJob) {
  PlugDevice();
  const std::string image = Image(48 * kBlockSize);
  // It acts on the job's own thread: the job is run directly.
  class TruncatingHost : public RecordingHost {
   public:
    using RecordingHost::RecordingHost;

   protected:
    void OnEvent(const JobEvent& event) override {
      if (event.type == JobEvent::Type::ProgressPos && event.value == 2) {
        EXPECT_EQ(::truncate(Request(kBoot).imagePath.c_str(), kBlockSize), 0);
      }
    }
  } host(image, "", "");
  EXPECT_FALSE(RunJobHere(kBoot, host));
  EXPECT_EQ(host.Lines(), Aborted(kBoot, {}));
  EXPECT_EQ(device->Model().CompletedImages(), 0);
  ExpectIdle();
}

// A FIFO named as the image: refused at once, never opened for a wait.
TEST_F(UsbJobs, AFifoAsTheImageIsRefusedAtOnce) {
  PlugDevice();
  StartLink();
  const std::string fifo = folder.File("image.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RecordingHost host(fifo, "", "");
  ASSERT_TRUE(RunJob(kBoot, host, kShortLimit));
  EXPECT_EQ(host.Lines(), (Lines{lt::kCantOpenBootLoaderFile, lt::kUpdatingAbort}));
  EXPECT_TRUE(bus->Written().empty());
  ExpectIdle();
}

}  // namespace
}  // namespace corvane::testing
