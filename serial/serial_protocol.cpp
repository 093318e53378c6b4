/*
 * Turns the boot loader protocol's values into bytes and back, and tells a message's kind from its
 * bytes. Both rate lookups search kBaudCodes, so a rate added there works in each direction.
 * SerialMessageOf sorts by length, then by value, and DescribeSerialMessage relies on that sorting
 * before it reads a byte or a rate. No function keeps state between calls.
 */
#include "serial/serial_protocol.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "serial/block_crc.h"

namespace corvane {

void SealFrame(FrameBytes frame) {
  // The CRC covers the data as it is now, so the data must be in place first; a later change needs
  // a new seal.
  const std::uint16_t crc = BlockCrc(frame.first<kFrameDataSize>());
  frame[kFrameDataSize] = static_cast<std::uint8_t>(crc & 0xFF);
  frame[kFrameDataSize + 1] = static_cast<std::uint8_t>(crc >> 8);
}

void PutSizeWord(std::span<std::uint8_t, kSizeWordSize> bytes, std::uint32_t value) {
  // 0x400 becomes 00 04 00 00.
  for (std::size_t i = 0; i < kSizeWordSize; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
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
      // The negative range reaches one further: "-3000000000" stops at 2147483648 and is negated
      // to -2147483648, while "3000000000" gives 2147483647. Checking after each digit keeps the
      // 64-bit value from overflowing, however long the text.
      value = std::numeric_limits<std::int32_t>::max() + std::int64_t{negative};
      break;
    }
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<std::uint8_t> BaudCode(std::int32_t rate) {
  for (const RateCode& known : kBaudCodes)
    if (known.rate == rate) return known.code;
  return std::nullopt;
}

std::optional<std::int32_t> RateOfCode(std::uint8_t code) {
  for (const RateCode& known : kBaudCodes)
    if (known.code == code) return known.rate;
  return std::nullopt;
}

SerialMessage SerialMessageOf(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == kFrameSize) return SerialMessage::BlockFrame;
  if (bytes.size() == kSizeWordSize) return SerialMessage::SizeWord;
  if (bytes.size() != 1) return SerialMessage::Unknown;
  switch (bytes[0]) {
    case kRequestVersion: return SerialMessage::VersionRequest;
    case kHello: return SerialMessage::Hello;
    case kBootLoaderRateCheck:
    case kApplicationRateCheck: return SerialMessage::RateCheck;
    // '2' is also kHelloReply, but among the host's writes it can only announce 9600.
    default: return RateOfCode(bytes[0]) ? SerialMessage::RateCode : SerialMessage::Unknown;
  }
}

std::uint32_t SizeWordValue(std::span<const std::uint8_t, kSizeWordSize> bytes) {
  std::uint32_t value = 0;
  // Widened before the shift: a byte promoted to int could reach the sign bit when shifted by 24.
  for (std::size_t i = 0; i < kSizeWordSize; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
  return value;
}

std::string DescribeSerialMessage(std::span<const std::uint8_t> bytes) {
  char text[64];
  const auto quoted = [&](const char* what) {
    std::snprintf(text, sizeof text, "%s '%c'", what, static_cast<char>(bytes[0]));
    return std::string(text);
  };
  switch (SerialMessageOf(bytes)) {
    case SerialMessage::VersionRequest: return quoted("the version request");
    case SerialMessage::Hello: return quoted("hello");
    case SerialMessage::RateCheck: return quoted("the rate check");
    case SerialMessage::RateCode:
      // The lookup can't be empty here, since RateCode is returned only for a byte it finds.
      std::snprintf(text, sizeof text, "the rate code for %d ('%c')", static_cast<int>(*RateOfCode(bytes[0])),
                    static_cast<char>(bytes[0]));
      return text;
    case SerialMessage::SizeWord:
      std::snprintf(text, sizeof text, "the size word 0x%x", static_cast<unsigned>(SizeWordValue(bytes.first<kSizeWordSize>())));
      return text;
    case SerialMessage::BlockFrame: return "a block frame";
    case SerialMessage::Unknown: break;
  }
  if (bytes.size() == 1) {
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(bytes[0]));
    return text;
  }
  // An empty write ends here too, as "0 bytes".
  return std::to_string(bytes.size()) + " bytes";
}

}  // namespace corvane
