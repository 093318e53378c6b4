#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hid/hid_bus.h"
#include "jobs/usb_protocol.h"
#include "tools/devsim/injected_faults.h"

namespace corvane::devsim {

// The steps of the exchange, by the report the device answers.
enum class UsbStep {
  Version,  // "0"
  Hello,    // "1"
  Target,   // "A" or "B"
  Size,     // "6"
  Chunk,    // "5"
};

// A fault in the device's answer at one step. Each fires once.
struct UsbReplyFault {
  enum class Kind {
    Wrong,       // `code` in place of the right reply code
    Late,        // the reply `delay` later
    Silent,      // no reply (a chunk not answered is not stored either)
    Garbage,     // a report of garbage bytes in front of the reply
    Oversized,   // the reply in a packet longer than an input report
    Undersized,  // the reply cut short
    Duplicate,   // the reply twice: the copy right behind it, or `delay` later
    Gone,        // goes away instead of replying, and stays away
  };
  UsbStep step;
  Kind kind;
  // Which time the step is reached since the options were set, from 1; for
  // Chunk, the chunk's number within its image.
  std::uint32_t at = 1;
  std::uint8_t code = 0;
  std::chrono::milliseconds delay{0};

  bool operator==(const UsbReplyFault&) const = default;
};

struct UsbDeviceOptions {
  HidAttributes attributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber};
  std::string versionText = "VX300 BL 2.03";
  // Sent as the version count in place of the text's length (the report
  // holds at most 30 bytes of text whatever it says).
  std::optional<std::uint8_t> versionCount;
  // How long the device takes to answer each report (a real one takes a few
  // ms over USB); a late fault comes on top.
  std::chrono::milliseconds replyDelay{0};
  int extraVersionReplies = 0;  // "0" reports in front of each "2" (an application being flashed)
  bool rejectSize = false;      // "8" to the size report
  std::optional<std::uint32_t> abortAtChunk;       // "8" in place of the "5" to chunk k (from 1)
  bool silent = false;                             // answers nothing at all
  std::optional<std::uint32_t> silentAfterChunks;  // answers k chunks, then nothing
  // Goes away after receiving chunk k, its reply to it still owed; comes back
  // under the same path after `replugAfter` and then gives that reply, or
  // stays away when there is no replugAfter.
  std::optional<std::uint32_t> unplugAfterChunks;
  std::optional<std::chrono::milliseconds> replugAfter;
  // With replugAfter: the owed reply goes out the moment the device is back,
  // before the host has opened it again, and is lost, as the kernel's usbhid
  // drops input while no one has the node open.
  bool owedReplyLost = false;
  // Answers chunk k with "6", asking for the size again, and every size
  // report after it with "6" too: a device that never takes more data.
  std::optional<std::uint32_t> sizeAskedForeverFromChunk;
  std::vector<UsbReplyFault> replyFaults;
  std::string saveImagePath;  // each image received whole is written there
  // Keeps every output report for Received(); a long soak turns it off, as
  // it would hold hundreds of MiB.
  bool recordReports = true;

  bool operator==(const UsbDeviceOptions&) const = default;
};

// An input report as the device sends it, without its report-id byte:
// normally reply code, count, text (32 bytes), but a faulty device may send
// any length.
using UsbDevicePacket = std::vector<std::uint8_t>;

// What the device does with one output report.
struct UsbDeviceResponse {
  std::vector<UsbDevicePacket> replies;  // in order
  std::chrono::milliseconds delay{0};    // the replies go out this much later
  std::vector<UsbDevicePacket> copies;   // a doubled reply's copy, sent copyDelay after the replies
  std::chrono::milliseconds copyDelay{0};
  bool unplug = false;                   // go away; `replies` are then owed until it is back
  bool forGood = false;                  // with unplug: never come back
};

// The boot loader's side of the USB exchange, whatever carries the reports.
// Handle() is called on one thread at a time; everything else may be called
// from any thread.
class UsbDeviceModel {
 public:
  explicit UsbDeviceModel(UsbDeviceOptions options);

  // `report` is an output report without its report-id byte (33 bytes).
  UsbDeviceResponse Handle(std::span<const std::uint8_t> report);

  UsbDeviceOptions Options() const;
  // New behaviour from the next report on, as a device freshly reset: the
  // faults' step counts start again, and it answers again if it had fallen
  // silent.
  void SetOptions(UsbDeviceOptions options);

  // Every output report received, as received (while recordReports is on).
  std::vector<std::vector<std::uint8_t>> Received() const;
  // The whole blocks of the last image received whole (block count x 256 bytes).
  std::vector<std::uint8_t> LastImage() const;
  int CompletedImages() const;
  bool WaitForImages(int count, std::chrono::milliseconds limit) const;
  // The reply faults, and the "8"s of rejectSize and abortAtChunk, that have
  // gone out.
  InjectedFaults Injected() const;

 private:
  UsbDevicePacket Reply(char code) const;
  UsbDevicePacket VersionReply() const;
  void Answer(UsbStep step, UsbDeviceResponse& response);
  // A silent or vanishing fault due at this chunk: the chunk is neither
  // stored nor answered.
  bool ChunkGoesUnheard(std::uint32_t chunk, UsbDeviceResponse& response);
  void CompleteImage();
  void CountFault();

  // All under the mutex: Handle() holds it throughout.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  UsbDeviceOptions options_;
  bool inData_ = false;
  bool silentNow_ = false;
  bool unplugged_ = false;
  // It answered a chunk with "6": the size report that follows confirms the
  // image it is taking, which it keeps, and the chunks carry on.
  bool sizeAskedAgain_ = false;
  std::array<std::uint32_t, 5> stepsReached_{};
  std::uint32_t expectedChunks_ = 0;
  std::uint32_t chunks_ = 0;
  std::vector<std::uint8_t> image_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::vector<std::uint8_t> lastImage_;
  int completedImages_ = 0;
  InjectedFaults injected_;
};

}  // namespace corvane::devsim
