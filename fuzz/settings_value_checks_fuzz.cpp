// Fuzz target: the read checks of stored settings values on any type and any
// bytes. Input: 4 bytes the type (little-endian), then the value's data. A
// read that succeeds must give what the data holds, one that fails nothing.
// Every broken promise aborts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "settings/value_checks.h"

namespace {

void Require(bool promise, const char* what) {
  if (!promise) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t type = 0;
  std::memcpy(&type, data, 4);
  const std::span<const std::uint8_t> bytes(data + 4, size - 4);

  const corvane::NumberRead number = corvane::CheckNumberValue(type, bytes);
  if (number.status == corvane::settings_status::kOk) {
    Require(bytes.size() >= 4, "a number is read from at least 4 bytes");
    std::uint32_t stored = 0;
    std::memcpy(&stored, bytes.data(), 4);
    Require(number.number == stored, "the number is the first 4 bytes, little-endian");
  } else {
    Require(number.number == 0, "a failed number read gives 0");
  }

  const corvane::TextRead text = corvane::CheckTextValue(type, bytes);
  if (text.status == corvane::settings_status::kOk) {
    Require(text.text.size() < 1024, "a text fits the 1024-byte buffer with its terminator");
    Require(text.text.find('\0') == std::string::npos, "a text holds no zero byte");
    Require(text.text.size() <= bytes.size(), "a text comes from the data");
    Require(std::memcmp(text.text.data(), bytes.data(), text.text.size()) == 0, "a text is the data's first bytes");
    if (bytes.empty()) Require(text.text.empty(), "empty data reads as an empty text");
  } else {
    Require(text.text.empty(), "a failed text read gives nothing");
  }
  return 0;
}
