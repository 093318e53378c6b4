#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "settings/settings_status.h"

namespace corvane {

// Value types, numbered as the registry numbers them. A store keeps any type
// number it is given; these are the ones the program writes or reads.
namespace value_type {
inline constexpr std::uint32_t kText = 1;            // bytes of the text, then one zero byte
inline constexpr std::uint32_t kExpandableText = 2;  // as kText; read as stored, never expanded
inline constexpr std::uint32_t kRawBytes = 3;
inline constexpr std::uint32_t kNumber = 4;          // 4 bytes, little-endian
inline constexpr std::uint32_t kMultiText = 7;       // zero-terminated texts, then one more zero byte
}  // namespace value_type

// The buffers that the reads use: a text of up to 1023 bytes plus its zero.
inline constexpr std::size_t kNumberReadSize = 4;
inline constexpr std::size_t kTextReadSize = 1024;

struct NumberRead {
  SettingsStatus status = settings_status::kOk;
  std::uint32_t number = 0;  // 0 unless the read succeeded
};

struct TextRead {
  SettingsStatus status = settings_status::kOk;
  std::string text;  // empty unless the read succeeded
};

// The read checks on a stored value's type and exact bytes. Pure functions, so
// they can be exercised on any input without a store.

// Succeeds only for a number value of exactly 4 bytes.
NumberRead CheckNumberValue(std::uint32_t type, std::span<const std::uint8_t> bytes);

// Data of length 0 reads as "" whatever its type. Otherwise the data must fit
// the 1024-byte buffer and be a text, expandable text or multi-text terminated
// as its type requires; the text is the bytes before the first zero byte.
TextRead CheckTextValue(std::uint32_t type, std::span<const std::uint8_t> bytes);

}  // namespace corvane
