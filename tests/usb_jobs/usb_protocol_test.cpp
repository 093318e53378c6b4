// The USB protocol's reply rules: which reports are replies, what each reply
// asks of each job, and the version text a "0" carries.
#include "jobs/usb_protocol.h"

#include <gtest/gtest.h>

#include "tests/hid/hid_test_support.h"

namespace corvane::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(UsbReplies, EachReplySetsTheStateItsJobKindCallsFor) {
  using S = UsbJobState;
  // An empty optional means the report asks nothing of that kind of job; '7' and 'X' have to give
  // that for both kinds.
  const struct {
    char code;
    std::optional<S> bootLoader, application;
  } cases[] = {
      {'0', S::VersionReceived, std::nullopt},  // an application's version reports only go to the log
      {'2', S::SelectTarget, S::SelectTarget},
      {'5', S::SendData, S::SendData},
      {'6', S::SendSize, S::SendSize},
      {'8', S::Abort, S::Abort},
      {'7', std::nullopt, std::nullopt},
      {'X', std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StateForReply(static_cast<std::uint8_t>(c.code), JobKind::BootLoader), c.bootLoader) << c.code;
    EXPECT_EQ(StateForReply(static_cast<std::uint8_t>(c.code), JobKind::Application), c.application) << c.code;
  }
}

TEST(UsbReplies, OnlyAWholeReportWithIdZeroIsAReply) {
  Bytes report = InputReport('5');
  EXPECT_TRUE(IsReply(report));
  Bytes numbered = report;
  // Only the id differs from the report accepted above, so the refusal can have no other cause.
  numbered[0] = 1;
  EXPECT_FALSE(IsReply(numbered));
  // Size 0 has no id byte at all, so the length has to be checked before the id is read; the last
  // two sizes miss by one byte either way.
  for (std::size_t size : {std::size_t{0}, std::size_t{2}, kHidInputReportSize - 1, kHidInputReportSize + 1}) {
    Bytes resized = report;
    resized.resize(size);
    EXPECT_FALSE(IsReply(resized)) << size;
  }
}

TEST(UsbReplies, TheVersionTextIsWhatTheCountSaysAtMostThirtyBytes) {
  const std::string text30 = "0123456789abcdefghijABCDEFGHIJ";
  // The report is built from all 30 characters each time and only the count varies: 5 cuts the
  // text to "01234", while 31 and 255 stop at 30.
  const struct {
    std::uint8_t count;
    std::string expected;
  } cases[] = {{0, ""}, {5, "01234"}, {30, text30}, {31, text30}, {255, text30}};
  for (const auto& c : cases) {
    const Bytes report = InputReport('0', c.count, text30);
    // A fixed-extent span requires the vector to hold exactly kHidInputReportSize bytes.
    const auto text = VersionText(std::span<const std::uint8_t, kHidInputReportSize>(report));
    EXPECT_EQ(std::string(text.begin(), text.end()), c.expected) << int{c.count};
  }
}

}  // namespace
}  // namespace corvane::testing
