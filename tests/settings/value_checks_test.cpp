#include "settings/value_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/settings/store_fixture.h"

namespace corvane {
namespace {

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

TEST(CheckTextValue, AcceptsOnlyTextsTerminatedAsTheirTypeRequires) {
  using namespace std::string_literals;
  const std::string longest(1023, 'p');
  const std::string tooLong(1024, 'p');
  const TextCase cases[] = {
      {"text", 1, TextBytes("COM1"), 0, "COM1"},
      {"empty text", 1, TextBytes(""), 0, ""},
      {"text read up to its first zero", 1, RawBytes("ab\0cd\0"s), 0, "ab"},
      {"text with bytes above 127 kept", 1, RawBytes("/fw/\xe9t\xe9\0"s), 0, "/fw/\xe9t\xe9"},
      {"text not terminated", 1, RawBytes("COM1"), 13, ""},
      {"1023 characters fill the buffer", 1, TextBytes(longest), 0, longest},
      {"1024 characters do not fit", 1, TextBytes(tooLong), 234, ""},
      {"1024 bytes not terminated", 1, RawBytes(tooLong), 13, ""},
      {"expandable text read unexpanded", 2, TextBytes("%HOME%/fw.dat"), 0, "%HOME%/fw.dat"},
      {"expandable text not terminated", 2, RawBytes("%HOME%"), 13, ""},
      {"multi-text gives its first text", 7, RawBytes("first\0second\0\0"s), 0, "first"},
      {"multi-text of one zero byte", 7, RawBytes("\0"s), 0, ""},
      {"multi-text of two zero bytes", 7, RawBytes("\0\0"s), 0, ""},
      {"multi-text missing its final zero", 7, RawBytes("first\0"s), 13, ""},
      {"multi-text not terminated", 7, RawBytes("first"), 13, ""},
      {"multi-text too long though terminated", 7, Bytes(1025, 0), 234, ""},
      {"raw bytes", 3, TextBytes("COM1"), 13, ""},
      {"number", 4, RawBytes("\1\0\0\0"s), 13, ""},
      {"type 0", 0, TextBytes("COM1"), 13, ""},
      {"type 11", 11, TextBytes("COM1"), 13, ""},
      {"no data as text", 1, {}, 0, ""},
      {"no data as raw bytes", 3, {}, 0, ""},
      {"no data as number", 4, {}, 0, ""},
      {"no data as an unknown type", 99, {}, 0, ""},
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

TEST(CheckNumberValue, AcceptsOnlyFourByteNumbers) {
  using namespace std::string_literals;
  const NumberCase cases[] = {
      {"zero", 4, RawBytes("\0\0\0\0"s), 0, 0},
      {"little-endian", 4, RawBytes("\x01\x02\x03\x04"s), 0, 0x04030201},
      {"any number passed on", 4, RawBytes("\xff\xff\xff\xff"s), 0, 0xffffffff},
      {"text \"1\"", 1, TextBytes("1"), 13, 0},
      {"big-endian number", 5, RawBytes("\0\0\0\1"s), 13, 0},
      {"raw bytes", 3, RawBytes("\1\0\0\0"s), 13, 0},
      {"more than 4 bytes", 4, RawBytes("\1\0\0\0\0\0\0\0"s), 234, 0},
      {"64-bit number", 11, RawBytes("\1\0\0\0\0\0\0\0"s), 234, 0},
      {"fewer than 4 bytes", 4, RawBytes("\1\0"s), 13, 0},
      {"no data", 4, {}, 13, 0},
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
