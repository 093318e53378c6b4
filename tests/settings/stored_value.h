#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

// A text's stored bytes: its characters and one zero byte.
Bytes TextBytes(std::string_view text);
// Bytes exactly as given, zero bytes included.
Bytes RawBytes(std::string_view bytes);
// A number's stored bytes: 4 bytes, little-endian.
Bytes NumberBytes(std::uint32_t number);

// One value as the store holds it, read straight from it. The types are
// the registry's numbers, which the store file keeps too.
struct StoredValue {
  std::string name;
  std::uint32_t type = 0;
  Bytes bytes;
  bool operator==(const StoredValue&) const = default;
};
void PrintTo(const StoredValue& value, std::ostream* out);

// The eight values of a first run, in name order.
std::vector<StoredValue> FirstRunValues();

}  // namespace corvane::testing
