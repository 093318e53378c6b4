/*
 * Translates between raw HID reports and the terms a USB job works in. On the way in, a report
 * that passes IsReply yields a code, which StateForReply turns into the job's next state. On the
 * way out, the UsbSender methods fill one shared buffer, outputReport_, and Send passes it to the
 * link, so two sends must not overlap. The Output functions read such reports back, without the id
 * byte.
 */
#include "jobs/usb_protocol.h"

#include <algorithm>
#include <cstdio>

#include "hid/hid_link.h"

namespace corvane {

namespace {
constexpr std::size_t kReplyCodeOffset = 1;
constexpr std::size_t kVersionCountOffset = 2;
constexpr std::size_t kVersionTextOffset = 3;
constexpr std::size_t kVersionTextCapacity = kHidInputReportSize - kVersionTextOffset;
constexpr std::size_t kPayloadOffset = 2;
}  // namespace

// No value means the reply leads to no state: an unknown code, or a version report outside boot
// loader mode.
std::optional<UsbJobState> StateForReply(std::uint8_t code, JobKind kind) {
  switch (code) {
    case kReplyVersion:
      if (kind == JobKind::BootLoader) return UsbJobState::VersionReceived;
      return std::nullopt;
    case kReplyHello: return UsbJobState::SelectTarget;
    case kReplyData: return UsbJobState::SendData;
    case kReplyTarget: return UsbJobState::SendSize;
    case kReplyRefused: return UsbJobState::Abort;
    default: return std::nullopt;
  }
}

bool IsReply(std::span<const std::uint8_t> report) {
  return report.size() == kHidInputReportSize && report[0] == 0;
}

std::uint8_t ReplyCode(std::span<const std::uint8_t, kHidInputReportSize> reply) { return reply[kReplyCodeOffset]; }

std::span<const std::uint8_t> VersionText(std::span<const std::uint8_t, kHidInputReportSize> reply) {
  // The count comes from the device, so it is capped at the room after the three leading bytes; a
  // count of 5 gives bytes 3 to 7.
  const std::size_t length = std::min<std::size_t>(reply[kVersionCountOffset], kVersionTextCapacity);
  return reply.subspan(kVersionTextOffset, length);
}

std::optional<std::uint8_t> OutputCommand(std::span<const std::uint8_t> report) {
  if (report.empty()) return std::nullopt;
  return report[0];
}

std::optional<std::uint32_t> OutputSizeValue(std::span<const std::uint8_t> report) {
  static_assert(kOutputPayloadOffset == kPayloadOffset - 1, "the same payload, without the id byte");
  if (report.size() < kOutputPayloadOffset + 4) return std::nullopt;
  std::uint32_t value = 0;
  // Low byte first, the mirror of SendHidValue: 00 10 00 00 reads as 0x1000.
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{report[kOutputPayloadOffset + i]} << (8 * i);
  return value;
}

std::string DescribeOutputReport(std::span<const std::uint8_t> report) {
  const std::optional<std::uint8_t> command = OutputCommand(report);
  if (!command) return "an empty report";
  char text[64];
  const auto quoted = [&](const char* what) {
    std::snprintf(text, sizeof text, "%s '%c'", what, static_cast<char>(*command));
    return std::string(text);
  };
  switch (*command) {
    case kCommandVersion: return quoted("the version request");
    case kCommandHello: return quoted("hello");
    case kCommandBootLoaderImage: return quoted("the boot loader image command");
    case kCommandApplicationImage: return quoted("the application image command");
    case kCommandChunk: return "a chunk";
    case kCommandSize:
      if (const auto value = OutputSizeValue(report)) {
        std::snprintf(text, sizeof text, "the size word 0x%x", static_cast<unsigned>(*value));
        return text;
      }
      // A size command too short to hold its word is named by its code below instead.
      break;
    default: break;
  }
  std::snprintf(text, sizeof text, "command 0x%02x", static_cast<unsigned>(*command));
  return text;
}

bool UsbSender::SendHidCommand(std::uint8_t code, std::chrono::milliseconds limit) {
  // Sets the id and code alone; later bytes keep what the previous send left in the buffer.
  outputReport_[0] = 0;
  outputReport_[1] = code;
  return Send(limit);
}

bool UsbSender::SendHidValue(std::uint32_t value, std::chrono::milliseconds limit) {
  outputReport_[0] = 0;
  outputReport_[1] = kCommandSize;
  // Shifting fixes the order, low byte first, whatever the host's own: 16 blocks, passed as 16 <<
  // 8 = 0x1000, go out as 00 10 00 00.
  for (std::size_t i = 0; i < 4; ++i) outputReport_[kPayloadOffset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return Send(limit);
}

bool UsbSender::SendHidChunk(std::span<const std::uint8_t, kHidChunkSize> data, std::chrono::milliseconds limit) {
  outputReport_[0] = 0;
  outputReport_[1] = kCommandChunk;
  std::copy(data.begin(), data.end(), outputReport_.begin() + kPayloadOffset);
  return Send(limit);
}

bool UsbSender::Send(std::chrono::milliseconds limit) {
  return link_.Write(outputReport_, limit, onWaitForDevice_);
}

}  // namespace corvane
