#include "serial/block_crc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(BlockCrc, MatchesTheStandardCheckValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(BlockCrc(std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size())), 0x906E);
  EXPECT_EQ(BlockCrc({}), 0x0000);
  // Appending the CRC (low byte first) gives the X-25 residue's complement.
  std::vector<std::uint8_t> framed(digits.begin(), digits.end());
  framed.push_back(0x6E);
  framed.push_back(0x90);
  EXPECT_EQ(BlockCrc(framed), 0x0F47);
}

}  // namespace
}  // namespace corvane
