#include "jobs/usb_protocol.h"

#include <algorithm>

#include "hid/hid_link.h"

namespace corvane {

namespace {
constexpr std::size_t kReplyCodeOffset = 1;
constexpr std::size_t kVersionCountOffset = 2;
constexpr std::size_t kVersionTextOffset = 3;
constexpr std::size_t kVersionTextCapacity = kHidInputReportSize - kVersionTextOffset;
constexpr std::size_t kPayloadOffset = 2;
}  // namespace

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
  const std::size_t length = std::min<std::size_t>(reply[kVersionCountOffset], kVersionTextCapacity);
  return reply.subspan(kVersionTextOffset, length);
}

bool UsbSender::SendHidCommand(std::uint8_t code, std::chrono::milliseconds limit) {
  outputReport_[0] = 0;
  outputReport_[1] = code;
  return Send(limit);
}

bool UsbSender::SendHidValue(std::uint32_t value, std::chrono::milliseconds limit) {
  outputReport_[0] = 0;
  outputReport_[1] = kCommandSize;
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
