#include "serial/serial_link.h"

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

bool SerialLink::Open(const std::string& portName, const std::string& device) {
  Close();
  openFailure_.clear();
  openCause_ = {};
  failedDevice_.clear();
  if (portName.empty()) {
    openFailure_ = "no port chosen";
    openCause_.systemText = openFailure_;
    return false;
  }
  auto port = makePort_();
  if (!port->Open(device)) {
    openFailure_ = "cannot open port " + portName + (device != portName ? " (" + device + ")" : "") +
                   ": " + port->ErrorText();
    openCause_ = port->OpenFailure();
    failedDevice_ = device;
    return false;
  }
  port_ = std::move(port);
  lineRate_ = kInitialLineRate;
  frameStored_ = false;
  return true;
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
  txBuffer[0] = value;
  Write(std::span(txBuffer).first(1));
}

void SerialLink::SendWord(std::uint32_t value) {
  frameStored_ = false;
  PutSizeWord(std::span(txBuffer).first<kSizeWordSize>(), value);
  Write(std::span(txBuffer).first(kSizeWordSize));
}

bool SerialLink::SendBlock(FrameBytes frame, const BlockWatch& watch) {
  SealFrame(frame);
  blockFailure_.clear();
  blockAnsweredTwice_ = false;
  refusedFrameBefore_ = false;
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
    blockFailure_ =
        std::string("the block before was refused (") + byte + ") after its 'G', so the device does not hold it";
    refusedFrameBefore_ = true;
    return false;
  }
  bool answeredOtherwise = false;
  bool behindAcknowledgement = false;
  int answer = -1;  // what the last send brought in place of 'G'; -1: nothing
  for (int send = 0; send < kMaxFrameSends; ++send) {
    if (send > 0 && watch) {
      BlockStep step{BlockStep::Kind::Resending, send + 1, std::nullopt, behindAcknowledgement};
      if (answer >= 0) step.answer = static_cast<std::uint8_t>(answer);
      watch(step);
    }
    Write(frame);
    // A read that brings nothing is no acknowledgement.
    const bool answered = Read(std::span(rxBuffer).first(1)) == 1;
    answer = answered ? rxBuffer[0] : -1;
    behindAcknowledgement = false;
    bool acknowledged = answered && rxBuffer[0] == kFrameAck;
    if (acknowledged && !answeredOtherwise) {
      // The 'G' may be line noise in front of the device's refusal.
      const auto refusal = RefusalBehindAcknowledgement();
      if (!refusal) {
        frameStored_ = true;
        return true;
      }
      answer = *refusal;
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
      frameStored_ = !SecondAnswerFollows();
      return frameStored_;
    }
  }
  blockFailure_ = "not acknowledged after " + std::to_string(kMaxFrameSends) + " sends";
  return false;
}

bool SerialLink::AcknowledgementWaiting() {
  if (!port_) return false;
  for (std::size_t i = 0; i < kMaxWaitingBytes; ++i) {
    if (port_->Read(std::span(rxBuffer).first(1), std::chrono::milliseconds{0}) != 1) return false;
    if (rxBuffer[0] == kFrameAck) return true;
  }
  return false;
}

bool SerialLink::SecondAnswerFollows() {
  // The 'G' may be the late answer to a send that is since sent again; the
  // device then holds the resend too, takes it for the next block and answers
  // it as well, within a reply time-out. Nothing the tool sends can take that
  // block back out of the device.
  std::uint8_t stray[1];
  if (Read(stray) != 1) return false;
  blockFailure_ = "acknowledged after an answer that was not 'G', then answered again: the device holds it twice";
  blockAnsweredTwice_ = true;
  return true;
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

