#include "serial/serial_link.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <optional>
#include <thread>

#include "serial/block_crc.h"
#include "serial/port_names.h"
#include "serial/system_serial_port.h"
#include "platform/config_paths.h"
#include "tests/support/raw_pty.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using corvane::testing::RawPty;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Opens the port named `name` as a job does: at the device the name stands for.
Outcome<LinkOpenFailure> OpenNamed(SerialLink& link, const std::string& name) {
  const ResolvedPort port = ResolvePort(name);
  return link.Open(DescribePort(port), port.device);
}

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The device's side of one frame: takes it and answers 'G'.
class FrameAnswererForOne {
 public:
  explicit FrameAnswererForOne(RawPty& pty)
      : thread_([this, &pty] {
          frame_ = pty.Receive(kFrameSize);
          pty.Send({'G'});
        }) {}
  ~FrameAnswererForOne() {
    if (thread_.joinable()) thread_.join();
  }
  const Bytes& Frame() {
    if (thread_.joinable()) thread_.join();
    return frame_;
  }

 private:
  Bytes frame_;
  std::thread thread_;
};

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenNamed(link, pty.SlavePath())); }
  RawPty pty;
  SerialLink link{MakeSystemSerialPort};
};

TEST_F(SerialLinkTest, EveryByteValueCrossesUnchangedBothWays) {
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(link.Write(all), 256u);
  EXPECT_EQ(pty.Receive(256), all);

  pty.Send(all);
  Bytes received(256);
  std::size_t got = 0;
  while (got < 256) {
    const std::size_t n = link.Read(std::span(received).subspan(got));
    ASSERT_GT(n, 0u);
    got += n;
  }
  EXPECT_EQ(received, all);
}

TEST_F(SerialLinkTest, OpensAt9600Raw8N1WithoutFlowControl) {
  termios tio{};
  ASSERT_TRUE(pty.SlaveSettings(tio));
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP));
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(tio.c_oflag & OPOST);
}

TEST_F(SerialLinkTest, SetBaudRateChangesOnlyTheRate) {
  termios before{};
  ASSERT_TRUE(pty.SlaveSettings(before));
  link.SetBaudRate(115200);
  termios after{};
  ASSERT_TRUE(pty.SlaveSettings(after));
  EXPECT_EQ(cfgetospeed(&after), B115200);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_cflag & ~CBAUD, after.c_cflag & ~CBAUD);
}

// The command byte, the size word and the frame share the transmit buffer:
// behind a short block's data the frame carries what the sends before left.
TEST_F(SerialLinkTest, AShortBlockGoesOutWithWhatTheSendsBeforeLeftBehindIt) {
  link.SendWord(0x1200);
  EXPECT_EQ(pty.Receive(4), (Bytes{0x00, 0x12, 0x00, 0x00}));
  link.SendByte('1');
  EXPECT_EQ(pty.Receive(1), Bytes{'1'});
  Bytes full(256);
  std::iota(full.begin(), full.end(), 1);
  {
    FrameAnswererForOne device(pty);
    ASSERT_TRUE(link.SendBlock(full));
  }
  link.SendWord(0x1200);
  EXPECT_EQ(pty.Receive(4), (Bytes{0x00, 0x12, 0x00, 0x00}));
  link.SendByte('1');
  EXPECT_EQ(pty.Receive(1), Bytes{'1'});
  const Bytes data = {0xAB};
  FrameAnswererForOne device(pty);
  ASSERT_TRUE(link.SendBlock(data));
  Bytes expected = full;
  expected[0] = 0xAB;  // the data
  expected[1] = 0x12;  // the size word's, behind the command byte's place
  expected[2] = 0x00;
  expected[3] = 0x00;
  EXPECT_EQ(Bytes(device.Frame().begin(), device.Frame().begin() + 256), expected);
}

TEST_F(SerialLinkTest, ReadReturnsAtOnceWithWhatIsWaiting) {
  pty.Send(Bytes(20, 'v'));
  ASSERT_TRUE(pty.WaitForSlaveInput(20));
  const auto start = Clock::now();
  std::array<std::uint8_t, 60> buffer{};
  EXPECT_EQ(link.Read(buffer), 20u);
  EXPECT_LT(MillisecondsSince(start), 500);
}

TEST_F(SerialLinkTest, ReadOfNothingTimesOutAndLeavesTheBufferAlone) {
  std::uint8_t buffer[1] = {'G'};
  const auto start = Clock::now();
  EXPECT_EQ(link.Read(buffer), 0u);
  const long waited = MillisecondsSince(start);
  EXPECT_GE(waited, 2000);
  EXPECT_LT(waited, 4000);
  EXPECT_EQ(buffer[0], 'G');
}

TEST_F(SerialLinkTest, SendBlockResendsTheIdenticalFrameUntilAcknowledged) {
  Bytes data(256);
  std::iota(data.begin(), data.end(), 7);
  std::thread device([&] {
    const Bytes first = pty.Receive(kFrameSize);
    pty.Send({'N'});
    const Bytes second = pty.Receive(kFrameSize);
    pty.Send({'G'});
    EXPECT_EQ(first, second);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 256), data);
    const std::uint16_t crc = BlockCrc(data);
    EXPECT_EQ(first[256], crc & 0xFF);
    EXPECT_EQ(first[257], crc >> 8);
  });
  EXPECT_TRUE(link.SendBlock(data));
  device.join();
}

TEST_F(SerialLinkTest, SendBlockGivesUpAfterTheLastRefusedSend) {
  std::thread device([&] {
    for (int i = 0; i < kMaxFrameSends; ++i) {
      ASSERT_EQ(pty.Receive(kFrameSize).size(), kFrameSize);
      pty.Send({'N'});
    }
  });
  const Outcome<BlockFailure> sent = link.SendBlock(Bytes(256));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.failure().kind, BlockFailure::Kind::Unacknowledged);
  device.join();
  // No eleventh frame went out.
  EXPECT_TRUE(pty.Receive(1, 300).empty());
}

// One answer of the device: its parts, each written on its own, `late` after
// the one before (or after the frame, for the first part).
struct AnswerPart {
  Bytes bytes;
  std::chrono::milliseconds late{0};
};
using Answer = std::vector<AnswerPart>;

// The device's side of SendBlock: answers the n-th frame it receives with the
// n-th answer (nothing once they have run out) and keeps the frames.
class FrameAnswerer {
 public:
  FrameAnswerer(RawPty& pty, std::vector<Answer> answers)
      : pty_(pty), answers_(std::move(answers)), thread_([this] { Run(); }) {}
  ~FrameAnswerer() { Finish(); }

  // Stops listening; the frames received.
  std::vector<Bytes> Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return frames_;
  }

 private:
  void Run() {
    Bytes pending;
    while (!stop_) {
      const Bytes got = pty_.Receive(kFrameSize - pending.size(), 20);
      pending.insert(pending.end(), got.begin(), got.end());
      if (pending.size() < kFrameSize) continue;
      frames_.push_back(pending);
      pending.clear();
      if (frames_.size() > answers_.size()) continue;
      for (const AnswerPart& part : answers_[frames_.size() - 1]) {
        // A late answer is the case under test, not a pause for the host.
        std::this_thread::sleep_for(part.late);
        pty_.Send(part.bytes);
      }
    }
  }

  RawPty& pty_;
  const std::vector<Answer> answers_;
  std::atomic<bool> stop_{false};
  std::vector<Bytes> frames_;
  std::thread thread_;
};

struct AnswerCase {
  const char* name;
  std::vector<Answer> answers;  // to the first send, the second, ...
  std::size_t sends;
};

// Runs SendBlock against each case's answers; its outcome, and the frames sent.
// `failure`: how it gives the block up; none when it is acknowledged.
void ExpectSendBlock(RawPty& pty, SerialLink& link, const AnswerCase& c, std::optional<BlockFailure::Kind> failure) {
  SCOPED_TRACE(c.name);
  FrameAnswerer device(pty, c.answers);
  const auto start = Clock::now();
  const Outcome<BlockFailure> sent = link.SendBlock(Bytes(256, 0x5A));
  const long took = MillisecondsSince(start);
  const std::vector<Bytes> frames = device.Finish();
  EXPECT_EQ(frames.size(), c.sends);
  for (const Bytes& frame : frames) EXPECT_EQ(frame, frames.front()) << "every send is the same frame";
  EXPECT_TRUE(pty.Receive(1, 100).empty()) << "no further send";
  // Each unanswered send waits one reply bound, the check for a second answer
  // at most one more.
  std::size_t unanswered = 0;
  for (const Answer& answer : c.answers) unanswered += answer.empty();
  EXPECT_LT(took, static_cast<long>(unanswered + 2) * TransferTimeout(1).count());
  ASSERT_EQ(sent.ok(), !failure);
  if (failure) EXPECT_EQ(sent.failure().kind, *failure) << sent.failure().text;
}

const Bytes kG = {'G'};
const Bytes kRefusal = {'N'};
const Bytes kDamagedG = {'G' ^ 0x01};
const Bytes kNoise = {0x00, 0xFF, 0x55};
Bytes Then(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A 'G' that comes behind something else, in the same answer or on a resend,
// acknowledges the frame: the device has it once, and it is not sent again.
TEST_F(SerialLinkTest, SendBlockTakesAGBehindNoiseARefusalOrASilenceAsTheAcknowledgement) {
  const AnswerCase cases[] = {
      {"noise, then 'G'", {{{Then(kNoise, kG)}}}, 1},
      {"a refusal and a 'G' together", {{{Then(kRefusal, kG)}}}, 1},
      {"a damaged answer, then 'G'", {{{Then(kDamagedG, kG)}}}, 1},
      {"refused, then 'G' on the resend", {{{kRefusal}}, {{kG}}}, 2},
      {"noise, then 'G' on the resend", {{{kNoise}}, {{kG}}}, 2},
      {"unanswered, then 'G' on the resend", {{}, {{kG}}}, 2},
      {"a doubled 'G'", {{{Then(kG, kG)}}}, 1},
      {"a refusal right behind a 'G', then 'G' on the resend", {{{Then(kG, kRefusal)}}, {{kG}}}, 2},
      {"noise right behind a 'G', then 'G' on the resend", {{{Then(kG, kNoise)}}, {{kG}}}, 2},
  };
  for (const AnswerCase& c : cases) ExpectSendBlock(pty, link, c, std::nullopt);
}

// After a send that was not answered 'G', a 'G' may be that send's late
// answer: the device then holds the resend as well and takes it for the next
// block, and answers it too. A second answer within one reply bound gives the
// block up.
TEST_F(SerialLinkTest, SendBlockGivesUpWhenASecondAnswerFollowsAGThatCameAfterAnotherAnswer) {
  const auto halfBound = TransferTimeout(1) / 2;
  const AnswerCase cases[] = {
      {"refused, then two answers to the resend", {{{kRefusal}}, {{kG}, {kG}}}, 2},
      {"refused, then 'G' and a late second answer", {{{kRefusal}}, {{kG}, {kG, halfBound}}}, 2},
      {"unanswered, then the late 'G' and the resend's", {{}, {{kG}, {kG}}}, 2},
      {"unanswered, then the late 'G' and a refusal of the resend", {{}, {{kG}, {kRefusal}}}, 2},
      {"noise, 'G', then another answer", {{{Then(kNoise, kG)}, {kRefusal}}}, 1},
      {"a damaged answer, then 'G' and a late second answer", {{{Then(kDamagedG, kG)}, {kG, halfBound}}}, 1},
      {"a refusal right behind a 'G' on every send", {{{Then(kG, kRefusal)}}, {{Then(kG, kRefusal)}}}, 2},
  };
  for (const AnswerCase& c : cases) ExpectSendBlock(pty, link, c, BlockFailure::Kind::AnsweredTwice);
}

// What waits before a frame's first send is the rest of the answer to the
// frame before: a doubled 'G' is nothing new, but a refusal means that frame
// is not stored, and this one must not go in its place. After the size word,
// what waits answers no frame.
TEST_F(SerialLinkTest, SendBlockFailsWithoutSendingWhenARefusalOfTheFrameBeforeWaits) {
  const struct {
    const char* name;
    bool afterFrame;
    Bytes waiting;
    bool refused;
  } cases[] = {
      {"a doubled 'G'", true, kG, false},
      {"a refusal", true, kRefusal, true},
      {"a 'G', then a refusal", true, Then(kG, kRefusal), true},
      {"a refusal, then a 'G'", true, Then(kRefusal, kG), true},
      {"a stray byte after the size word", false, kRefusal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.afterFrame) {
      FrameAnswerer before(pty, {{{kG}}});
      ASSERT_TRUE(link.SendBlock(Bytes(256)));
    } else {
      link.SendWord(0x100);
      ASSERT_EQ(pty.Receive(kSizeWordSize).size(), kSizeWordSize);
    }
    pty.Send(c.waiting);
    ASSERT_TRUE(pty.WaitForSlaveInput(c.waiting.size()));
    FrameAnswerer device(pty, {{{kG}}});
    const Outcome<BlockFailure> sent = link.SendBlock(Bytes(256));
    EXPECT_EQ(device.Finish().size(), c.refused ? 0u : 1u);
    ASSERT_EQ(sent.ok(), !c.refused);
    if (c.refused) EXPECT_EQ(sent.failure().kind, BlockFailure::Kind::RefusedFrameBefore);
  }
}

// A refusal behind a 'G' is at most a character time behind it on the line.
TEST(TrailingAnswerWait, IsOneCharacterTimeInWholeMillisecondsPlusTheHandOver) {
  const struct {
    std::int32_t rate;
    long milliseconds;
  } cases[] = {
      {115200, 1 + 2}, {57600, 1 + 2}, {9600, 2 + 2}, {4800, 3 + 2}, {1200, 9 + 2},
      {0, 2 + 2},  // no rate: taken as the line's first, 9600
  };
  for (const auto& c : cases) EXPECT_EQ(TrailingAnswerWait(c.rate).count(), c.milliseconds) << c.rate;
}

TEST(SerialLinkOpen, RefusesEmptyNamesMissingPortsAndAPortInUse) {
  SerialLink link{MakeSystemSerialPort};
  const Outcome<LinkOpenFailure> unnamed = OpenNamed(link, "");
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.failure().text, "no port chosen");
  EXPECT_EQ(unnamed.failure().device, "");
  const Outcome<LinkOpenFailure> missing = OpenNamed(link, "/dev/corvane-no-such-port");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.failure().cause.kind, PortOpenFailure::Kind::Missing);
  EXPECT_EQ(missing.failure().device, "/dev/corvane-no-such-port");
  EXPECT_EQ(missing.failure().text, "cannot open port /dev/corvane-no-such-port: No such file or directory");
  link.Close();
  link.Close();  // a second close does nothing

  RawPty pty;
  SerialLink holder{MakeSystemSerialPort};
  ASSERT_TRUE(OpenNamed(holder, pty.SlavePath()));
  const Outcome<LinkOpenFailure> held = OpenNamed(link, pty.SlavePath());
  ASSERT_FALSE(held);
  EXPECT_EQ(held.failure().cause.kind, PortOpenFailure::Kind::InUse);
  EXPECT_EQ(held.failure().cause.owner.pid, ::getpid());
  holder.Close();
  EXPECT_TRUE(OpenNamed(link, pty.SlavePath()));
}

// A port that does not open is named with what its name stood for.
TEST(SerialLinkOpen, AFailureNamesThePortWithWhatItStandsFor) {
  corvane::testing::TempFolder config;
  corvane::testing::ScopedEnvironment environment;
  environment.Set("XDG_CONFIG_HOME", config.Path());
  std::filesystem::create_directories(PortMapFolder());
  const std::string com2 = PortMapFolder() + "/COM2";
  std::filesystem::create_symlink(config.File("gone"), com2);
  const std::string throughLink = config.File("port-link");
  std::filesystem::create_symlink("/dev/null", throughLink);
  const struct {
    std::string name, text;
  } cases[] = {
      {"COM200", "cannot open port COM200 (/dev/ttyS199: no port-map link): No such file or directory"},
      {"COM2", "cannot open port COM2 (" + com2 + " -> " + config.File("gone") +
                   ": points nowhere): No such file or directory"},
  };
  SerialLink link{MakeSystemSerialPort};
  for (const auto& c : cases) {
    const Outcome<LinkOpenFailure> opened = OpenNamed(link, c.name);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.failure().text, c.text);
  }
  // /dev/null is no serial port: the open fails on the device the link led to.
  const Outcome<LinkOpenFailure> linked = OpenNamed(link, throughLink);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.failure().device, "/dev/null");
  EXPECT_EQ(linked.failure().text.rfind("cannot open port " + throughLink + " (/dev/null): ", 0), 0u)
      << linked.failure().text;
}

// The port is locked as the device it is, whatever name it is opened under.
TEST(SerialLinkOpen, APortHeldUnderOneNameIsInUseUnderAnother) {
  RawPty pty;
  corvane::testing::TempFolder folder;
  const std::string link = folder.File("port-link");
  std::filesystem::create_symlink(pty.SlavePath(), link);
  const struct {
    const char* name;
    std::string held, opened;
  } cases[] = {
      {"held by its path, opened through a link", pty.SlavePath(), link},
      {"held through a link, opened by its path", link, pty.SlavePath()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SerialLink holder{MakeSystemSerialPort}, second{MakeSystemSerialPort};
    ASSERT_TRUE(OpenNamed(holder, c.held));
    EXPECT_FALSE(OpenNamed(second, c.opened));
    holder.Close();
    EXPECT_TRUE(OpenNamed(second, c.opened));
  }
}

TEST(SerialLinkTransfers, WithoutAnOpenPortDoNothing) {
  SerialLink link{MakeSystemSerialPort};
  std::uint8_t buffer[1] = {'x'};
  EXPECT_EQ(link.Read(buffer), 0u);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(link.Write(Bytes(4)), 0u);
  EXPECT_FALSE(link.SendBlock(Bytes(256)));
}

TEST(RateText, ReadsLikeADecimalIntegerAndMapsToBaudCodes) {
  struct Case {
    const char* text;
    std::int32_t rate;
    std::optional<std::uint8_t> code;
  } cases[] = {
      {"9600", 9600, '2'},      {"19200", 19200, '3'},   {"38400", 38400, '4'},
      {"57600", 57600, 'e'},    {"115200", 115200, 'f'}, {"4800", 4800, std::nullopt},
      {"  115200x", 115200, 'f'}, {"+9600", 9600, '2'},  {"-9600", -9600, std::nullopt},
      {"abc", 0, std::nullopt}, {"", 0, std::nullopt},   {"99999999999", 2147483647, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRateText(c.text), c.rate) << c.text;
    EXPECT_EQ(BaudCode(ParseRateText(c.text)), c.code) << c.text;
  }
}

}  // namespace
}  // namespace corvane
