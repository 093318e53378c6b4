/*
 * Runs tables of type numbers and raw bytes through CheckTextValue and CheckNumberValue and
 * compares the status and the result of each row. No store is opened; the checks work on values
 * passed in. In both tables a row that expects an error also expects an empty text or 0.
 */
#include "settings/value_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/settings/store_fixture.h"

namespace corvane {
namespace {

using namespace settings_status;

using testing::Bytes;
using testing::RawBytes;
using testing::TextBytes;

struct TextCase {
  const char* what;
  std::uint32_t type;
  Bytes bytes;
  SettingsStatus status;
  std::string text;
};

// A missing terminating zero outweighs the length: 1024 bytes without one are invalid data, while
// 1024 characters and a zero are reported as too much. Multi-text needs two zeros at its end,
// except that a single zero byte alone counts as empty. No data is expected to give an empty text
// even for types refused otherwise, such as 3 and 4.
TEST(CheckTextValue, AcceptsOnlyTextsTerminatedAsTheirTypeRequires) {
  using namespace std::string_literals;
  // With its zero this makes 1024 bytes, the largest text accepted; one character more gives 1025
  // bytes and kMoreData.
  const std::string longest(1023, 'p');
  const std::string tooLong(1024, 'p');
  const TextCase cases[] = {
      {"text", 1, TextBytes("COM1"), kOk, "COM1"},
      {"empty text", 1, TextBytes(""), kOk, ""},
      {"text read up to its first zero", 1, RawBytes("ab\0cd\0"s), kOk, "ab"},
      {"text with bytes above 127 kept", 1, RawBytes("/fw/\xe9t\xe9\0"s), kOk, "/fw/\xe9t\xe9"},
      {"text not terminated", 1, RawBytes("COM1"), kInvalidData, ""},
      {"1023 characters fill the buffer", 1, TextBytes(longest), kOk, longest},
      {"1024 characters do not fit", 1, TextBytes(tooLong), kMoreData, ""},
      {"1024 bytes not terminated", 1, RawBytes(tooLong), kInvalidData, ""},
      {"expandable text read unexpanded", 2, TextBytes("%HOME%/fw.dat"), kOk, "%HOME%/fw.dat"},
      {"expandable text not terminated", 2, RawBytes("%HOME%"), kInvalidData, ""},
      {"multi-text gives its first text", 7, RawBytes("first\0second\0\0"s), kOk, "first"},
      {"multi-text of one zero byte", 7, RawBytes("\0"s), kOk, ""},
      {"multi-text of two zero bytes", 7, RawBytes("\0\0"s), kOk, ""},
      {"multi-text missing its final zero", 7, RawBytes("first\0"s), kInvalidData, ""},
      {"multi-text not terminated", 7, RawBytes("first"), kInvalidData, ""},
      {"multi-text too long though terminated", 7, Bytes(1025, 0), kMoreData, ""},
      {"raw bytes", 3, TextBytes("COM1"), kInvalidData, ""},
      {"number", 4, RawBytes("\1\0\0\0"s), kInvalidData, ""},
      {"type 0", 0, TextBytes("COM1"), kInvalidData, ""},
      {"type 11", 11, TextBytes("COM1"), kInvalidData, ""},
      {"no data as text", 1, {}, kOk, ""},
      {"no data as raw bytes", 3, {}, kOk, ""},
      {"no data as number", 4, {}, kOk, ""},
      {"no data as an unknown type", 99, {}, kOk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TextRead read = CheckTextValue(c.type, c.bytes);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.text, c.text);
  }
}

struct NumberCase {
  const char* what;
  std::uint32_t type;
  Bytes bytes;
  SettingsStatus status;
  std::uint32_t number;
};

// Too many bytes give kMoreData for types 4 and 11 alike, whereas 4 bytes of type 5 are invalid
// data. Unlike in the text check, no data is an error here.
TEST(CheckNumberValue, AcceptsOnlyFourByteNumbers) {
  using namespace std::string_literals;
  // The s suffix makes a std::string that keeps embedded zero bytes; a plain literal would be cut
  // at the first one, so the four bytes of "zero" would shrink to none.
  const NumberCase cases[] = {
      {"zero", 4, RawBytes("\0\0\0\0"s), kOk, 0},
      {"little-endian", 4, RawBytes("\x01\x02\x03\x04"s), kOk, 0x04030201},
      {"any number passed on", 4, RawBytes("\xff\xff\xff\xff"s), kOk, 0xffffffff},
      {"text \"1\"", 1, TextBytes("1"), kInvalidData, 0},
      {"big-endian number", 5, RawBytes("\0\0\0\1"s), kInvalidData, 0},
      {"raw bytes", 3, RawBytes("\1\0\0\0"s), kInvalidData, 0},
      {"more than 4 bytes", 4, RawBytes("\1\0\0\0\0\0\0\0"s), kMoreData, 0},
      {"64-bit number", 11, RawBytes("\1\0\0\0\0\0\0\0"s), kMoreData, 0},
      {"fewer than 4 bytes", 4, RawBytes("\1\0"s), kInvalidData, 0},
      {"no data", 4, {}, kInvalidData, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NumberRead read = CheckNumberValue(c.type, c.bytes);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.number, c.number);
  }
}

}  // namespace
}  // namespace corvane
