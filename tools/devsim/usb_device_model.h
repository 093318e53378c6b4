#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_bus.h"
#include "hid/hid_link.h"

namespace corvane::devsim {

struct UsbDeviceOptions {
  HidAttributes attributes{kTargetVendorId, kTargetProductId, kTargetReleaseNumber};
  std::string versionText = "VX300 BL 2.03";
  // Sent as the version count in place of the text's length (the report
  // holds at most 30 bytes of text whatever it says).
  std::optional<std::uint8_t> versionCount;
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
  std::string saveImagePath;  // each image received whole is written there
};

// Input report without its report-id byte: reply code, count, text.
using UsbDeviceReport = std::array<std::uint8_t, kHidInputReportSize - 1>;

// What the device does with one output report.
struct UsbDeviceResponse {
  std::vector<UsbDeviceReport> replies;  // sent now, in order
  bool unplug = false;                   // go away; `replies` are then owed until it is back
};

// The boot loader's side of the USB exchange, whatever carries the reports.
// Handle() is called on one thread at a time; the results may be read from
// any thread.
class UsbDeviceModel {
 public:
  explicit UsbDeviceModel(UsbDeviceOptions options);

  // `report` is an output report without its report-id byte (33 bytes).
  UsbDeviceResponse Handle(const std::uint8_t* report, std::size_t size);

  const UsbDeviceOptions& Options() const { return options_; }
  // Every output report received, as received.
  std::vector<std::vector<std::uint8_t>> Received() const;
  // The whole blocks of the last image received whole (block count x 256 bytes).
  std::vector<std::uint8_t> LastImage() const;
  int CompletedImages() const;
  bool WaitForImages(int count, std::chrono::milliseconds limit) const;

 private:
  UsbDeviceReport Reply(char code) const;
  UsbDeviceReport VersionReply() const;
  void CompleteImage();

  const UsbDeviceOptions options_;
  // Device state, on the handling thread.
  bool inData_ = false;
  bool silentNow_ = false;
  bool unplugged_ = false;
  std::uint32_t expectedChunks_ = 0;
  std::uint32_t chunks_ = 0;
  std::vector<std::uint8_t> image_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::vector<std::uint8_t> lastImage_;
  int completedImages_ = 0;
};

}  // namespace corvane::devsim
