#include "jobs/serial_job.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "hid/virtual_hid_bus.h"
#include "jobs/failure_reasons.h"
#include "jobs/image_file.h"
#include "jobs/log_text.h"
#include "session/session.h"
#include "tests/jobs/serial_job_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
namespace lt = log_text;

const std::string kBootVersion = "Bios Version: VX300 BL 2.03\r\n";
const std::string kAppVersion = "Bios Version: VX300 APP 1.1.1\r\n";

void RunJob(JobKind kind, RecordingHost& host, SerialLink& link, const SleepFunction& sleep) {
  SerialJob(host.Request(kind), link, host.Events(), sleep).Run();
}

std::vector<int> RatesOf(const std::vector<devsim::WireByte>& wire) {
  std::vector<int> rates;
  for (const auto& b : wire) rates.push_back(b.hostRate);
  return rates;
}

class SerialJobTest : public SerialJobFixture {};

TEST_F(SerialJobTest, BootLoaderFlashAt115200PutsTheExactBytesOnTheWire) {
  StartDevice();
  const Bytes image = PatternBytes(300);
  auto host = Host(folder.WriteFile("boot.bin", image));
  RunJob(JobKind::BootLoader, *host, link, fastSleep);

  EXPECT_EQ(host->Lines(), (Lines{kBootVersion, lt::kUpdating, lt::kUpdateSuccess}));
  EXPECT_EQ(host->RangeMax(), 2u);
  EXPECT_EQ(host->Positions(), (std::vector<std::uint32_t>{1, 2, 0}));
  EXPECT_EQ(Sleeps(), (std::vector<std::chrono::milliseconds>{200ms, 1000ms, 1000ms}));

  // Block 2 holds the file's last 44 bytes, then what block 1 left in the buffer.
  Bytes block2(image.begin() + 256, image.end());
  block2.insert(block2.end(), image.begin() + 44, image.begin() + 256);
  const Bytes block1(image.begin(), image.begin() + 256);
  const Bytes head = {'0', '1', 'f', '9', 0x00, 0x02, 0x00, 0x00};
  EXPECT_EQ(device->WireFromHostBytes(), Concat({head, Frame(block1), Frame(block2)}));
  std::vector<int> rates(device->WireFromHost().size(), 115200);
  rates[0] = rates[1] = rates[2] = 9600;  // '0', '1' and the baud code go at 9600
  EXPECT_EQ(RatesOf(device->WireFromHost()), rates);
  EXPECT_EQ(device->LastImage(), Concat({block1, block2}));
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(SerialJobTest, ApplicationFlashAt115200PutsTheExactBytesOnTheWire) {
  StartDevice();
  const Bytes image = PatternBytes(512, 3);
  auto host = Host(folder.WriteFile("app.bin", image));
  RunJob(JobKind::Application, *host, link, fastSleep);

  EXPECT_EQ(host->Lines(), (Lines{kAppVersion, lt::kUpdating, lt::kUpdateSuccess}));
  EXPECT_EQ(host->Positions(), (std::vector<std::uint32_t>{1, 2, 0}));
  EXPECT_EQ(Sleeps(), (std::vector<std::chrono::milliseconds>{1000ms, 1000ms, 1000ms}));
  const Bytes head = {'1', 'f', '8', 0x00, 0x02, 0x00, 0x00};
  EXPECT_EQ(device->WireFromHostBytes(),
            Concat({head, Frame(Bytes(image.begin(), image.begin() + 256)),
                    Frame(Bytes(image.begin() + 256, image.end()))}));
  std::vector<int> rates(device->WireFromHost().size(), 115200);
  rates[0] = rates[1] = 9600;
  EXPECT_EQ(RatesOf(device->WireFromHost()), rates);
  EXPECT_EQ(device->LastImage(), image);
}

// Every outcome of both jobs, with the exact log each leaves.
TEST_F(SerialJobTest, OutcomeTable) {
  const std::optional<std::uint8_t> silent;
  const std::optional<std::uint8_t> wrong('X');
  enum class Path { Good, Empty, Missing };
  enum class Port { Good, Empty, Missing };
  struct Row {
    const char* name;
    Path path;
    Port port;
    std::string baud;
    devsim::SerialDeviceOptions device;
    Lines bootLog;
    Lines appLog;
    std::string reasonStart;  // of the one reason a failure gives; "" for none
    bool retryCures = false;  // whether a second attempt is worth it for that failure
  };
  auto options = [](auto setter) {
    devsim::SerialDeviceOptions o;
    setter(o);
    return o;
  };
  const Row rows[] = {
      {"empty image path", Path::Empty, Port::Good, "115200", {}, {lt::kCantOpenBootLoaderFile},
       {lt::kCantOpenApplicationFile}, "no image file chosen"},
      {"missing image", Path::Missing, Port::Good, "115200", {}, {lt::kCantOpenBootLoaderFile},
       {lt::kCantOpenApplicationFile}, "the image file \""},
      {"empty port name", Path::Good, Port::Empty, "115200", {}, {lt::kCantOpenPort}, {lt::kCantOpenPort},
       "no port chosen"},
      {"missing port", Path::Good, Port::Missing, "115200", {}, {lt::kCantOpenPort}, {lt::kCantOpenPort},
       "/dev/corvane-missing does not exist"},
      {"wrong reply to 1", Path::Good, Port::Good, "115200", options([&](auto& o) { o.replyToHello = wrong; }),
       {kBootVersion, lt::kUpdatingAbort}, {lt::kUpdatingAbort}, "the device on ", true},
      {"no reply to 1", Path::Good, Port::Good, "115200", options([&](auto& o) { o.replyToHello = silent; }),
       {kBootVersion, lt::kUpdatingAbort}, {lt::kUpdatingAbort}, "the device on ", true},
      {"empty baud rate", Path::Good, Port::Good, "", {},
       {kBootVersion, lt::kWrongBaudRate, lt::kUpdatingAbort}, {lt::kWrongBaudRate, lt::kUpdatingAbort},
       "no baud rate chosen"},
      {"wrong echo", Path::Good, Port::Good, "115200", options([&](auto& o) { o.replyToEcho = wrong; }),
       {kBootVersion, lt::kUpdatingAbort}, {lt::kUpdatingAbort}, "the device did not answer at 115200 baud", true},
      {"no echo", Path::Good, Port::Good, "115200", options([&](auto& o) { o.replyToEcho = silent; }),
       {kBootVersion, lt::kUpdatingAbort}, {lt::kUpdatingAbort}, "the device did not answer at 115200 baud", true},
      {"size refused", Path::Good, Port::Good, "115200", options([&](auto& o) { o.replyToSize = wrong; }),
       {kBootVersion, lt::kUpdating, lt::kWrongBootLoaderFile, lt::kUpdatingAbort},
       {kAppVersion, lt::kUpdating, lt::kWrongApplicationFile, lt::kUpdatingAbort}, "the device refused the image's size"},
      {"every block acknowledged", Path::Good, Port::Good, "57600", {},
       {kBootVersion, lt::kUpdating, lt::kUpdateSuccess}, {kAppVersion, lt::kUpdating, lt::kUpdateSuccess}, ""},
  };
  const std::string image = folder.WriteFile("image.bin", PatternBytes(600));
  for (const Row& row : rows) {
    for (const JobKind kind : {JobKind::BootLoader, JobKind::Application}) {
      SCOPED_TRACE(std::string(row.name) + (kind == JobKind::BootLoader ? " (boot loader)" : " (application)"));
      StartDevice(row.device);
      const std::string path = row.path == Path::Good ? image : row.path == Path::Empty ? "" : folder.File("none.bin");
      const std::string port = row.port == Port::Good ? device->SlavePath()
                               : row.port == Port::Empty ? ""
                                                         : "/dev/corvane-missing";
      RecordingHost host(path, port, row.baud);
      RunJob(kind, host, link, fastSleep);
      const Lines& log = kind == JobKind::BootLoader ? row.bootLog : row.appLog;
      EXPECT_EQ(host.Lines(), log);
      // The phase comes with the line that tells it, and only then.
      const auto updating = std::find(log.begin(), log.end(), lt::kUpdating);
      EXPECT_EQ(host.UpdatingAtLine(), updating == log.end() ? std::nullopt
                                                             : std::optional<std::size_t>(updating - log.begin()));
      const std::vector<std::string> reasons = host.Reasons();
      ASSERT_EQ(reasons.size(), row.reasonStart.empty() ? 0u : 1u);
      if (!reasons.empty()) {
        EXPECT_EQ(reasons[0].rfind(row.reasonStart, 0), 0u) << reasons[0];
        EXPECT_EQ(RetryCanCure(host.Failures()[0]), row.retryCures);
      }
      if (row.path != Path::Good || row.port != Port::Good) {
        EXPECT_TRUE(device->WireFromHost().empty()) << "nothing may be sent";
        EXPECT_TRUE(host.Positions().empty());
      }
      EXPECT_FALSE(link.IsOpen());
    }
  }
}

TEST_F(SerialJobTest, EmptyImageAnnouncesSizeZeroAndSendsNoFrame) {
  StartDevice();
  const std::string path = folder.WriteFile("empty.bin", {});
  auto host = Host(path);
  RunJob(JobKind::Application, *host, link, fastSleep);
  EXPECT_EQ(host->Lines(), (Lines{kAppVersion, lt::kUpdating, lt::kUpdateSuccess}));
  EXPECT_EQ(host->Warnings(), std::vector<std::string>{EmptyImageWarning(path)});
  EXPECT_EQ(host->RangeMax(), 0u);
  EXPECT_EQ(host->Positions(), std::vector<std::uint32_t>{0});
  EXPECT_EQ(device->WireFromHostBytes(), (Bytes{'1', 'f', '8', 0, 0, 0, 0}));
}

TEST_F(SerialJobTest, LastBlockPaddingKeepsWhatTheTransmitBufferHeld) {
  StartDevice();
  // 256 bytes: one whole block, size word 0x100.
  const Bytes whole = PatternBytes(256, 5);
  auto host = Host(folder.WriteFile("256.bin", whole));
  RunJob(JobKind::BootLoader, *host, link, fastSleep);
  EXPECT_EQ(host->Positions(), (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(device->LastImage(), whole);
  const Bytes wire256 = device->WireFromHostBytes();
  EXPECT_EQ(Bytes(wire256.begin() + 4, wire256.begin() + 8), (Bytes{0x00, 0x01, 0x00, 0x00}));

  // 257 bytes: the second block is the last byte, then bytes 1..255 of the first.
  WaitForDeviceReset(1);
  device->ClearWire();
  const Bytes odd = PatternBytes(257, 6);
  host = Host(folder.WriteFile("257.bin", odd));
  RunJob(JobKind::BootLoader, *host, link, fastSleep);
  Bytes second = {odd[256]};
  second.insert(second.end(), odd.begin() + 1, odd.begin() + 256);
  EXPECT_EQ(device->LastImage(), Concat({Bytes(odd.begin(), odd.begin() + 256), second}));
  const Bytes wire257 = device->WireFromHostBytes();
  EXPECT_EQ(Bytes(wire257.begin() + 4, wire257.begin() + 8), (Bytes{0x00, 0x02, 0x00, 0x00}));

  // A one-block image of 2 bytes: after them the size word's bytes 2..3, then
  // bytes 4..255 of the last frame any job sent.
  WaitForDeviceReset(2);
  const Bytes tiny = {0xAB, 0xCD};
  host = Host(folder.WriteFile("2.bin", tiny));
  RunJob(JobKind::Application, *host, link, fastSleep);
  Bytes expected = {0xAB, 0xCD, 0x00, 0x00};
  expected.insert(expected.end(), second.begin() + 4, second.end());
  EXPECT_EQ(device->LastImage(), expected);
}

TEST_F(SerialJobTest, RefusedFrameIsSentAgainIdentically) {
  devsim::SerialDeviceOptions options;
  options.nakFrames = {2};
  StartDevice(options);
  const Bytes image = PatternBytes(768, 8);
  auto host = Host(folder.WriteFile("image.bin", image));
  RunJob(JobKind::Application, *host, link, fastSleep);
  EXPECT_EQ(host->Lines(), (Lines{kAppVersion, lt::kUpdating, lt::kUpdateSuccess}));
  const Bytes frame2 = Frame(Bytes(image.begin() + 256, image.begin() + 512));
  const Bytes wire = device->WireFromHostBytes();
  const Bytes frames(wire.begin() + 7, wire.end());
  ASSERT_EQ(frames.size(), 4 * kFrameSize);
  EXPECT_EQ(Bytes(frames.begin() + kFrameSize, frames.begin() + 2 * kFrameSize), frame2);
  EXPECT_EQ(Bytes(frames.begin() + 2 * kFrameSize, frames.begin() + 3 * kFrameSize), frame2);
  EXPECT_EQ(device->LastImage(), image);
  EXPECT_EQ(host->Positions(), (std::vector<std::uint32_t>{1, 2, 3, 0}));
}

// Line noise that happens to be 'G' in front of each of the device's answers
// to one block, which it refuses once: the refusal right behind the first 'G'
// says the block is not stored, so it goes again, the last block too, before
// success would be declared. The resend's answer is then a 'G' with another
// behind it, which the tool cannot tell from a late 'G' and the resend's own:
// it gives the block up rather than report a success it cannot vouch for.
TEST_F(SerialJobTest, ARefusalRightBehindANoiseGIsNeverASuccess) {
  const Bytes image = PatternBytes(3 * kBlockSize, 5);
  for (const std::uint32_t block : {2u, 3u}) {
    SCOPED_TRACE("block " + std::to_string(block) + " of 3");
    devsim::SerialDeviceOptions options;
    options.nakFrames = {block};
    options.stepFaults.push_back({devsim::DeviceStep::Frame, devsim::StepFault::Kind::Noise, block, 0, Bytes{'G'}});
    StartDevice(options);
    auto host = Host(folder.WriteFile("image.bin", image));
    RunJob(JobKind::Application, *host, link, fastSleep);

    EXPECT_EQ(host->Lines(), (Lines{kAppVersion, lt::kUpdating, lt::kDeviceDoesNotAnswer, lt::kUpdatingAbort}));
    // The resend reached the device, which stored the block once.
    EXPECT_EQ(device->FramesAccepted(), block);
    const std::string resend = "block " + std::to_string(block) +
                               " answered 'N' (0x4E) right behind a 'G' (0x47), sending it again (2 of 10)";
    const std::vector<std::string> diagnoses = host->Diagnoses();
    EXPECT_NE(std::find(diagnoses.begin(), diagnoses.end(), resend), diagnoses.end());
    // Block `block` went twice, and nothing after it.
    const Bytes wire = device->WireFromHostBytes();
    EXPECT_EQ(wire.size(), 7 + (block + 1) * kFrameSize);
    EXPECT_EQ(host->Reasons(), std::vector<std::string>{BlockTwiceReason(block)});
  }
}

TEST_F(SerialJobTest, SilentDeviceEndsTheJobWithinItsBound) {
  devsim::SerialDeviceOptions options;
  options.silentAfterFrames = 1;
  StartDevice(options);
  auto host = Host(folder.WriteFile("image.bin", PatternBytes(768)));
  const auto start = std::chrono::steady_clock::now();
  RunJob(JobKind::BootLoader, *host, link, fastSleep);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(host->Lines(), (Lines{kBootVersion, lt::kUpdating, lt::kDeviceDoesNotAnswer, lt::kUpdatingAbort}));
  // Frame 2 went out kMaxFrameSends times, each waiting its reply time-out.
  EXPECT_EQ(device->WireFromHost().size(), 8 + (1 + kMaxFrameSends) * kFrameSize);
  EXPECT_LT(took, kMaxFrameSends * (TransferTimeout(kFrameSize) + TransferTimeout(1)));
  EXPECT_EQ(host->Positions(), (std::vector<std::uint32_t>{1, 2}));
  // Each unanswered send is a wait on the device, told as it begins; the
  // last is over when the job gives the block up.
  std::vector<std::string> waits;
  for (int send = 2; send <= kMaxFrameSends; ++send)
    waits.push_back("no answer to block 2, sending it again (" + std::to_string(send) + " of 10)");
  waits.push_back("");
  EXPECT_EQ(host->Waits(), waits);
  EXPECT_EQ(host->Reasons(), std::vector<std::string>{BlockUnacknowledgedReason(2, 3)});
  EXPECT_EQ(host->Failures(), std::vector<JobFailure>{JobFailure::DamagedFrame});
}

// A version text longer than the read: the line shows what the read took, and
// the rest, waiting or still on its way, answers no later request.
TEST_F(SerialJobTest, VersionLongerThanTheReadIsCutAndItsRestAnswersNothing) {
  const std::string bootText = std::string(30, 'b') + "Xtra long.";                 // 40 bytes, 30 read
  const std::string appText = std::string(60, 'a') + "Ztra long, twenty more.";     // 83 bytes, 60 read
  const struct {
    const char* name;
    JobKind kind;
    std::string rate;
    bool paced;  // the device takes real line time
  } cases[] = {
      {"boot loader, at once", JobKind::BootLoader, "115200", false},
      {"boot loader, paced at 9600 baud", JobKind::BootLoader, "9600", true},
      {"application, at once", JobKind::Application, "115200", false},
      {"application, paced at 9600 baud", JobKind::Application, "9600", true},
  };
  const Bytes image = PatternBytes(kFrameDataSize, 5);
  const std::string imagePath = folder.WriteFile("image.bin", image);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devsim::SerialDeviceOptions options;
    options.bootLoaderVersion = bootText;
    options.applicationVersion = appText;
    options.paceAtLineRate = c.paced;
    StartDevice(options);
    auto host = Host(imagePath, c.rate);
    RunJob(c.kind, *host, link, fastSleep);
    const std::string shown = c.kind == JobKind::BootLoader ? bootText.substr(0, 30) : appText.substr(0, 60);
    EXPECT_EQ(host->Lines(), (Lines{"Bios Version: " + shown + "\r\n", lt::kUpdating, lt::kUpdateSuccess}));
    EXPECT_EQ(device->LastImage(), image);
  }
}

TEST_F(SerialJobTest, RateWithoutABaudCodeStillSwitchesTheLine) {
  StartDevice();
  auto host = Host(folder.WriteFile("image.bin", PatternBytes(10)), "4800");
  RunJob(JobKind::BootLoader, *host, link, fastSleep);
  const auto wire = device->WireFromHost();
  ASSERT_EQ(wire.size(), 3u);
  EXPECT_EQ(wire[0].value, '0');
  EXPECT_EQ(wire[1].value, '1');
  EXPECT_EQ(wire[2].value, '9');  // no code byte before it
  EXPECT_EQ(RatesOf(wire), (std::vector<int>{9600, 9600, 4800}));
  // The device still listens at 9600 and does not hear the '9'.
  EXPECT_EQ(host->Lines(), (Lines{kBootVersion, lt::kUpdatingAbort}));
}

TEST_F(SerialJobTest, RealTimingKeepsTheDevicesPauses) {
  StartDevice();
  auto host = Host(folder.WriteFile("image.bin", PatternBytes(300)));
  RunJob(JobKind::BootLoader, *host, link, RealSleep);
  ASSERT_EQ(host->Lines().back(), lt::kUpdateSuccess);
  const auto wire = device->WireFromHost();
  auto gapMs = [&](std::size_t from, std::size_t to) {
    return (wire[to].receivedAtNs - wire[from].receivedAtNs) / 1'000'000;
  };
  // The device notes each byte a moment after it went out; allow for that.
  EXPECT_GE(gapMs(0, 1), 190);   // '0' .. '1': the version wait
  EXPECT_GE(gapMs(2, 3), 1990);  // baud code .. '9': a second either side of the switch
}

TEST_F(SerialJobTest, StartedJobRunsOnItsOwnThreadAndHoldsTheSessionUntilItEnds) {
  StartDevice();
  auto host = Host(folder.WriteFile("image.bin", PatternBytes(600)));
  RecordingHost other("", "", "");
  // No USB devices: an empty virtual bus.
  SessionOptions options(MakeVirtualHidBus(folder.File("bus")), MakeSystemSerialPort);
  options.sleep = fastSleep;
  Session session(options);
  const auto record = [](RecordingHost& window) {
    return [&window](const JobEvent& event) { window.Record(event); };
  };
  ASSERT_TRUE(session.Start(host->Request(JobKind::Application), host.get(), record(*host)));
  EXPECT_TRUE(session.JobRunning());
  EXPECT_FALSE(session.Start(other.Request(JobKind::BootLoader), &other, record(other)));
  EXPECT_FALSE(session.Start(other.Request(JobKind::Application), &other, record(other)));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!host->Finished() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(host->Finished());
  EXPECT_TRUE(host->Succeeded());
  EXPECT_EQ(host->Lines().back(), lt::kUpdateSuccess);
  EXPECT_TRUE(other.Lines().empty());
  EXPECT_FALSE(session.JobRunning());
}

}  // namespace
}  // namespace corvane::testing
