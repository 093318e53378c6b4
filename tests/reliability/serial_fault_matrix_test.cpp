// The serial fault matrix: at each step of the exchange the simulated device
// answers wrongly, late, not at all, behind noise, or goes away. Every row must
// end within its bound with the expected log, leave the session free and the
// link closed, and the next job on a ready device must flash its image
// byte for byte.
#include <QCoreApplication>
#include <algorithm>

#include "jobs/image_file.h"
#include "jobs/log_text.h"
#include "jobs/serial_job.h"
#include "hid/virtual_hid_bus.h"
#include "session/session.h"
#include "tests/jobs/serial_job_fixture.h"
#include "tests/reliability/fault_kinds.h"
#include "tests/reliability/fault_matrix_rows.h"
#include "tests/support/sanitizer_slowdown.h"
#include "tools/devsim/devsim_options.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Lines = std::vector<std::string>;
using devsim::DeviceStep;
using devsim::StepFault;
namespace lt = log_text;

// What the host reads after each step, and so how late "late" is.
constexpr std::size_t kBootVersionReadSize = 30;
const milliseconds kReplyBound = TransferTimeout(1);
const milliseconds kBootVersionBound = TransferTimeout(kBootVersionReadSize);
// A frame the device never acknowledges goes out kMaxFrameSends times, each
// waiting at most one reply bound (a frame write to a pty never waits).
const milliseconds kFrameRoundsBound = kMaxFrameSends * kReplyBound;
// Everything a row does not make wait is answered at once on a pty and takes
// far less than one reply bound on a busy machine (that work runs
// kSanitizerSlowdown times slower under a sanitizer); but the boot loader
// job's version read waits for its time-out whenever the text is not complete
// when it starts, which the shortened pause after '0' does not ensure there.
milliseconds PromptPartsAllowance(JobKind kind) {
  const milliseconds work = kReplyBound * kSanitizerSlowdown;
  return kind == JobKind::BootLoader ? work + kBootVersionBound : work;
}

const std::string kBootVersion = "Bios Version: VX300 BL 2.03\r\n";
const std::string kAppVersion = "Bios Version: VX300 APP 1.1.1\r\n";
const std::string kNoVersion = "Bios Version: \r\n";
const std::string kJunkVersionText("\0\xFF\x7Fjunk", 7);
const Bytes kNoise = {0x00, 0xFF, 0x55};
constexpr std::uint32_t kFaultyFrame = 2;
constexpr std::size_t kImageBlocks = 3;

// Rows whose outcome the protocol cannot decide: the device accepted a frame
// but the tool did not see its 'G', so the frame goes again and the device may
// take it for the next block. The tool must then not report success unless the
// device holds the image whole and correct.
const Lines kUndecidable = {};

struct FaultRow {
  const char* name;
  DeviceStep step;
  Fault fault;
  JobKind kind;
  Lines log;            // kUndecidable: success only with the whole image
  milliseconds faultWait;  // the longest the fault can hold the job up
};

const Lines kBootSuccess = {kBootVersion, lt::kUpdating, lt::kUpdateSuccess};
const Lines kAppSuccess = {kAppVersion, lt::kUpdating, lt::kUpdateSuccess};
const Lines kBootAbort = {kBootVersion, lt::kUpdatingAbort};
const Lines kAppAbort = {lt::kUpdatingAbort};
const Lines kBootSizeRefused = {kBootVersion, lt::kUpdating, lt::kWrongBootLoaderFile, lt::kUpdatingAbort};
const Lines kAppFrameGivenUp = {kAppVersion, lt::kUpdating, lt::kDeviceDoesNotAnswer, lt::kUpdatingAbort};
constexpr auto kBoot = JobKind::BootLoader;
constexpr auto kApp = JobKind::Application;
const milliseconds kNoWait{0};

const FaultRow kRows[] = {
    // '0' of the boot loader job: any text is shown as it came; a missing one
    // leaves the line empty.
    {"VersionWrong", DeviceStep::VersionRequest, Fault::Wrong, kBoot,
     {"Bios Version: " + kJunkVersionText + "\r\n", lt::kUpdating, lt::kUpdateSuccess}, kNoWait},
    {"VersionLateWithin", DeviceStep::VersionRequest, Fault::LateWithin, kBoot, kBootSuccess, kBootVersionBound},
    // The late text arrives while the host waits for '2' and is taken for it.
    {"VersionLateBeyond", DeviceStep::VersionRequest, Fault::LateBeyond, kBoot, {kNoVersion, lt::kUpdatingAbort},
     kBootVersionBound + kReplyBound},
    {"VersionSilent", DeviceStep::VersionRequest, Fault::Silent, kBoot,
     {kNoVersion, lt::kUpdating, lt::kUpdateSuccess}, kBootVersionBound},
    {"VersionGarbage", DeviceStep::VersionRequest, Fault::Garbage, kBoot,
     {"Bios Version: " + std::string(kNoise.begin(), kNoise.end()) + "VX300 BL 2.03\r\n", lt::kUpdating,
      lt::kUpdateSuccess},
     kNoWait},
    {"VersionGone", DeviceStep::VersionRequest, Fault::Gone, kBoot, {kNoVersion, lt::kUpdatingAbort}, kNoWait},

    // '1'
    {"HelloWrong", DeviceStep::Hello, Fault::Wrong, kBoot, kBootAbort, kNoWait},
    {"HelloLateWithin", DeviceStep::Hello, Fault::LateWithin, kBoot, kBootSuccess, kReplyBound},
    {"HelloLateBeyond", DeviceStep::Hello, Fault::LateBeyond, kBoot, kBootAbort, kReplyBound},
    {"HelloSilent", DeviceStep::Hello, Fault::Silent, kBoot, kBootAbort, kReplyBound},
    {"HelloGarbage", DeviceStep::Hello, Fault::Garbage, kBoot, kBootAbort, kNoWait},
    {"HelloGone", DeviceStep::Hello, Fault::Gone, kBoot, kBootAbort, kNoWait},

    // The echo of '8', with the application's version text behind it.
    {"EchoWrong", DeviceStep::RateCheck, Fault::Wrong, kApp, kAppAbort, kNoWait},
    {"EchoLateWithin", DeviceStep::RateCheck, Fault::LateWithin, kApp, kAppSuccess, kReplyBound},
    {"EchoLateBeyond", DeviceStep::RateCheck, Fault::LateBeyond, kApp, kAppAbort, kReplyBound},
    {"EchoSilent", DeviceStep::RateCheck, Fault::Silent, kApp, kAppAbort, kReplyBound},
    {"EchoGarbage", DeviceStep::RateCheck, Fault::Garbage, kApp, kAppAbort, kNoWait},
    {"EchoGone", DeviceStep::RateCheck, Fault::Gone, kApp, kAppAbort, kNoWait},

    // The size word.
    {"SizeWrong", DeviceStep::SizeWord, Fault::Wrong, kBoot, kBootSizeRefused, kNoWait},
    {"SizeLateWithin", DeviceStep::SizeWord, Fault::LateWithin, kBoot, kBootSuccess, kReplyBound},
    {"SizeLateBeyond", DeviceStep::SizeWord, Fault::LateBeyond, kBoot, kBootSizeRefused, kReplyBound},
    {"SizeSilent", DeviceStep::SizeWord, Fault::Silent, kBoot, kBootSizeRefused, kReplyBound},
    {"SizeGarbage", DeviceStep::SizeWord, Fault::Garbage, kBoot, kBootSizeRefused, kNoWait},
    {"SizeGone", DeviceStep::SizeWord, Fault::Gone, kBoot, kBootSizeRefused, kNoWait},

    // Frame 2 of 3. A 'G' that comes after another answer to the frame is
    // followed by one reply bound's wait for a second answer.
    {"FrameRefused", DeviceStep::Frame, Fault::Wrong, kApp, kAppFrameGivenUp, kNoWait},
    {"FrameRefusedOnce", DeviceStep::Frame, Fault::RefusedOnce, kApp, kAppSuccess, kReplyBound},
    // The refusal's second 'N' is read before the resend; the resend's second
    // 'G' then looks like its answer behind the first send's late 'G'. The
    // device holds the block once, but the tool cannot tell and gives it up.
    {"FrameRefusedOnceDoubled", DeviceStep::Frame, Fault::RefusedOnceDoubled, kApp, kAppFrameGivenUp, kNoWait},
    // The resend lands as block 3 and is answered once; block 3 then meets a
    // device that is done.
    {"FrameDamagedAck", DeviceStep::Frame, Fault::DamagedAck, kApp, kUndecidable, kReplyBound + kFrameRoundsBound},
    {"FrameLateWithin", DeviceStep::Frame, Fault::LateWithin, kApp, kAppSuccess, kReplyBound},
    // The late 'G' comes while the host waits on the resend, and the device
    // takes the resend for block 3 and answers it too: the first send's wait,
    // the resend's wait and the check that catches that second answer.
    {"FrameLateBeyond", DeviceStep::Frame, Fault::LateBeyond, kApp, kAppFrameGivenUp, 3 * kReplyBound},
    {"FrameSilent", DeviceStep::Frame, Fault::Silent, kApp, kAppFrameGivenUp, kFrameRoundsBound},
    // The 'G' behind the noise is found before the frame would go again.
    {"FrameGarbage", DeviceStep::Frame, Fault::Garbage, kApp, kAppSuccess, kReplyBound},
    {"FrameGone", DeviceStep::Frame, Fault::Gone, kApp, kAppFrameGivenUp, kNoWait},
};

milliseconds ReadBound(DeviceStep step) {
  return step == DeviceStep::VersionRequest ? kBootVersionBound : kReplyBound;
}

// Boot loader jobs run against a device that answers at once: their shortened
// wait after '0' is shorter than the version text's line time at 9600 baud.
// Application jobs meet a device that takes real line time.
devsim::SerialDeviceOptions ReadyDevice(JobKind kind) {
  devsim::SerialDeviceOptions options;
  options.paceAtLineRate = kind == JobKind::Application;
  return options;
}

devsim::SerialDeviceOptions FaultyDevice(const FaultRow& row) {
  devsim::SerialDeviceOptions options = ReadyDevice(row.kind);
  const auto stepFault = [&](StepFault::Kind kind, milliseconds delay = {}, Bytes noise = {}) {
    // Only a frame fault picks its frame; any other step has one answer.
    const std::uint32_t frame = row.step == DeviceStep::Frame ? kFaultyFrame : 0;
    options.stepFaults.push_back({row.step, kind, frame, static_cast<int>(delay.count()), std::move(noise)});
  };
  const auto overrideReply = [&](devsim::ReplyOverride reply) {
    switch (row.step) {
      case DeviceStep::Hello: options.replyToHello = reply; break;
      case DeviceStep::RateCheck: options.replyToEcho = reply; break;
      case DeviceStep::SizeWord: options.replyToSize = reply; break;
      default: ADD_FAILURE() << "no reply override at this step";
    }
  };
  switch (row.fault) {
    case Fault::Wrong:
      if (row.step == DeviceStep::VersionRequest) {
        options.bootLoaderVersion = kJunkVersionText;
      } else if (row.step == DeviceStep::Frame) {
        options.nakFrames = {kFaultyFrame};
        options.naksPerFrame = kMaxFrameSends;
      } else {
        overrideReply(std::optional<std::uint8_t>('X'));
      }
      break;
    case Fault::DamagedAck: options.corruptFrames = {kFaultyFrame}; break;
    case Fault::RefusedOnce: options.nakFrames = {kFaultyFrame}; break;
    case Fault::RefusedOnceDoubled:
      options.nakFrames = {kFaultyFrame};
      options.duplicateFrames = {kFaultyFrame};
      break;
    case Fault::LateWithin: stepFault(StepFault::Kind::Late, ReadBound(row.step) / 2); break;
    case Fault::LateBeyond: stepFault(StepFault::Kind::Late, ReadBound(row.step) * 5 / 4); break;
    case Fault::Silent:
      if (row.step == DeviceStep::VersionRequest) {
        options.bootLoaderVersion.clear();
      } else if (row.step == DeviceStep::Frame) {
        options.silentAfterFrames = kFaultyFrame - 1;
      } else {
        overrideReply(std::optional<std::uint8_t>());
      }
      break;
    case Fault::Garbage: stepFault(StepFault::Kind::Noise, {}, kNoise); break;
    case Fault::Gone: stepFault(StepFault::Kind::Vanish); break;
    case Fault::OversizedReport:
    case Fault::UndersizedReport: ADD_FAILURE() << "a serial line carries no reports"; break;
  }
  return options;
}

std::string RowName(const ::testing::TestParamInfo<FaultRow>& info) { return info.param.name; }
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

class SerialFaultMatrix : public SerialJobFixture, public ::testing::WithParamInterface<FaultRow> {
 protected:
  struct Run {
    std::unique_ptr<RecordingHost> host;
    milliseconds took;
    bool ended;
    bool endedInBound;
  };

  // Starts the job as a window would and waits for its thread to end, at most
  // for the job's own (shortened) sleeps plus `deviceWaits`: the job's bound.
  Run RunJob(JobKind kind, const std::string& imagePath, milliseconds deviceWaits) {
    {
      std::lock_guard lock(sleepsMutex);
      sleeps.clear();
    }
    Run run{Host(imagePath), {}, false, false};
    RecordingHost& host = *run.host;
    const auto start = std::chrono::steady_clock::now();
    const bool started =
        session.Start(host.Request(kind), &host, [&host](const JobEvent& event) { host.Record(event); });
    EXPECT_TRUE(started);
    while (started && !host.Finished() && std::chrono::steady_clock::now() - start < SleptShortened() + deviceWaits)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    run.took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    run.ended = host.Finished();
    run.endedInBound = run.ended;
    if (!run.ended) ADD_FAILURE() << "the job did not end within its bound, " << run.took.count() << " ms";
    // The job reports to the host to its end: wait for it, however long it takes.
    while (started && !host.Finished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    run.ended = host.Finished();
    return run;
  }

  milliseconds SleptShortened() {
    milliseconds total{0};
    for (milliseconds sleep : Sleeps()) total += sleep / kSleepShortening;
    return total;
  }

  void ExpectJobLeftNothingBehind() {
    EXPECT_FALSE(session.JobRunning());
    EXPECT_FALSE(session.Serial().IsOpen());
  }

  Session session{[this] {
    // No USB devices: an empty virtual bus.
    SessionOptions options(MakeVirtualHidBus(folder.File("bus")), MakeSystemSerialPort);
    options.sleep = fastSleep;
    return options;
  }()};
};

TEST_P(SerialFaultMatrix, EndsInBoundLogsItsOutcomeAndLeavesTheToolReady) {
  const FaultRow& row = GetParam();
  StartDevice(FaultyDevice(row));
  const Bytes image = PatternBytes(kImageBlocks * kBlockSize, 11);
  const int imagesBefore = device->CompletedImages();
  const int hangUpsBefore = device->HangUps();

  Run faulty =
      RunJob(row.kind, folder.WriteFile("faulty.bin", image), row.faultWait + PromptPartsAllowance(row.kind));
  ASSERT_TRUE(faulty.endedInBound);
  ExpectJobLeftNothingBehind();

  const Lines log = faulty.host->Lines();
  const bool succeeded = !log.empty() && log.back() == lt::kUpdateSuccess;
  if (succeeded) {
    EXPECT_EQ(device->CompletedImages(), imagesBefore + 1) << "success without a whole image";
    EXPECT_EQ(device->LastImage(), image) << "success with an image the device does not hold";
  }
  if (row.log == kUndecidable) {
    if (!succeeded) {
      EXPECT_EQ(log, kAppFrameGivenUp);
    }
  } else {
    EXPECT_EQ(log, row.log);
  }

  // The next job: a device that went away is a new one; any other has been
  // reset by the hang-up, once it has given its late answer, if any.
  if (row.fault == Fault::Gone) {
    StartDevice(ReadyDevice(row.kind));
  } else {
    device->SetOptions(ReadyDevice(row.kind));
    ASSERT_TRUE(device->WaitForHangUp(hangUpsBefore + 1, static_cast<int>((row.faultWait + kReplyBound).count())));
  }
  const Bytes next = PatternBytes(2 * kBlockSize, 12);
  const int imagesBeforeNext = device->CompletedImages();
  Run good = RunJob(row.kind, folder.WriteFile("next.bin", next), PromptPartsAllowance(row.kind));
  ASSERT_TRUE(good.endedInBound);
  EXPECT_EQ(good.host->Lines(), row.kind == kBoot ? kBootSuccess : kAppSuccess);
  EXPECT_EQ(device->CompletedImages(), imagesBeforeNext + 1);
  EXPECT_EQ(device->LastImage(), next);
  ExpectJobLeftNothingBehind();
}

INSTANTIATE_TEST_SUITE_P(SerialSteps, SerialFaultMatrix, ::testing::ValuesIn(kRows), RowName);

// scripts/compare-matrix-rows.sh makes each row's device with corvane-devsim's
// options from fault_matrix_rows.txt: they must make the device of the row.
TEST(SerialFaultMatrixCommandLine, EveryRowsOptionsMakeItsDevice) {
  const std::vector<CommandLineRow> lines = CommandLineRowsOf("serial");
  EXPECT_EQ(lines.size(), std::size(kRows));
  for (const FaultRow& row : kRows) {
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&](const CommandLineRow& l) { return l.name == row.name; });
    if (line == lines.end()) {
      ADD_FAILURE() << row.name << " is not in the file";
      continue;
    }
    EXPECT_EQ(line->job, row.kind == kBoot ? "boot" : "app") << row.name;
    devsim::SerialCommandLine parsed;
    std::string error;
    EXPECT_TRUE(devsim::ParseSerialCommandLine(line->arguments, parsed, error)) << row.name << ": " << error;
    EXPECT_TRUE(parsed.device == FaultyDevice(row)) << row.name << ": not the row's device";
  }
}

}  // namespace
}  // namespace corvane::testing
