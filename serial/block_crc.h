#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane {

// CRC-16/X-25 (reflected 0x1021, init 0xFFFF, final xor 0xFFFF), table form.
std::uint16_t BlockCrc(std::span<const std::uint8_t> data);

}  // namespace corvane
