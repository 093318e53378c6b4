// The USB upgrade jobs against the simulated device on the in-process bus.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <algorithm>
#include <memory>
#include <thread>

#include "jobs/log_text.h"
#include "tests/hid/hid_test_support.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_fake_device.h"
#include "tests/usb_jobs/usb_job_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using devsim::UsbDeviceOptions;


// A report as the job writes it: id 0, code, then exactly these payload bytes.
Bytes Report(char code, const Bytes& payload) {
  Bytes report(2 + payload.size(), 0);
  report[1] = static_cast<std::uint8_t>(code);
  std::copy(payload.begin(), payload.end(), report.begin() + 2);
  return report;
}

Bytes SizePayload(std::uint32_t blocks) {
  const std::uint32_t size = blocks * 256;
  Bytes payload(32, 0);
  for (int i = 0; i < 4; ++i) payload[i] = static_cast<std::uint8_t>(size >> (8 * i));
  return payload;
}

// Every report of a whole exchange, starting from the program's first report.
std::vector<Bytes> ExpectedReports(JobKind kind, const Bytes& file) {
  const Bytes zeros(32, 0);
  const Bytes blocks = SentBlocks(file);
  std::vector<Bytes> reports;
  if (kind == JobKind::BootLoader) reports.push_back(Report('0', zeros));
  reports.push_back(Report('1', zeros));
  reports.push_back(Report(kind == JobKind::BootLoader ? 'A' : 'B', zeros));
  reports.push_back(Report('6', SizePayload(static_cast<std::uint32_t>(blocks.size() / 256))));
  for (std::size_t at = 0; at < blocks.size(); at += 32)
    reports.push_back(Report('5', Bytes(blocks.begin() + at, blocks.begin() + at + 32)));
  return reports;
}

struct SuccessCase {
  const char* name;
  JobKind kind;
  std::size_t size;
};

class UsbJobSuccess : public UsbJobs, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(UsbJobSuccess, SendsEveryReportLogsAndCountsBlocks) {
  const SuccessCase& c = GetParam();
  PlugDevice();
  const std::string image = Image(c.size);
  RecordingHost& main = StartLink(c.kind == JobKind::Application ? image : "");
  RecordingHost bootLoaderWindow(image, "", "");
  RecordingHost& host = c.kind == JobKind::BootLoader ? bootLoaderWindow : main;

  ASSERT_TRUE(RunJob(c.kind, host));

  const auto blocks = static_cast<std::uint32_t>((c.size + 255) / 256);
  EXPECT_EQ(bus->Written(), ExpectedReports(c.kind, file));
  EXPECT_EQ(device->Model().LastImage(), SentBlocks(file));
  if (c.kind == JobKind::BootLoader) {
    EXPECT_EQ(host.Lines(), (Lines{kVersion, log_text::kUpdating, "\r\n", log_text::kUpdateSuccess}));
    EXPECT_TRUE(main.Lines().empty()) << "the listener logs only in application mode";
    EXPECT_EQ(host.UpdatingAtLine(), 1u) << "the phase comes with its line";
  } else {
    EXPECT_EQ(host.Lines(), (Lines{log_text::kUpdating, log_text::kUpdateSuccess}));
    EXPECT_EQ(host.UpdatingAtLine(), 0u) << "the phase comes with its line";
  }
  EXPECT_EQ(host.RangeMax(), blocks);
  std::vector<std::uint32_t> positions;
  for (std::uint32_t block = 1; block <= blocks; ++block) positions.push_back(block);
  positions.push_back(0);
  EXPECT_EQ(host.Positions(), positions);
  // What the job says it sent is what the file held: a record's image.
  const QByteArray bytes(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
  EXPECT_EQ(host.ImageReadEvent().size, c.size);
  EXPECT_EQ(host.ImageReadEvent().sha256,
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
  ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbJobSuccess,
                         ::testing::Values(SuccessCase{"BootLoaderEmpty", JobKind::BootLoader, 0},
                                           SuccessCase{"BootLoader256", JobKind::BootLoader, 256},
                                           SuccessCase{"BootLoader257", JobKind::BootLoader, 257},
                                           SuccessCase{"BootLoader1000", JobKind::BootLoader, 1000},
                                           SuccessCase{"ApplicationEmpty", JobKind::Application, 0},
                                           SuccessCase{"Application256", JobKind::Application, 256},
                                           SuccessCase{"Application257", JobKind::Application, 257},
                                           SuccessCase{"Application100", JobKind::Application, 100}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(UsbJobs, A257ByteImagesSecondBlockIsItsLastByteThenTheFirstBlocksRest) {
  PlugDevice();
  RecordingHost& host = StartLink(Image(257));
  ASSERT_TRUE(RunJob(JobKind::Application, host));
  const Bytes image = device->Model().LastImage();
  ASSERT_EQ(image.size(), 512u);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 256), Bytes(file.begin(), file.begin() + 256));
  EXPECT_EQ(image[256], file[256]);
  EXPECT_EQ(Bytes(image.begin() + 257, image.end()), Bytes(file.begin() + 1, file.begin() + 256));
  EXPECT_EQ(bus->Written()[2], Report('6', SizePayload(2)));
}

TEST_F(UsbJobs, TheVersionLineShowsAtMostTheThirtyBytesTheReportHolds) {
  UsbDeviceOptions options;
  options.versionText = "0123456789abcdefghijABCDEFGHIJ-and-more";
  options.versionCount = 45;
  PlugDevice(options);
  StartLink();
  RecordingHost host(Image(10), "", "");
  ASSERT_TRUE(RunJob(JobKind::BootLoader, host));
  EXPECT_EQ(host.Lines().front(), "Bios Version: 0123456789abcdefghijABCDEFGHIJ\r\n");
}

TEST_F(UsbJobs, TwoVersionRepliesBeforeHelloGiveTwoLinesInApplicationMode) {
  UsbDeviceOptions options;
  options.extraVersionReplies = 2;
  PlugDevice(options);
  RecordingHost& host = StartLink(Image(300));
  ASSERT_TRUE(RunJob(JobKind::Application, host));
  EXPECT_EQ(host.Lines(), (Lines{kVersion, kVersion, log_text::kUpdating, log_text::kUpdateSuccess}));
}

TEST_F(UsbJobs, NoDeviceLogsOneLineAndStartsNothing) {
  StartLink();
  RecordingHost host(Image(10), "", "");
  EXPECT_FALSE(RunJob(JobKind::BootLoader, host));
  EXPECT_EQ(host.Lines(), Lines{log_text::kCantOpenPort});
  ExpectIdle();
}

// How a job goes wrong, and what each window's log then shows.
struct FailureCase {
  const char* name;
  JobKind kind;
  UsbDeviceOptions device;
  std::string path;  // "<image>" for a good image
  bool writesStall;
  Lines expectedLog;
  bool anythingSent;
  std::string reasonStart;  // of the job's one reason
};

UsbDeviceOptions With(std::function<void(UsbDeviceOptions&)> change) {
  UsbDeviceOptions options;
  change(options);
  return options;
}

// Short, so the cases that wait for a device that does not answer run fast.
constexpr auto kShortLimit = 300ms;

class UsbJobFailure : public UsbJobs, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UsbJobFailure, EndsWithItsLinesAndLeavesTheToolReady) {
  const FailureCase& c = GetParam();
  PlugDevice(c.device);
  const std::string image = Image(1000);
  const std::string path = c.path == "<image>" ? image : c.path;
  RecordingHost& main = StartLink(c.kind == JobKind::Application ? path : "");
  RecordingHost bootLoaderWindow(path, "", "");
  RecordingHost& host = c.kind == JobKind::BootLoader ? bootLoaderWindow : main;
  bus->SetWritesStall(c.writesStall);

  ASSERT_TRUE(RunJob(c.kind, host, kShortLimit));

  EXPECT_EQ(host.Lines(), c.expectedLog);
  EXPECT_EQ(!bus->Written().empty(), c.anythingSent);
  const std::vector<std::string> reasons = host.Reasons();
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0].rfind(c.reasonStart, 0), 0u) << reasons[0];
  ExpectIdle();

  // The next job, with a device that behaves and a good image, goes through.
  bus->SetWritesStall(false);
  PlugDevice();
  RecordingHost next(image, "", "");
  ASSERT_TRUE(RunJob(c.kind, next, kGenerousLimit));
  EXPECT_EQ(next.Lines().back(), log_text::kUpdateSuccess);
  EXPECT_EQ(device->Model().LastImage(), SentBlocks(file));
  ExpectIdle();
}

const std::string kAbort = log_text::kUpdatingAbort;
const std::string kNoAnswer = log_text::kDeviceDoesNotAnswer;

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbJobFailure,
    ::testing::Values(
        FailureCase{"BootLoaderEmptyPath", JobKind::BootLoader, {}, "", false,
                    {log_text::kCantOpenBootLoaderFile, kAbort}, false,
                    "no image file chosen"},
        FailureCase{"ApplicationMissingFile", JobKind::Application, {}, "/nonexistent/image.bin", false,
                    {log_text::kCantOpenApplicationFile, kAbort}, false,
                    "the image file \"/nonexistent/image.bin\" does not exist"},
        FailureCase{"BootLoaderRejected", JobKind::BootLoader, With([](auto& o) { o.rejectSize = true; }),
                    "<image>", false, {kVersion, log_text::kUpdating, log_text::kWrongBootLoaderFile, kAbort}, true,
                    "the device refused the image's size: check that it is a boot loader image"},
        FailureCase{"ApplicationRejected", JobKind::Application, With([](auto& o) { o.rejectSize = true; }),
                    "<image>", false, {log_text::kUpdating, log_text::kWrongApplicationFile, kAbort}, true,
                    "the device refused the image's size: check that it is an application image"},
        FailureCase{"BootLoaderAbortMidTransfer", JobKind::BootLoader,
                    With([](auto& o) { o.abortAtChunk = 5; }), "<image>", false,
                    {kVersion, log_text::kUpdating, kAbort}, true,
                    "the device refused chunk 5 and holds a partial image"},
        FailureCase{"ApplicationAbortMidTransfer", JobKind::Application,
                    With([](auto& o) { o.abortAtChunk = 5; }), "<image>", false,
                    {log_text::kUpdating, log_text::kWrongApplicationFile, kAbort}, true,
                    "the device refused chunk 5 and holds a partial image"},
        FailureCase{"BootLoaderSilentDevice", JobKind::BootLoader, With([](auto& o) { o.silent = true; }),
                    "<image>", false, {kNoAnswer, kAbort}, true,
                    "the device did not answer within 300 ms:"},
        FailureCase{"ApplicationFallsSilent", JobKind::Application,
                    With([](auto& o) { o.silentAfterChunks = 9; }), "<image>", false,
                    {log_text::kUpdating, kNoAnswer, kAbort}, true,
                    "the device did not answer within 300 ms and holds a partial image"},
        FailureCase{"BootLoaderStaysAway", JobKind::BootLoader,
                    With([](auto& o) { o.unplugAfterChunks = 3; }), "<image>", false,
                    {kVersion, log_text::kUpdating, kNoAnswer, kAbort}, true,
                    "the device went away and did not come back within 300 ms and holds a partial image"},
        // "5" to the hello asks for data before the size: nothing was sent,
        // so nothing may be reported as flashed.
        FailureCase{"BootLoaderDataBeforeSize", JobKind::BootLoader, With([](auto& o) {
                      o.replyFaults = {{devsim::UsbStep::Hello, devsim::UsbReplyFault::Kind::Wrong, 1, '5'}};
                    }),
                    "<image>", false, {kVersion, kAbort}, true,
                    "the device asked for image data before it was told the image's size"},
        FailureCase{"BootLoaderChunkAnsweredWithAHello", JobKind::BootLoader, With([](auto& o) {
                      o.replyFaults = {{devsim::UsbStep::Chunk, devsim::UsbReplyFault::Kind::Wrong, 9, '2'}};
                    }),
                    "<image>", false, {kVersion, log_text::kUpdating, kAbort}, true,
                    "the device fell out of step with the image at chunk 9"},
        // The "2" comes, but after the job has given up on it.
        FailureCase{"ApplicationReplyTooLate", JobKind::Application, With([](auto& o) {
                      o.replyFaults = {{devsim::UsbStep::Hello, devsim::UsbReplyFault::Kind::Late, 1, 0, 3 * kShortLimit}};
                    }),
                    "<image>", false, {kNoAnswer, kAbort}, true,
                    "the device did not answer within 300 ms:"},
        FailureCase{"ApplicationWriteNeverCompletes", JobKind::Application, {}, "<image>", true,
                    {kNoAnswer, kAbort}, false,
                    "the device did not answer within 300 ms:"}),
    [](const auto& param) { return std::string(param.param.name); });

// Mid-image the device asks for the size again ("6" to a chunk, which it has
// taken): the job announces it again and carries on with the next chunk. A
// device that asks for ever is stopped by kMaxRepliesWithoutData.
struct SizeAskedAgainCase {
  const char* name;
  UsbDeviceOptions device;
  // After which chunk each extra size report goes out, in order (0: none).
  std::vector<std::uint32_t> sizeResentAfterChunk;
  bool succeeds;
};

// The reports of a whole exchange with the size announced again after the
// given chunks. The output report is never cleared, so an announcement made
// again carries the value and, behind it, the last chunk's bytes 4 to 31.
std::vector<Bytes> ExpectedReportsWithSizeResent(JobKind kind, const Bytes& file,
                                                 const std::vector<std::uint32_t>& afterChunks, bool whole) {
  std::vector<Bytes> reports = ExpectedReports(kind, file);
  const std::size_t firstChunk = kind == JobKind::BootLoader ? 4 : 3;
  // A job that ends does so after the last chunk that asked for the size.
  if (!whole) reports.resize(firstChunk + afterChunks.back());
  const Bytes& size = reports[firstChunk - 1];
  // From the last, so that the earlier positions hold.
  for (auto chunk = afterChunks.rbegin(); chunk != afterChunks.rend(); ++chunk) {
    const auto at = static_cast<std::ptrdiff_t>(firstChunk + *chunk);
    Bytes again = reports[static_cast<std::size_t>(at - 1)];
    std::copy(size.begin() + 1, size.begin() + 6, again.begin() + 1);
    reports.insert(reports.begin() + at, again);
  }
  return reports;
}

class UsbJobSizeAskedAgain : public UsbJobs, public ::testing::WithParamInterface<JobKind> {};

TEST_P(UsbJobSizeAskedAgain, TheSizeIsAnnouncedAgainAndTheImageCarriesOn) {
  using Fault = devsim::UsbReplyFault;
  const auto sizeAsked = [](std::uint32_t chunk) { return Fault{devsim::UsbStep::Chunk, Fault::Kind::Wrong, chunk, '6'}; };
  const auto sizeAskedOnSize = [](std::uint32_t at) { return Fault{devsim::UsbStep::Size, Fault::Kind::Wrong, at, '6'}; };
  // 600 bytes: three blocks, 24 chunks.
  const SizeAskedAgainCase cases[] = {
      {"at the first chunk", With([&](auto& o) { o.replyFaults = {sizeAsked(1)}; }), {1}, true},
      {"at a block's last chunk", With([&](auto& o) { o.replyFaults = {sizeAsked(8)}; }), {8}, true},
      {"at the image's last chunk", With([&](auto& o) { o.replyFaults = {sizeAsked(24)}; }), {24}, true},
      {"twice in one block", With([&](auto& o) { o.replyFaults = {sizeAsked(10), sizeAsked(13)}; }), {10, 13}, true},
      {"three times in a row, then data",
       With([&](auto& o) { o.replyFaults = {sizeAsked(10), sizeAskedOnSize(2), sizeAskedOnSize(3)}; }),
       {10, 10, 10},
       true},
      {"for ever", With([](auto& o) { o.sizeAskedForeverFromChunk = 10; }),
       std::vector<std::uint32_t>(kMaxRepliesWithoutData, 10), false},
  };
  const JobKind kind = GetParam();
  for (const SizeAskedAgainCase& c : cases) {
    SCOPED_TRACE(c.name);
    session.reset();  // a new sender: its report starts out zeros
    PlugDevice(c.device);
    const std::string image = Image(600);
    RecordingHost& main = StartLink(kind == JobKind::Application ? image : "");
    RecordingHost bootLoaderWindow(image, "", "");
    RecordingHost& host = kind == JobKind::BootLoader ? bootLoaderWindow : main;

    const std::size_t writtenBefore = bus->Written().size();
    ASSERT_TRUE(RunJob(kind, host));

    const std::vector<Bytes> written = bus->Written();
    EXPECT_TRUE(std::vector<Bytes>(written.begin() + static_cast<std::ptrdiff_t>(writtenBefore), written.end()) ==
                ExpectedReportsWithSizeResent(kind, file, c.sizeResentAfterChunk, c.succeeds))
        << "every report, the size again after each chunk asked for it";
    // Each announcement says so, as the first does.
    Lines expected(1 + c.sizeResentAfterChunk.size(), log_text::kUpdating);
    if (kind == JobKind::BootLoader) expected.insert(expected.begin(), kVersion);
    if (c.succeeds) {
      if (kind == JobKind::BootLoader) expected.push_back(log_text::kLineEnd);
      expected.push_back(log_text::kUpdateSuccess);
      EXPECT_EQ(device->Model().LastImage(), SentBlocks(file));
      EXPECT_TRUE(host.Reasons().empty());
      EXPECT_EQ(host.Positions(), (std::vector<std::uint32_t>{1, 2, 3, 0}));
    } else {
      expected.push_back(log_text::kUpdatingAbort);
      EXPECT_EQ(device->Model().CompletedImages(), 0);
      const std::vector<std::string> reasons = host.Reasons();
      ASSERT_EQ(reasons.size(), 1u);
      EXPECT_EQ(reasons[0].rfind("the device asked " + std::to_string(kMaxRepliesWithoutData + 1) +
                                     " times in a row for the image size or the choice of image without taking "
                                     "any image data, after chunk 10, and holds a partial image",
                                 0),
                0u)
          << reasons[0];
    }
    EXPECT_EQ(host.Lines(), expected);
    ExpectIdle();
  }
}

INSTANTIATE_TEST_SUITE_P(BothJobs, UsbJobSizeAskedAgain, ::testing::Values(JobKind::BootLoader, JobKind::Application));

class UsbJobReplug : public UsbJobs, public ::testing::WithParamInterface<JobKind> {};

TEST_P(UsbJobReplug, UnplugAndReplugDuringTheDataPhaseCompletesTheImage) {
  UsbDeviceOptions options;
  options.unplugAfterChunks = 10;
  options.replugAfter = 150ms;
  PlugDevice(options);
  const std::string image = Image(1500);
  RecordingHost& main = StartLink(GetParam() == JobKind::Application ? image : "");
  RecordingHost bootLoaderWindow(image, "", "");
  RecordingHost& host = GetParam() == JobKind::BootLoader ? bootLoaderWindow : main;

  ASSERT_TRUE(RunJob(GetParam(), host));

  EXPECT_EQ(host.Lines().back(), log_text::kUpdateSuccess);
  EXPECT_EQ(device->Model().LastImage(), SentBlocks(file));
  EXPECT_EQ(bus->Written(), ExpectedReports(GetParam(), file)) << "every report went out once";
  EXPECT_EQ(bus->OpensMade(), 4) << "opened by the Upgrade command, then again on the return";
  ExpectIdle();
}

// The kernel drops what a device sends while no one has its node open: the
// answer owed across a replug never comes. The job ends soon after the device
// is back, with that reason, instead of waiting out its limit.
TEST_P(UsbJobReplug, AnAnswerLostWhileTheDeviceWasAwayEndsTheJobSoonAfterItIsBack) {
  UsbDeviceOptions options;
  options.unplugAfterChunks = 10;
  options.replugAfter = 150ms;
  options.owedReplyLost = true;
  PlugDevice(options);
  const std::string image = Image(1500);
  RecordingHost& main = StartLink(GetParam() == JobKind::Application ? image : "");
  RecordingHost bootLoaderWindow(image, "", "");
  RecordingHost& host = GetParam() == JobKind::BootLoader ? bootLoaderWindow : main;

  ASSERT_TRUE(RunJob(GetParam(), host));

  const Lines lines = host.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{kNoAnswer, kAbort}));
  const std::vector<std::string> reasons = host.Reasons();
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0].rfind("the device went away and came back, but its answer to chunk 10 was lost while it was "
                             "away, and it holds a partial image",
                             0),
            0u)
      << reasons[0];
  EXPECT_EQ(bus->Written().size(), ExpectedReports(GetParam(), file).size() - (48 - 10))
      << "nothing sent after the chunk whose answer was lost";
  ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(BothJobs, UsbJobReplug, ::testing::Values(JobKind::BootLoader, JobKind::Application));

// A send that does not go through at once is a wait worth a detail (shown
// under --verbose), whatever ends it.
TEST_F(UsbJobs, ASlowSendIsADetail) {
  PlugDevice();
  RecordingHost& host = StartLink(Image(256));
  bus->SetWritesStall(true);
  ASSERT_TRUE(RunJob(JobKind::Application, host, kShortLimit));
  const std::vector<std::string> details = host.Diagnoses();
  EXPECT_TRUE(std::any_of(details.begin(), details.end(), [](const std::string& detail) {
    return detail.rfind("sending the greeting took ", 0) == 0 &&
           detail.find(" ms and did not go through") != std::string::npos;
  })) << ::testing::PrintToString(details);
}

// Within a block the listener sends the next chunk itself, but only one that
// goes out at once; one that does not is the job's to send, with its waits.
// Writes stall for a moment in the middle of a block: every report still goes
// out once, in order, and the device holds the image. The device takes a
// moment for each answer, as over USB, so that the job sleeps when it comes.
TEST_F(UsbJobs, AChunkThatCannotGoOutAtOnceIsSentOnceAfterTheStall) {
  PlugDevice(With([](auto& o) { o.replyDelay = 1ms; }));
  RecordingHost& host = StartLink(Image(4 * kBlockSize));
  // Greeting, choice of image, size, then the third block's first five chunks.
  bus->StallWritesAfter(3 + 2 * (kBlockSize / kHidChunkSize) + 5);
  std::thread staller([this] {
    if (!bus->WaitForWritesStall(10s)) return;
    std::this_thread::sleep_for(20ms);
    bus->SetWritesStall(false);
  });
  const bool ran = RunJob(JobKind::Application, host);
  staller.join();
  ASSERT_TRUE(ran);
  EXPECT_EQ(host.Lines().back(), log_text::kUpdateSuccess);
  EXPECT_EQ(bus->Written(), ExpectedReports(JobKind::Application, file));
  EXPECT_EQ(device->Model().LastImage(), SentBlocks(file));
}

// A reply more than 2 s late is a wait the job tells, with what it waits for;
// the wait is over when the reply comes. The device here answers chunk 3 late,
// or goes away on it and comes back later.
TEST_F(UsbJobs, AReplyLateByMoreThanTwoSecondsIsAWaitTheJobTells) {
  const struct {
    const char* name;
    UsbDeviceOptions device;
    std::string firstWait;
  } cases[] = {
      {"late",
       With([](auto& o) { o.replyFaults = {{devsim::UsbStep::Chunk, devsim::UsbReplyFault::Kind::Late, 3, 0, 2600ms}}; }),
       "no answer to chunk 3 of 8 yet; waiting up to 20 s"},
      {"away",
       With([](auto& o) {
         o.unplugAfterChunks = 3;
         o.replugAfter = 2600ms;
       }),
       "the device went away; waiting up to 20 s for it to come back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlugDevice(c.device);
    RecordingHost& host = StartLink(Image(256));
    ASSERT_TRUE(RunJob(JobKind::Application, host));
    EXPECT_EQ(host.Lines().back(), log_text::kUpdateSuccess);
    const std::vector<std::string> waits = host.Waits();
    // Back under its path, the device may take a look's time to answer.
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(waits.front(), c.firstWait);
    EXPECT_EQ(waits.back(), "");
    for (std::size_t i = 1; i + 1 < waits.size(); ++i) EXPECT_EQ(waits[i], "no answer to chunk 3 of 8 yet; waiting up to 20 s");
    EXPECT_TRUE(host.Reasons().empty());
  }
}

TEST_F(UsbJobs, ASecondUpgradeWhileAJobRunsStartsNothing) {
  PlugDevice();
  Session& limited = SessionWith(kGenerousLimit);
  RecordingHost host(Image(600), "", "");
  bus->SetWritesStall(true);
  ASSERT_TRUE(limited.Start(host.Request(JobKind::BootLoader, LinkKind::Usb), &host,
                            [&host](const JobEvent& event) { host.Record(event); }));

  RecordingHost other(Image(600), "COM1", "9600");
  const auto record = [&other](const JobEvent& event) { other.Record(event); };
  EXPECT_FALSE(limited.Start(other.Request(JobKind::BootLoader, LinkKind::Usb), &other, record));
  EXPECT_FALSE(limited.Start(other.Request(JobKind::Application, LinkKind::Usb), &other, record));
  EXPECT_FALSE(limited.Start(other.Request(JobKind::Application, LinkKind::Serial), &other, record));
  EXPECT_TRUE(other.Lines().empty());

  bus->SetWritesStall(false);
  ASSERT_TRUE(SpinUntil([&] { return host.Finished(); }, 60s));
  EXPECT_EQ(host.Lines(), (Lines{kVersion, log_text::kUpdating, "\r\n", log_text::kUpdateSuccess}));
  ExpectIdle();
}

}  // namespace
}  // namespace corvane::testing
