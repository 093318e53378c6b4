#include "serial/serial_link.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <numeric>

#include "serial/block_crc.h"
#include "tests/support/raw_pty.h"

namespace corvane {
namespace {

using corvane::testing::RawPty;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(link.Open(pty.SlavePath())); }
  RawPty pty;
  SerialLink link;
};

TEST_F(SerialLinkTest, EveryByteValueCrossesUnchangedBothWays) {
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(link.Write(all.data(), all.size()), 256u);
  EXPECT_EQ(pty.Receive(256), all);

  pty.Send(all);
  Bytes received(256);
  std::size_t got = 0;
  while (got < 256) {
    const std::size_t n = link.Read(received.data() + got, 256 - got);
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
  link.SetBaudRate("115200");
  termios after{};
  ASSERT_TRUE(pty.SlaveSettings(after));
  EXPECT_EQ(cfgetospeed(&after), B115200);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_cflag & ~CBAUD, after.c_cflag & ~CBAUD);
}

TEST_F(SerialLinkTest, SendWordAndSendByteShareTheTransmitBuffer) {
  link.SendWord(0x1200);
  EXPECT_EQ(pty.Receive(4), (Bytes{0x00, 0x12, 0x00, 0x00}));
  link.SendByte('1');
  EXPECT_EQ(pty.Receive(1), Bytes{'1'});
  // Only byte 0 was overwritten by the command byte.
  EXPECT_EQ(Bytes(link.txBuffer.begin(), link.txBuffer.begin() + 4), (Bytes{'1', 0x12, 0x00, 0x00}));
}

TEST_F(SerialLinkTest, ReadReturnsAtOnceWithWhatIsWaiting) {
  pty.Send(Bytes(20, 'v'));
  // Let the bytes reach the slave's input queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  std::array<std::uint8_t, 60> buffer{};
  EXPECT_EQ(link.Read(buffer.data(), 60), 20u);
  EXPECT_LT(MillisecondsSince(start), 500);
}

TEST_F(SerialLinkTest, ReadOfNothingTimesOutAndLeavesTheBufferAlone) {
  link.rxBuffer[0] = 'G';
  const auto start = Clock::now();
  EXPECT_EQ(link.Read(link.rxBuffer.data(), 1), 0u);
  const long waited = MillisecondsSince(start);
  EXPECT_GE(waited, 2000);
  EXPECT_LT(waited, 4000);
  EXPECT_EQ(link.rxBuffer[0], 'G');
}

TEST_F(SerialLinkTest, SendBlockResendsTheIdenticalFrameUntilAcknowledged) {
  Bytes data(256);
  std::iota(data.begin(), data.end(), 7);
  std::copy(data.begin(), data.end(), link.txBuffer.begin());
  std::thread device([&] {
    const Bytes first = pty.Receive(kFrameSize);
    pty.Send({'N'});
    const Bytes second = pty.Receive(kFrameSize);
    pty.Send({'G'});
    EXPECT_EQ(first, second);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 256), data);
    const std::uint16_t crc = BlockCrc(data.data(), data.size());
    EXPECT_EQ(first[256], crc & 0xFF);
    EXPECT_EQ(first[257], crc >> 8);
  });
  EXPECT_TRUE(link.SendBlock(link.txBuffer.data()));
  device.join();
}

TEST_F(SerialLinkTest, SendBlockGivesUpAfterTheLastRefusedSend) {
  std::thread device([&] {
    for (int i = 0; i < kMaxFrameSends; ++i) {
      ASSERT_EQ(pty.Receive(kFrameSize).size(), kFrameSize);
      pty.Send({'N'});
    }
  });
  EXPECT_FALSE(link.SendBlock(link.txBuffer.data()));
  device.join();
  // No eleventh frame went out.
  EXPECT_TRUE(pty.Receive(1, 300).empty());
}

// A send that goes unanswered and then a 'G' on the resend: either the device
// missed the first send, or the 'G' is the first send's late answer and the
// device will take the resend for the next block and answer it too.
TEST_F(SerialLinkTest, SendBlockAfterAnUnansweredSendAcceptsOnlyASingleAnswer) {
  struct Case {
    const char* name;
    Bytes answersToTheResend;
    bool acknowledged;
  } cases[] = {
      {"only the resend was answered", {'G'}, true},
      {"the first send's late 'G', then the resend's", {'G', 'G'}, false},
      {"the first send's late 'G', then a refusal of the resend", {'G', 'N'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread device([&] {
      ASSERT_EQ(pty.Receive(kFrameSize).size(), kFrameSize);
      ASSERT_EQ(pty.Receive(kFrameSize, 4000).size(), kFrameSize);  // after the read bound
      for (std::uint8_t answer : c.answersToTheResend) {
        pty.Send({answer});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const auto start = Clock::now();
    EXPECT_EQ(link.SendBlock(link.txBuffer.data()), c.acknowledged);
    device.join();
    // The check for a second answer waits one reply bound at most.
    EXPECT_LT(MillisecondsSince(start), 3 * TransferTimeout(1).count());
    EXPECT_TRUE(pty.Receive(1, 100).empty()) << "no further send";
  }
}

TEST(SerialLinkOpen, RefusesEmptyNamesMissingPortsAndAPortInUse) {
  SerialLink link;
  EXPECT_FALSE(link.Open(""));
  EXPECT_FALSE(link.Open("/dev/corvane-no-such-port"));
  link.Close();
  link.Close();  // a second close does nothing

  RawPty pty;
  SerialLink holder;
  ASSERT_TRUE(holder.Open(pty.SlavePath()));
  EXPECT_FALSE(link.Open(pty.SlavePath()));
  holder.Close();
  EXPECT_TRUE(link.Open(pty.SlavePath()));
}

TEST(SerialLinkTransfers, WithoutAnOpenPortDoNothing) {
  SerialLink link;
  link.rxBuffer[0] = 'x';
  EXPECT_EQ(link.Read(link.rxBuffer.data(), 1), 0u);
  EXPECT_EQ(link.rxBuffer[0], 'x');
  EXPECT_EQ(link.Write(link.txBuffer.data(), 4), 0u);
  EXPECT_FALSE(link.SendBlock(link.txBuffer.data()));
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
