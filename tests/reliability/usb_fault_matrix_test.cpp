// The USB fault matrix: at each step of the exchange the simulated device on
// the virtual HID bus answers wrongly, late, not at all, behind a garbage
// report, with a report of the wrong size, or goes away. Every row must end
// within its bound with the expected log, leave the session free, and the
// next job must flash its image byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "hid/virtual_hid_bus.h"
#include "jobs/image_file.h"
#include "jobs/log_text.h"
#include "serial/system_serial_port.h"
#include "session/session.h"
#include "tests/hid/hid_test_support.h"
#include "tests/reliability/fault_kinds.h"
#include "tests/reliability/fault_matrix_rows.h"
#include "tests/support/recording_host.h"
#include "tests/support/sanitizer_slowdown.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/devsim_options.h"
#include "tools/devsim/usb_virtual_device.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using devsim::UsbReplyFault;
using devsim::UsbStep;
namespace lt = log_text;

// The job's bound on each wait for the device, shortened from the program's
// 30 s so that the rows which run into it take a second each.
constexpr milliseconds kWaitLimit = 1s;
// Everything a row does not make wait is answered at once on the virtual bus
// and takes far less than one wait limit on a busy machine (that work runs
// kSanitizerSlowdown times slower under a sanitizer).
constexpr milliseconds kUnhinderedParts = kWaitLimit * kSanitizerSlowdown;
constexpr milliseconds kNoWait{0};
constexpr std::size_t kImageBlocks = 3;
// Block 2, chunk 2: a fault in the middle of the data phase.
constexpr std::uint32_t kFaultyChunk = 10;

const std::string kVersion = "Bios Version: VX300 BL 2.03\r\n";
constexpr auto kBoot = JobKind::BootLoader;
constexpr auto kApp = JobKind::Application;

struct FaultRow {
  std::string name;
  UsbStep step;
  Fault fault;
  JobKind kind;
  Lines log;
  milliseconds faultWait;  // the longest the fault can hold the job up
};

Lines Success(JobKind kind) {
  return kind == kBoot ? Lines{kVersion, lt::kUpdating, lt::kLineEnd, lt::kUpdateSuccess}
                       : Lines{lt::kUpdating, lt::kUpdateSuccess};
}

// What the job has logged before it sends the step's report.
Lines LoggedBefore(UsbStep step, JobKind kind) {
  Lines lines;
  if (kind == kBoot && step != UsbStep::Version) lines.push_back(kVersion);
  if (step == UsbStep::Size || step == UsbStep::Chunk) lines.push_back(lt::kUpdating);
  return lines;
}

// The job gave up waiting for the step's answer.
Lines NoAnswer(UsbStep step, JobKind kind) {
  Lines lines = LoggedBefore(step, kind);
  lines.insert(lines.end(), {lt::kDeviceDoesNotAnswer, lt::kUpdatingAbort});
  return lines;
}

// The wrong answer each step gets, and what the job makes of it. The job
// follows the device's replies, so most wrong answers send it back a step.
std::uint8_t WrongAnswer(UsbStep step) {
  switch (step) {
    case UsbStep::Version: return '2';  // skips the version line and the hello
    case UsbStep::Hello: return '5';    // data asked for before the size
    case UsbStep::Target: return '2';   // the target again
    case UsbStep::Size: return '2';     // the target and the size again
    case UsbStep::Chunk: return '8';    // the image refused
  }
  return 0;
}

// One row per fault at a step, for one job kind.
std::vector<FaultRow> StepRows(const std::string& stepName, UsbStep step, JobKind kind, Lines wrongLog) {
  const Lines success = Success(kind);
  const Lines noAnswer = NoAnswer(step, kind);
  return {
      {stepName + "Wrong", step, Fault::Wrong, kind, std::move(wrongLog), kNoWait},
      {stepName + "LateWithin", step, Fault::LateWithin, kind, success, kWaitLimit / 2},
      // The late answer comes when no job runs any more and is dropped.
      {stepName + "LateBeyond", step, Fault::LateBeyond, kind, noAnswer, kWaitLimit},
      {stepName + "Silent", step, Fault::Silent, kind, noAnswer, kWaitLimit},
      {stepName + "Garbage", step, Fault::Garbage, kind, success, kNoWait},
      {stepName + "OversizedReport", step, Fault::OversizedReport, kind, noAnswer, kWaitLimit},
      {stepName + "UndersizedReport", step, Fault::UndersizedReport, kind, noAnswer, kWaitLimit},
      {stepName + "Gone", step, Fault::Gone, kind, noAnswer, kWaitLimit},
  };
}

std::vector<FaultRow> AllRows() {
  std::vector<FaultRow> rows;
  const auto add = [&rows](std::vector<FaultRow> more) { rows.insert(rows.end(), more.begin(), more.end()); };
  add(StepRows("Version", UsbStep::Version, kBoot, {lt::kUpdating, lt::kLineEnd, lt::kUpdateSuccess}));
  add(StepRows("Hello", UsbStep::Hello, kApp, {lt::kUpdatingAbort}));
  add(StepRows("Target", UsbStep::Target, kBoot, Success(kBoot)));
  add(StepRows("Size", UsbStep::Size, kApp, {lt::kUpdating, lt::kUpdating, lt::kUpdateSuccess}));
  add(StepRows("BootLoaderChunk", UsbStep::Chunk, kBoot, {kVersion, lt::kUpdating, lt::kUpdatingAbort}));
  add(StepRows("ApplicationChunk", UsbStep::Chunk, kApp,
               {lt::kUpdating, lt::kWrongApplicationFile, lt::kUpdatingAbort}));
  return rows;
}

// The row's device for a job that waits at most `waitLimit` for each reply.
devsim::UsbDeviceOptions FaultyDevice(const FaultRow& row, milliseconds waitLimit = kWaitLimit) {
  UsbReplyFault fault{row.step, UsbReplyFault::Kind::Silent, row.step == UsbStep::Chunk ? kFaultyChunk : 1};
  switch (row.fault) {
    case Fault::Wrong:
      fault.kind = UsbReplyFault::Kind::Wrong;
      fault.code = WrongAnswer(row.step);
      break;
    case Fault::LateWithin:
      fault.kind = UsbReplyFault::Kind::Late;
      fault.delay = waitLimit / 2;
      break;
    case Fault::LateBeyond:
      fault.kind = UsbReplyFault::Kind::Late;
      fault.delay = waitLimit * 5 / 4;
      break;
    case Fault::Silent: fault.kind = UsbReplyFault::Kind::Silent; break;
    case Fault::Garbage: fault.kind = UsbReplyFault::Kind::Garbage; break;
    case Fault::OversizedReport: fault.kind = UsbReplyFault::Kind::Oversized; break;
    case Fault::UndersizedReport: fault.kind = UsbReplyFault::Kind::Undersized; break;
    case Fault::Gone: fault.kind = UsbReplyFault::Kind::Gone; break;
    case Fault::DamagedAck:
    case Fault::RefusedOnce:
    case Fault::RefusedOnceDoubled: ADD_FAILURE() << "USB replies carry no acknowledgement byte"; break;
  }
  devsim::UsbDeviceOptions options;
  options.replyFaults = {fault};
  return options;
}

std::string RowName(const ::testing::TestParamInfo<FaultRow>& info) { return info.param.name; }
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

class UsbFaultMatrix : public ::testing::TestWithParam<FaultRow> {
 protected:
  UsbFaultMatrix() { session.StartUsbLink(); }
  ~UsbFaultMatrix() override {
    session.Stop();
    device.reset();
  }

  void PlugDevice(devsim::UsbDeviceOptions options) {
    device.reset();
    device = std::make_unique<devsim::VirtualUsbDevice>(busFolder, "corvane-vx300", std::move(options));
    std::string error;
    ASSERT_TRUE(device->Start(error)) << error;
  }

  struct Run {
    Lines log;
    milliseconds took;
    bool endedInBound = false;
  };

  // Presses Upgrade in the kind's window and waits for the job's end, at most
  // for `bound`; then, however long it takes, for the job to end.
  Run RunJob(JobKind kind, const Bytes& image, milliseconds bound) {
    const std::string path = folder.WriteFile("image.bin", image);
    RecordingHost bootLoaderWindow(path, "", "");
    RecordingHost& host = kind == kBoot ? bootLoaderWindow : mainWindow;
    const std::size_t linesBefore = host.Lines().size();

    const int finishedBefore = host.FinishedCount();
    const auto ended = [&] { return host.FinishedCount() > finishedBefore; };
    const auto start = std::chrono::steady_clock::now();
    Run run;
    if (!session.Start(host.Request(kind, LinkKind::Usb), &host,
                       [&host](const JobEvent& event) { host.Record(event); })) {
      ADD_FAILURE() << "no job started";
      return run;
    }
    run.endedInBound = SpinUntil(ended, bound);
    run.took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (!run.endedInBound) ADD_FAILURE() << "the job did not end within " << bound.count() << " ms";
    SpinUntil(ended, 10 * kWaitLimit);
    const Lines all = host.Lines();
    run.log.assign(all.begin() + static_cast<std::ptrdiff_t>(linesBefore), all.end());
    return run;
  }

  void ExpectToolReady() { EXPECT_FALSE(session.JobRunning()); }

  TempFolder folder;
  const std::string busFolder = folder.File("bus");
  // The main window: it hosts the application jobs.
  RecordingHost mainWindow{folder.File("image.bin"), "", ""};
  std::unique_ptr<devsim::VirtualUsbDevice> device;
  Session session{[this] {
    SessionOptions options(MakeVirtualHidBus(busFolder), MakeSystemSerialPort);
    options.usbWaitLimit = kWaitLimit;
    return options;
  }()};
};

TEST_P(UsbFaultMatrix, EndsInBoundLogsItsOutcomeAndLeavesTheToolReady) {
  const FaultRow& row = GetParam();
  PlugDevice(FaultyDevice(row));
  const Bytes image = PatternBytes(kImageBlocks * kBlockSize, 21);

  const Run faulty = RunJob(row.kind, image, row.faultWait + kUnhinderedParts);
  ASSERT_TRUE(faulty.endedInBound);
  EXPECT_EQ(device->Model().Injected().count, 1u) << "the row's fault never went out";
  EXPECT_EQ(faulty.log, row.log);
  const bool succeeded = !faulty.log.empty() && faulty.log.back() == lt::kUpdateSuccess;
  if (succeeded) {
    EXPECT_EQ(device->Model().CompletedImages(), 1) << "success without a whole image";
    EXPECT_EQ(device->Model().LastImage(), SentBlocks(image)) << "success with an image the device does not hold";
  }
  ExpectToolReady();

  // The next job: a device that went away is plugged in again (a new one
  // under the same path); any other first gives its late answer, if any.
  if (row.fault == Fault::Gone) {
    PlugDevice({});
  } else {
    ASSERT_TRUE(device->WaitForLateReplies(2 * kWaitLimit));
  }
  const int imagesBefore = device->Model().CompletedImages();
  const Bytes next = PatternBytes(2 * kBlockSize, 22);
  const Run good = RunJob(row.kind, next, kUnhinderedParts);
  ASSERT_TRUE(good.endedInBound);
  EXPECT_EQ(good.log, Success(row.kind));
  EXPECT_EQ(device->Model().CompletedImages(), imagesBefore + 1);
  EXPECT_EQ(device->Model().LastImage(), SentBlocks(next));
  ExpectToolReady();
}

INSTANTIATE_TEST_SUITE_P(UsbSteps, UsbFaultMatrix, ::testing::ValuesIn(AllRows()), RowName);

// scripts/compare-matrix-rows.sh makes each row's device with corvane-devsim's
// options from fault_matrix_rows.txt: they must make the device of the row,
// late as the program's own wait limit makes it late.
TEST(UsbFaultMatrixCommandLine, EveryRowsOptionsMakeItsDevice) {
  const std::vector<CommandLineRow> lines = CommandLineRowsOf("usb");
  const std::vector<FaultRow> rows = AllRows();
  EXPECT_EQ(lines.size(), rows.size());
  for (const FaultRow& row : rows) {
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&](const CommandLineRow& l) { return l.name == row.name; });
    if (line == lines.end()) {
      ADD_FAILURE() << row.name << " is not in the file";
      continue;
    }
    EXPECT_EQ(line->job, row.kind == kBoot ? "boot" : "app") << row.name;
    devsim::UsbCommandLine parsed;
    std::string error;
    // The script gives each row a bus folder of its own.
    std::vector<std::string> arguments = {"--bus", "unused"};
    arguments.insert(arguments.end(), line->arguments.begin(), line->arguments.end());
    EXPECT_TRUE(devsim::ParseUsbCommandLine(arguments, parsed, error)) << row.name << ": " << error;
    EXPECT_TRUE(parsed.device == FaultyDevice(row, kHidDeviceWaitLimit)) << row.name << ": not the row's device";
  }
}

}  // namespace
}  // namespace corvane::testing
