/*
 * Builds the byte form of stored values and the list a first run should leave, and prints values
 * readably when a test fails.
 */
#include "tests/settings/stored_value.h"

namespace corvane::testing {

Bytes TextBytes(std::string_view text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

Bytes RawBytes(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Each cast keeps the low 8 bits, so 57600 (0xe100) becomes 00 e1 00 00.
Bytes NumberBytes(std::uint32_t number) {
  return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

void PrintTo(const StoredValue& value, std::ostream* out) {
  *out << value.name << " type " << value.type << " bytes [";
  // Stops after 40 bytes, so a long value can't flood the test output; the full size is printed
  // when it was cut.
  for (std::size_t i = 0; i < value.bytes.size() && i < 40; ++i) {
    const std::uint8_t byte = value.bytes[i];
    if (byte >= 0x20 && byte < 0x7f) {
      *out << static_cast<char>(byte);
    } else {
      *out << "\\x" << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
    }
  }
  if (value.bytes.size() > 40) *out << "... (" << value.bytes.size() << " bytes)";
  *out << "]";
}

// The order matters: Values() sorts by name and the tests compare the two lists position by
// position. An empty path is one zero byte, not no bytes.
std::vector<StoredValue> FirstRunValues() {
  return {{"app_Baudrate", 1, TextBytes("9600")},    {"app_Interface", 4, NumberBytes(0)},
          {"app_Path", 1, TextBytes("")},            {"app_Port", 1, TextBytes("COM1")},
          {"loader_Baudrate", 1, TextBytes("9600")}, {"loader_Interface", 4, NumberBytes(0)},
          {"loader_Path", 1, TextBytes("")},         {"loader_Port", 1, TextBytes("COM1")}};
}

}  // namespace corvane::testing
