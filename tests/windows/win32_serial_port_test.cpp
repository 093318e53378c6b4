// The Win32 serial port on two COM ports that are the two ends of one line
// (run-under-wine.sh maps them to a pseudo-terminal pair and names them in
// CORVANE_TEST_LINE, "COMa,COMb"). What the serial link relies on: bytes cross
// unchanged, a read returns at once with what waits and otherwise within its
// limit, the open is exclusive, and a failure says why.
#define WIN32_LEAN_AND_MEAN  // no "interface" macro
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial_link.h"
#include "serial/system_serial_port.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

class Win32SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* line = std::getenv("CORVANE_TEST_LINE");
    ASSERT_TRUE(line && std::string(line).find(',') != std::string::npos)
        << "CORVANE_TEST_LINE must name the two COM ports of one line (see run-under-wine.sh)";
    const std::string names(line);
    nameA = names.substr(0, names.find(','));
    nameB = names.substr(names.find(',') + 1);
    const Outcome<PortOpenFailure> openedA = a->Open(nameA);
    ASSERT_TRUE(openedA) << nameA << ": " << openedA.failure().systemText;
    const Outcome<PortOpenFailure> openedB = b->Open(nameB);
    ASSERT_TRUE(openedB) << nameB << ": " << openedB.failure().systemText;
    // Nothing left from an earlier test.
    a->DiscardInput();
    b->DiscardInput();
  }

  // Reads until `count` bytes have come or a read brings nothing.
  static Bytes ReadAll(SerialPort& port, std::size_t count) {
    Bytes received(count);
    std::size_t got = 0;
    while (got < count) {
      const std::size_t n = port.Read(std::span(received).subspan(got), milliseconds(2000));
      if (n == 0) break;
      got += n;
    }
    received.resize(got);
    return received;
  }

  std::string nameA, nameB;
  std::unique_ptr<SerialPort> a = MakeSystemSerialPort();
  std::unique_ptr<SerialPort> b = MakeSystemSerialPort();
};

TEST_F(Win32SerialPortTest, EveryByteValueCrossesUnchangedBothWays) {
  // Line ends, XON and XOFF among them: a port not set to raw binary with no
  // flow control would change or swallow some.
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  for (auto [from, to] : {std::pair{a.get(), b.get()}, std::pair{b.get(), a.get()}}) {
    EXPECT_EQ(from->Write(all, milliseconds(2000 + 100 * 256)), all.size());
    EXPECT_EQ(ReadAll(*to, all.size()), all);
  }
}

TEST_F(Win32SerialPortTest, AReadReturnsAtOnceWithWhatWaitsAndOtherwiseWithinItsLimit) {
  const Bytes twenty(20, 0x5A);
  ASSERT_EQ(a->Write(twenty, milliseconds(4000)), twenty.size());
  std::this_thread::sleep_for(milliseconds(300));  // all of it arrives

  // Twenty wait, sixty are asked for with a long limit: the twenty, at once.
  Bytes buffer(60, 0xEE);
  auto start = Clock::now();
  EXPECT_EQ(b->Read(buffer, milliseconds(8000)), 20u);
  EXPECT_LT(MillisecondsSince(start), 2000);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 20), twenty);
  EXPECT_EQ(buffer[20], 0xEE) << "bytes past the count are untouched";

  // Nothing waits: a limit of 0 takes nothing, at once...
  start = Clock::now();
  EXPECT_EQ(b->Read(std::span(buffer).first(1), milliseconds(0)), 0u);
  EXPECT_LT(MillisecondsSince(start), 1000);
  // ...and a read with a limit gives up after it, not before.
  start = Clock::now();
  EXPECT_EQ(b->Read(std::span(buffer).first(1), milliseconds(700)), 0u);
  const long waited = MillisecondsSince(start);
  EXPECT_GE(waited, 650);
  EXPECT_LT(waited, 700 + 1500);
}

TEST_F(Win32SerialPortTest, AReadWithNothingWaitingTakesBytesThatComeInPartsUntilItsBufferIsFull) {
  std::thread sender([this] {
    const Bytes first = {1, 2, 3}, second = {4, 5, 6, 7};
    std::this_thread::sleep_for(milliseconds(200));
    a->Write(first, milliseconds(2300));
    std::this_thread::sleep_for(milliseconds(300));
    a->Write(second, milliseconds(2400));
  });
  Bytes buffer(7);
  const std::size_t got = b->Read(buffer, milliseconds(5000));
  sender.join();
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Win32SerialPortTest, DiscardInputDropsWhatWaitsAndNothingThatComesAfter) {
  ASSERT_EQ(a->Write(Bytes{'o', 'l', 'd'}, milliseconds(2300)), 3u);
  std::this_thread::sleep_for(milliseconds(300));
  b->DiscardInput();
  ASSERT_EQ(a->Write(Bytes{'G'}, milliseconds(2100)), 1u);
  EXPECT_EQ(ReadAll(*b, 1), Bytes{'G'});
}

TEST_F(Win32SerialPortTest, TheRateChangesAndAClosedPortMovesNothing) {
  // The line itself is checked end to end by a flash at 115200 baud, where the
  // simulated device hears nothing at another rate.
  EXPECT_TRUE(a->SetBaudRate(115200));
  EXPECT_FALSE(a->SetBaudRate(0));
  const Bytes ping = {0x31};
  EXPECT_EQ(a->Write(ping, milliseconds(2100)), 1u);
  EXPECT_EQ(ReadAll(*b, 1), ping);

  a->Close();
  a->Close();  // twice is harmless
  EXPECT_EQ(a->Write(ping, milliseconds(2100)), 0u);
  Bytes buffer(1);
  EXPECT_EQ(a->Read(buffer, milliseconds(100)), 0u);
  EXPECT_FALSE(a->SetBaudRate(9600));
}

TEST_F(Win32SerialPortTest, APortIsOpenedExclusivelyAndAFailureSaysWhy) {
  // Windows refuses a second open of a COM port; Wine opens its Unix device
  // again, so there only the failure's words are checked.
  auto second = MakeSystemSerialPort();
  if (!UnderWine()) {
    const Outcome<PortOpenFailure> held = second->Open(nameA);
    ASSERT_FALSE(held);
    EXPECT_FALSE(held.failure().systemText.empty());
  }

  auto missing = MakeSystemSerialPort();
  const Outcome<PortOpenFailure> absent = missing->Open("COM199");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.failure().systemText.find("error"), std::string::npos) << absent.failure().systemText;

  // Free again once closed.
  a->Close();
  const Outcome<PortOpenFailure> freed = second->Open(nameA);
  EXPECT_TRUE(freed) << freed.failure().systemText;
  second->Close();
}

TEST_F(Win32SerialPortTest, TheLinkSendsAFrameUntilItIsAcknowledged) {
  // The link over this port, against a peer that refuses the first send.
  a->Close();
  SerialLink link(MakeSystemSerialPort);
  const Outcome<LinkOpenFailure> opened = link.Open(nameA, nameA);
  ASSERT_TRUE(opened) << opened.failure().text;
  std::thread peer([this] {
    Bytes frame = ReadAll(*b, kFrameSize);
    EXPECT_EQ(frame.size(), kFrameSize);
    b->Write(Bytes{'X'}, milliseconds(2100));
    EXPECT_EQ(ReadAll(*b, kFrameSize), frame) << "the same 258 bytes again";
    b->Write(Bytes{'G'}, milliseconds(2100));
  });
  Bytes data(256);
  std::iota(data.begin(), data.end(), 0);
  const Outcome<BlockFailure> sent = link.SendBlock(data);
  EXPECT_TRUE(sent) << sent.failure().text;
  peer.join();
}

}  // namespace
}  // namespace corvane
