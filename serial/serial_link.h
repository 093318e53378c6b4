#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "serial/serial_port.h"
#include "serial/serial_protocol.h"

namespace corvane {

// A frame the device keeps refusing (or never answers) is given up after this
// many sends; ten rounds ride out line noise without leaving a job stuck for
// long (each round is bounded by the write and read time-outs, < 30 s).
inline constexpr int kMaxFrameSends = 10;

// Time-outs of the line, for reads and writes: 2000 ms plus 100 ms per byte.
// The device answers every command within about two seconds, so a one-byte
// reply gets 2100 ms; 100 ms a byte is a hundred times a byte's line time at
// 9600 baud, so a transfer that is still moving never runs out (a frame gets
// 27.8 s, the 60-byte version read 8 s).
inline constexpr std::chrono::milliseconds kTransferBaseTimeout{2000};
inline constexpr std::chrono::milliseconds kTransferPerByteTimeout{100};
std::chrono::milliseconds TransferTimeout(std::size_t byteCount);

// The line rate every job starts at.
inline constexpr std::int32_t kInitialLineRate = 9600;

// How long the line must stay quiet behind a frame's 'G' before the frame
// counts as stored: the device's answer may be a refusal with line noise that
// happens to be 'G' in front of it, and its bytes come back to back, so the
// refusal is at most one character time (10 bits at 8N1) behind. That time is
// rounded up to whole milliseconds, the unit of the port's waits, plus 2 ms
// for the way a received byte takes to a reader: the driver hands it over
// from deferred kernel work, which a busy machine runs a millisecond or so
// late. At 115200 baud that is 3 ms, at 9600 baud 4 ms.
std::chrono::milliseconds TrailingAnswerWait(std::int32_t lineRate);

// The longest read is the device's application version text.
inline constexpr std::size_t kReceiveBufferSize = 64;
static_assert(kApplicationVersionLength <= kReceiveBufferSize && kBootLoaderVersionLength <= kReceiveBufferSize);

// Why SerialLink::Open failed.
struct LinkOpenFailure {
  PortOpenFailure cause;  // as the port tells it
  std::string device;     // the device the name led to; empty when no port was chosen
  std::string text;       // in words, with the port's own
};

// Why SerialLink::SendBlock gave a block up.
struct BlockFailure {
  enum class Kind {
    Unacknowledged,      // no 'G' after kMaxFrameSends sends
    AnsweredTwice,       // a second answer followed a late 'G': the device holds the block twice
    RefusedFrameBefore,  // a refusal of the block before waited before the first send
  };
  Kind kind = Kind::Unacknowledged;
  std::string text;  // in words
};

// The RS232 link of the serial jobs. Every operation returns when its own
// transfer is done or has timed out.
//
// The link keeps one transmit buffer for as long as it lives, never cleared:
// each send overwrites only the bytes it puts there, so the command byte, the
// size word and the block frame share them, and a short last block goes out
// with what earlier sends (of this job or one before) left behind its data.
class SerialLink {
 public:
  using PortFactory = std::function<std::unique_ptr<SerialPort>()>;

  explicit SerialLink(PortFactory makePort);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens `device`, the device the port stands for (see ResolvePort), at 9600
  // baud 8N1 raw; `portDescription` (DescribePort, empty when no port is
  // chosen) is how a failure names it.
  Outcome<LinkOpenFailure> Open(const std::string& portDescription, const std::string& device);
  // Releases the port; harmless when nothing is open.
  void Close();
  bool IsOpen() const { return port_ != nullptr; }

  std::size_t Write(std::span<const std::uint8_t> data);
  // Up to the buffer's size; bytes past the returned count are untouched.
  std::size_t Read(std::span<std::uint8_t> buffer);
  void SetBaudRate(std::int32_t rate);
  // Drops whatever input waits now: input left from before a request never
  // answers it.
  void DiscardInput();
  void SendByte(std::uint8_t value);
  // The greeting, every job's first exchange with the device and a
  // station's probe of its port: kHello (input waiting before it dropped),
  // then one byte of answer within a reply time-out; nullopt when none came.
  // A device in its boot loader answers kHelloReply.
  std::optional<std::uint8_t> Greet();
  void SendWord(std::uint32_t value);
  // Puts `data` (at most kFrameDataSize bytes) at the start of the frame,
  // fills in the CRC of frame[0..255] and sends the 258 bytes until the device
  // answers 'G'. Input waiting before the first send, when the link's last
  // send was a frame it took as stored, is the late rest of that frame's
  // answer: a byte other than 'G' there is a refusal of that frame, which is
  // then not stored and can no longer go again, so the call fails
  // (RefusedFrameBefore); other input left over (a doubled answer to the
  // size word) is dropped. After an answer that is not 'G' (none,
  // a refusal, noise, a damaged byte) what waits is read before the frame goes
  // again, and a 'G' there acknowledges it. A 'G' that comes after such an
  // answer is followed by one reply time-out's wait for a second answer. A 'G'
  // that answers a send at once is followed by TrailingAnswerWait(): a byte
  // other than 'G' behind it refuses the send (the 'G' was noise), and the
  // frame goes again. Fails when no 'G' has come after kMaxFrameSends sends
  // (Unacknowledged), or when that second answer comes (AnsweredTwice).
  //
  // `watch`, when given, is told of each send after the first before it goes,
  // and of the wait for a second answer before it begins.
  struct BlockStep {
    enum class Kind { Resending, CheckingSecondAnswer };
    Kind kind;
    int send = 0;  // Resending: the send about to go, 2..kMaxFrameSends
    // Resending: the byte that came in place of 'G'; none when nothing came
    // within the reply time-out.
    std::optional<std::uint8_t> answer;
    // Resending: the answer came right behind a 'G'.
    bool behindAcknowledgement = false;
  };
  using BlockWatch = std::function<void(const BlockStep&)>;
  Outcome<BlockFailure> SendBlock(std::span<const std::uint8_t> data, const BlockWatch& watch = {});

 private:
  // Reads one byte, waiting up to a reply time-out; nullopt when none came.
  std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds limit);
  // Reads what waits now, without waiting, up to the first 'G'; true when one
  // was there.
  bool AcknowledgementWaiting();
  // Waits one reply time-out for another answer; true when one comes.
  bool SecondAnswerFollows();
  // Reads what comes behind a 'G' until the line has been quiet for
  // TrailingAnswerWait(); the last byte that is not 'G', if any came.
  std::optional<std::uint8_t> RefusalBehindAcknowledgement();
  // Reads what waits now, without waiting; the last byte that is not 'G', if
  // any was there.
  std::optional<std::uint8_t> RefusalWaiting();

  PortFactory makePort_;
  std::unique_ptr<SerialPort> port_;
  std::array<std::uint8_t, kFrameSize> txBuffer_{};
  // The last send was a frame that SendBlock took as stored.
  bool frameStored_ = false;
  std::int32_t lineRate_ = kInitialLineRate;
};

}  // namespace corvane
