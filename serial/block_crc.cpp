/*
 * Computes a block's checksum a byte at a time from a table built at compile time.
 */
#include "serial/block_crc.h"

#include <array>

namespace corvane {

namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    // Works from the low bit up, so the polynomial appears bit-reversed: 0x1021 becomes 0x8408.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408u : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr auto kCrcTable = MakeTable();

}  // namespace

std::uint16_t BlockCrc(std::span<const std::uint8_t> data) {
  // An empty block yields 0, the inverse of this start value.
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t byte : data)
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF]);
  return static_cast<std::uint16_t>(~crc);
}

}  // namespace corvane
