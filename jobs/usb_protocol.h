#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "hid/hid_bus.h"
#include "jobs/job_request.h"

namespace corvane {

class HidLink;

// The device's USB HID boot loader protocol, in one place: which device, the
// report layouts, the command and reply codes, the version text, and what
// each reply asks the job to do next.

// The device: all three must be equal.
inline constexpr std::uint16_t kTargetVendorId = 0x8865;
inline constexpr std::uint16_t kTargetProductId = 0x8856;
inline constexpr std::uint16_t kTargetReleaseNumber = 0x0200;
inline constexpr HidAttributes kTargetDevice{kTargetVendorId, kTargetProductId, kTargetReleaseNumber};
inline bool IsTargetDevice(const HidAttributes& attributes) { return attributes == kTargetDevice; }

// Output report: report id 0, command code, 32 payload bytes.
inline constexpr std::size_t kHidOutputReportSize = 34;
// Input report: report id 0, reply code, count, 30 bytes of text.
inline constexpr std::size_t kHidInputReportSize = 33;
inline constexpr std::size_t kHidChunkSize = 32;

// Commands.
inline constexpr std::uint8_t kCommandVersion = '0';          // boot loader job: "0" and the version text come back
inline constexpr std::uint8_t kCommandHello = '1';
inline constexpr std::uint8_t kCommandBootLoaderImage = 'A';  // a boot loader image follows
inline constexpr std::uint8_t kCommandApplicationImage = 'B'; // an application image follows
inline constexpr std::uint8_t kCommandSize = '6';             // with the block count x 256
inline constexpr std::uint8_t kCommandChunk = '5';            // with 32 image bytes

// Replies.
inline constexpr std::uint8_t kReplyVersion = '0';
inline constexpr std::uint8_t kReplyHello = '2';
inline constexpr std::uint8_t kReplyTarget = '6';
inline constexpr std::uint8_t kReplyData = '5';
inline constexpr std::uint8_t kReplyRefused = '8';

// Every wait on the device is bounded by this: long enough for a technician to
// unplug the device and plug it back in (the link then carries on by itself),
// short enough that a device that has gone for good ends the job with a clear
// message instead of blocking every further upgrade.
inline constexpr std::chrono::milliseconds kHidDeviceWaitLimit{30000};

// Where a USB job is, as the device's last reply has set it.
enum class UsbJobState {
  Start,            // also: idle
  VersionReceived,  // reply "0" to a boot loader job
  SelectTarget,     // reply "2"
  SendSize,         // reply "6"
  SendData,         // reply "5"
  Success,          // set by the job when the data phase is through
  Abort,            // reply "8", or set by the job
};

// The state a reply sets in a job of `kind`; none when it sets none: a
// version report in application mode (the job logs it and goes on waiting),
// or a code the protocol does not have.
std::optional<UsbJobState> StateForReply(std::uint8_t code, JobKind kind);

// An input report (report-id byte first) as the device sends it: exactly
// kHidInputReportSize bytes with report id 0. Anything else is no reply.
bool IsReply(std::span<const std::uint8_t> report);
std::uint8_t ReplyCode(std::span<const std::uint8_t, kHidInputReportSize> reply);

// The version text of a "0" reply: as many bytes as its count says, at most
// the 30 the report holds.
std::span<const std::uint8_t> VersionText(std::span<const std::uint8_t, kHidInputReportSize> reply);

// An output report read back (from a trace, or as a replay receives it),
// without its report-id byte: the command code, then the payload. A report is
// never cleared between sends, so payload bytes a command does not use hold
// what an earlier send left there.
std::optional<std::uint8_t> OutputCommand(std::span<const std::uint8_t> report);
// The value a size report ("6") carries; none for a report too short.
std::optional<std::uint32_t> OutputSizeValue(std::span<const std::uint8_t> report);
// Where the payload (a size report's value, a chunk report's image bytes)
// begins in such a report.
inline constexpr std::size_t kOutputPayloadOffset = 1;
// A report in words, without the context a chunk's number needs: "hello
// '1'", "the application image command 'B'", "the size word 0x400", "a
// chunk", "command 0x41", "an empty report".
std::string DescribeOutputReport(std::span<const std::uint8_t> report);

// The jobs' side of the USB link: the output report the senders fill (never
// cleared: each send overwrites only its own bytes) and write. A send made
// while the link is down waits for it to come back; false when the report had
// not gone out within `limit`. One job at a time.
class UsbSender {
 public:
  explicit UsbSender(HidLink& link) : link_(link) {}

  bool SendHidCommand(std::uint8_t code, std::chrono::milliseconds limit = kHidDeviceWaitLimit);
  bool SendHidValue(std::uint32_t value, std::chrono::milliseconds limit = kHidDeviceWaitLimit);
  bool SendHidChunk(std::span<const std::uint8_t, kHidChunkSize> data,
                    std::chrono::milliseconds limit = kHidDeviceWaitLimit);

  HidLink& Link() { return link_; }
  // Called once whenever a send finds the device away and waits for it.
  void OnWaitForDevice(std::function<void()> tell) { onWaitForDevice_ = std::move(tell); }
  const std::array<std::uint8_t, kHidOutputReportSize>& OutputReport() const { return outputReport_; }

 private:
  bool Send(std::chrono::milliseconds limit);

  HidLink& link_;
  std::function<void()> onWaitForDevice_;
  std::array<std::uint8_t, kHidOutputReportSize> outputReport_{};
};

}  // namespace corvane
