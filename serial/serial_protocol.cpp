#include "serial/serial_protocol.h"

#include <cctype>
#include <limits>

#include "serial/block_crc.h"

namespace corvane {

void SealFrame(FrameBytes frame) {
  const std::uint16_t crc = BlockCrc(frame.first<kFrameDataSize>());
  frame[kFrameDataSize] = static_cast<std::uint8_t>(crc & 0xFF);
  frame[kFrameDataSize + 1] = static_cast<std::uint8_t>(crc >> 8);
}

void PutSizeWord(std::span<std::uint8_t, kSizeWordSize> bytes, std::uint32_t value) {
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

}  // namespace corvane
