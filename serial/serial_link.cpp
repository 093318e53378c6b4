#include "serial/serial_link.h"

#include <cctype>
#include <limits>

#include "serial/block_crc.h"
#include "serial/port_names.h"

namespace corvane {

std::chrono::milliseconds TransferTimeout(std::size_t byteCount) {
  return kTransferBaseTimeout + kTransferPerByteTimeout * static_cast<long>(byteCount);
}

std::int32_t ParseRateText(const std::string& rateText) {
  std::size_t i = 0;
  while (i < rateText.size() && std::isspace(static_cast<unsigned char>(rateText[i]))) ++i;
  bool negative = false;
  if (i < rateText.size() && (rateText[i] == '+' || rateText[i] == '-')) negative = rateText[i++] == '-';
  std::int64_t value = 0;
  for (; i < rateText.size() && std::isdigit(static_cast<unsigned char>(rateText[i])); ++i) {
    value = value * 10 + (rateText[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) {
      value = std::numeric_limits<std::int32_t>::max() + std::int64_t{negative};
      break;
    }
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<std::uint8_t> BaudCode(std::int32_t rate) {
  switch (rate) {
    case 9600: return '2';
    case 19200: return '3';
    case 38400: return '4';
    case 57600: return 'e';
    case 115200: return 'f';
    default: return std::nullopt;
  }
}

SerialLink::SerialLink(PortFactory makePort) : makePort_(std::move(makePort)) {}

SerialLink::~SerialLink() { Close(); }

bool SerialLink::Open(const std::string& portName) {
  Close();
  openFailure_.clear();
  if (portName.empty()) {
    openFailure_ = "no port chosen";
    return false;
  }
  auto port = makePort_();
  const std::string device = ResolvePortName(portName);
  if (!port->Open(device)) {
    openFailure_ = "cannot open port " + portName + (device != portName ? " (" + device + ")" : "") +
                   ": " + port->ErrorText();
    return false;
  }
  port_ = std::move(port);
  return true;
}

void SerialLink::Close() {
  if (port_) {
    port_->Close();
    port_.reset();
  }
}

std::size_t SerialLink::Write(const std::uint8_t* data, std::size_t count) {
  if (!port_) return 0;
  return port_->Write(data, count, TransferTimeout(count));
}

std::size_t SerialLink::Read(std::uint8_t* buffer, std::size_t count) {
  if (!port_) return 0;
  return port_->Read(buffer, count, TransferTimeout(count));
}

void SerialLink::SetBaudRate(const std::string& rateText) {
  // A rate the port refuses is not reported; the device will not answer at it.
  if (port_) (void)port_->SetBaudRate(ParseRateText(rateText));
}

void SerialLink::DiscardInput() {
  if (port_) port_->DiscardInput();
}

void SerialLink::SendByte(std::uint8_t value) {
  txBuffer[0] = value;
  Write(txBuffer.data(), 1);
}

void SerialLink::SendWord(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) txBuffer[i] = static_cast<std::uint8_t>(value >> (8 * i));
  Write(txBuffer.data(), 4);
}

bool SerialLink::SendBlock(std::uint8_t* frame) {
  const std::uint16_t crc = BlockCrc(frame, kFrameDataSize);
  frame[256] = static_cast<std::uint8_t>(crc & 0xFF);
  frame[257] = static_cast<std::uint8_t>(crc >> 8);
  blockFailure_.clear();
  // A 'G' carries no block number: a doubled or late answer to the frame
  // before would be taken for this frame's, and the device and the tool would
  // disagree on which block is which.
  DiscardInput();
  bool answeredOtherwise = false;
  for (int send = 0; send < kMaxFrameSends; ++send) {
    Write(frame, kFrameSize);
    // A read that brings nothing is no acknowledgement.
    bool acknowledged = Read(rxBuffer.data(), 1) == 1 && rxBuffer[0] == kFrameAck;
    if (!acknowledged) {
      answeredOtherwise = true;
      // Only this frame's sends can have been answered since the discard, so a
      // 'G' behind noise, a refusal or a damaged byte, or one that came late,
      // says the device has stored it: sending it again would store it twice.
      acknowledged = AcknowledgementWaiting();
    }
    if (acknowledged) return !(answeredOtherwise && SecondAnswerFollows());
  }
  blockFailure_ = "not acknowledged after " + std::to_string(kMaxFrameSends) + " sends";
  return false;
}

bool SerialLink::AcknowledgementWaiting() {
  if (!port_) return false;
  // No more than the driver's input queue holds, so a line that streams noise
  // cannot keep the link reading.
  constexpr std::size_t kMaxWaitingBytes = 4096;
  for (std::size_t i = 0; i < kMaxWaitingBytes; ++i) {
    if (port_->Read(rxBuffer.data(), 1, std::chrono::milliseconds{0}) != 1) return false;
    if (rxBuffer[0] == kFrameAck) return true;
  }
  return false;
}

bool SerialLink::SecondAnswerFollows() {
  // The 'G' may be the late answer to a send that is since sent again; the
  // device then holds the resend too, takes it for the next block and answers
  // it as well, within a reply time-out. Nothing the tool sends can take that
  // block back out of the device.
  std::uint8_t stray = 0;
  if (Read(&stray, 1) != 1) return false;
  blockFailure_ = "acknowledged after an answer that was not 'G', then answered again: the device holds it twice";
  return true;
}

SerialLink& ProgramSerialLink() {
  static SerialLink link;
  return link;
}

}  // namespace corvane
