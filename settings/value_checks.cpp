/*
 * Turns a stored value's type and raw bytes into a number or a text, or into the status that says
 * why it cannot be read. Size is tested before type, so oversized data gives kMoreData whatever
 * its type.
 */
#include "settings/value_checks.h"

#include <algorithm>

namespace corvane {

NumberRead CheckNumberValue(std::uint32_t type, std::span<const std::uint8_t> bytes) {
  // Larger data does not fit the 4-byte buffer, so the query itself fails.
  if (bytes.size() > kNumberReadSize) return {settings_status::kMoreData, 0};
  // Shorter data would leave bytes of the number unset: a damaged value.
  if (type != value_type::kNumber || bytes.size() != kNumberReadSize)
    return {settings_status::kInvalidData, 0};
  // Put together byte by byte, so the machine's own byte order does not matter: 80 25 00 00 (hex)
  // gives 0x2580, which is 9600.
  const std::uint32_t number = static_cast<std::uint32_t>(bytes[0]) |
                               static_cast<std::uint32_t>(bytes[1]) << 8 |
                               static_cast<std::uint32_t>(bytes[2]) << 16 |
                               static_cast<std::uint32_t>(bytes[3]) << 24;
  return {settings_status::kOk, number};
}

namespace {

// Needs at least one byte, or size - 1 would wrap; CheckTextValue returns early for empty data.
bool TerminatedAsTypeRequires(std::uint32_t type, std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  switch (type) {
    case value_type::kText:
    case value_type::kExpandableText:
      return bytes[size - 1] == 0;
    case value_type::kMultiText:
      // A lone zero byte passes as an empty list; 'a' 0 is refused and 'a' 0 0 accepted.
      return bytes[size - 1] == 0 && (size < 2 || bytes[size - 2] == 0);
    default:
      return false;
  }
}

}  // namespace

TextRead CheckTextValue(std::uint32_t type, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kTextReadSize) return {settings_status::kMoreData, {}};
  if (bytes.empty()) return {settings_status::kOk, {}};
  if (!TerminatedAsTypeRequires(type, bytes)) return {settings_status::kInvalidData, {}};
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return {settings_status::kOk, std::string(bytes.begin(), end)};
}

}  // namespace corvane
