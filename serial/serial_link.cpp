#include "serial/serial_link.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace corvane {

namespace {

// No more than the driver's input queue holds, so a line that streams noise
// cannot keep the link reading.
constexpr std::size_t kMaxWaitingBytes = 4096;

}  // namespace

std::chrono::milliseconds TransferTimeout(std::size_t byteCount) {
  return kTransferBaseTimeout + kTransferPerByteTimeout * static_cast<long>(byteCount);
}

std::chrono::milliseconds TrailingAnswerWait(std::int32_t lineRate) {
  constexpr std::int64_t kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit
  constexpr std::chrono::milliseconds kHandOver{2};
  const std::int64_t rate = lineRate > 0 ? lineRate : kInitialLineRate;
  const std::int64_t characterMs = (kBitsPerCharacter * 1000 + rate - 1) / rate;
  return std::chrono::milliseconds(characterMs) + kHandOver;
}

SerialLink::SerialLink(PortFactory makePort) : makePort_(std::move(makePort)) {}

SerialLink::~SerialLink() { Close(); }

Outcome<LinkOpenFailure> SerialLink::Open(const std::string& portDescription, const std::string& device) {
  Close();
  if (portDescription.empty()) {
    LinkOpenFailure failure;
    failure.text = "no port chosen";
    failure.cause.systemText = failure.text;
    return Failed{std::move(failure)};
  }
  auto port = makePort_();
  if (auto opened = port->Open(device); !opened) {
    LinkOpenFailure failure{opened.failure(), device, {}};
    failure.text = "cannot open port " + portDescription + ": " + failure.cause.systemText;
    return Failed{std::move(failure)};
  }
  port_ = std::move(port);
  lineRate_ = kInitialLineRate;
  frameStored_ = false;
  return {};
}

void SerialLink::Close() {
  if (port_) {
    port_->Close();
    port_.reset();
  }
}

std::size_t SerialLink::Write(std::span<const std::uint8_t> data) {
  if (!port_) return 0;
  return port_->Write(data, TransferTimeout(data.size()));
}

std::size_t SerialLink::Read(std::span<std::uint8_t> buffer) {
  if (!port_) return 0;
  return port_->Read(buffer, TransferTimeout(buffer.size()));
}

void SerialLink::SetBaudRate(std::int32_t rate) {
  // A rate the port refuses is not reported; the device will not answer at it.
  if (port_ && port_->SetBaudRate(rate)) lineRate_ = rate;
}

void SerialLink::DiscardInput() {
  if (port_) port_->DiscardInput();
}

void SerialLink::SendByte(std::uint8_t value) {
  frameStored_ = false;
  txBuffer_[0] = value;
  Write(std::span(txBuffer_).first(1));
}

std::optional<std::uint8_t> SerialLink::Greet() {
  DiscardInput();
  SendByte(kHello);
  return ReadByte(TransferTimeout(1));
}

void SerialLink::SendWord(std::uint32_t value) {
  frameStored_ = false;
  PutSizeWord(std::span(txBuffer_).first<kSizeWordSize>(), value);
  Write(std::span(txBuffer_).first(kSizeWordSize));
}

Outcome<BlockFailure> SerialLink::SendBlock(std::span<const std::uint8_t> data, const BlockWatch& watch) {
  // Behind the data the frame keeps what the sends before left there.
  std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), kFrameDataSize)),
            txBuffer_.begin());
  const FrameBytes frame(txBuffer_);
  SealFrame(frame);
  // A 'G' carries no block number. Input waiting now, after a frame taken as
  // stored, is the rest of that frame's answer, and a refusal among it means
  // the device has not stored it: that frame is no longer in the buffer to go
  // again, and this one would be taken in its place. Input waiting after
  // anything else (the size word) answers no frame.
  const bool afterFrame = std::exchange(frameStored_, false);
  if (!afterFrame) DiscardInput();
  if (const auto refusal = afterFrame ? RefusalWaiting() : std::nullopt) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", *refusal);
    return Failed{BlockFailure{BlockFailure::Kind::RefusedFrameBefore,
                               std::string("the block before was refused (") + byte +
                                   ") after its 'G', so the device does not hold it"}};
  }
  bool answeredOtherwise = false;
  bool behindAcknowledgement = false;
  std::optional<std::uint8_t> answer;  // what the last send brought in place of 'G'
  for (int send = 0; send < kMaxFrameSends; ++send) {
    if (send > 0 && watch) watch({BlockStep::Kind::Resending, send + 1, answer, behindAcknowledgement});
    Write(frame);
    // A read that brings nothing is no acknowledgement.
    answer = ReadByte(TransferTimeout(1));
    behindAcknowledgement = false;
    bool acknowledged = answer == kFrameAck;
    if (acknowledged && !answeredOtherwise) {
      // The 'G' may be line noise in front of the device's refusal.
      const auto refusal = RefusalBehindAcknowledgement();
      if (!refusal) {
        frameStored_ = true;
        return {};
      }
      answer = refusal;
      behindAcknowledgement = true;
      answeredOtherwise = true;
      continue;
    }
    if (!acknowledged) {
      answeredOtherwise = true;
      // Only this frame's sends can have been answered since the check before
      // the first, so a 'G' behind noise, a refusal or a damaged byte, or one
      // that came late, says the device has stored it: sending it again would
      // store it twice.
      acknowledged = AcknowledgementWaiting();
    }
    if (acknowledged) {
      if (watch) watch({BlockStep::Kind::CheckingSecondAnswer, 0, std::nullopt});
      if (SecondAnswerFollows())
        return Failed{BlockFailure{
            BlockFailure::Kind::AnsweredTwice,
            "acknowledged after an answer that was not 'G', then answered again: the device holds it twice"}};
      frameStored_ = true;
      return {};
    }
  }
  return Failed{BlockFailure{BlockFailure::Kind::Unacknowledged,
                             "not acknowledged after " + std::to_string(kMaxFrameSends) + " sends"}};
}

std::optional<std::uint8_t> SerialLink::ReadByte(std::chrono::milliseconds limit) {
  std::uint8_t byte[1];
  if (!port_ || port_->Read(byte, limit) != 1) return std::nullopt;
  return byte[0];
}

bool SerialLink::AcknowledgementWaiting() {
  for (std::size_t i = 0; i < kMaxWaitingBytes; ++i) {
    const auto byte = ReadByte(std::chrono::milliseconds{0});
    if (!byte) return false;
    if (*byte == kFrameAck) return true;
  }
  return false;
}

bool SerialLink::SecondAnswerFollows() {
  // The 'G' may be the late answer to a send that is since sent again; the
  // device then holds the resend too, takes it for the next block and answers
  // it as well, within a reply time-out. Nothing the tool sends can take that
  // block back out of the device.
  return ReadByte(TransferTimeout(1)).has_value();
}

std::optional<std::uint8_t> SerialLink::RefusalBehindAcknowledgement() {
  std::optional<std::uint8_t> refusal;
  if (!port_) return refusal;
  // Each byte that comes may have more right behind it.
  const std::chrono::milliseconds quiet = TrailingAnswerWait(lineRate_);
  std::uint8_t byte[1];
  for (std::size_t i = 0; i < kMaxWaitingBytes && port_->Read(byte, quiet) == 1; ++i)
    if (byte[0] != kFrameAck) refusal = byte[0];
  return refusal;
}

std::optional<std::uint8_t> SerialLink::RefusalWaiting() {
  std::optional<std::uint8_t> refusal;
  if (!port_) return refusal;
  std::uint8_t byte[1];
  for (std::size_t i = 0; i < kMaxWaitingBytes && port_->Read(byte, std::chrono::milliseconds{0}) == 1; ++i)
    if (byte[0] != kFrameAck) refusal = byte[0];
  return refusal;
}

}  // namespace corvane

