#include "tools/devsim/usb_device_model.h"

#include <algorithm>
#include <fstream>

namespace corvane::devsim {

namespace {
constexpr std::size_t kVersionTextCapacity = 30;
constexpr std::uint32_t kChunksPerBlock = 8;
}  // namespace

UsbDeviceModel::UsbDeviceModel(UsbDeviceOptions options) : options_(std::move(options)) {}

UsbDeviceReport UsbDeviceModel::Reply(char code) const {
  UsbDeviceReport reply{};
  reply[0] = static_cast<std::uint8_t>(code);
  return reply;
}

UsbDeviceReport UsbDeviceModel::VersionReply() const {
  UsbDeviceReport reply = Reply('0');
  const std::size_t length = std::min(options_.versionText.size(), kVersionTextCapacity);
  reply[1] = options_.versionCount.value_or(static_cast<std::uint8_t>(length));
  std::copy_n(options_.versionText.begin(), length, reply.begin() + 2);
  return reply;
}

UsbDeviceResponse UsbDeviceModel::Handle(const std::uint8_t* report, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    received_.emplace_back(report, report + size);
    changed_.notify_all();
  }
  UsbDeviceResponse response;
  if (size != kHidOutputReportSize - 1 || options_.silent || silentNow_) return response;
  const std::uint8_t* payload = report + 1;
  switch (report[0]) {
    case '0':
      response.replies.push_back(VersionReply());
      break;
    case '1':
      for (int i = 0; i < options_.extraVersionReplies; ++i) response.replies.push_back(VersionReply());
      response.replies.push_back(Reply('2'));
      break;
    case 'A':
    case 'B':
      response.replies.push_back(Reply('6'));
      break;
    case '6': {
      if (options_.rejectSize) {
        inData_ = false;
        response.replies.push_back(Reply('8'));
        break;
      }
      const std::uint32_t bytes = payload[0] | payload[1] << 8 | payload[2] << 16 |
                                  static_cast<std::uint32_t>(payload[3]) << 24;
      expectedChunks_ = (bytes / 256 + (bytes % 256 != 0)) * kChunksPerBlock;
      chunks_ = 0;
      image_.clear();
      inData_ = true;
      response.replies.push_back(Reply('5'));
      if (expectedChunks_ == 0) CompleteImage();
      break;
    }
    case '5': {
      if (!inData_) break;  // a chunk out of order is not answered
      ++chunks_;
      image_.insert(image_.end(), payload, payload + kHidChunkSize);
      if (options_.abortAtChunk == chunks_) {
        inData_ = false;
        response.replies.push_back(Reply('8'));
        break;
      }
      if (chunks_ == expectedChunks_) CompleteImage();
      response.replies.push_back(Reply('5'));
      if (options_.silentAfterChunks && chunks_ >= *options_.silentAfterChunks) silentNow_ = true;
      if (options_.unplugAfterChunks == chunks_ && !unplugged_) {
        unplugged_ = true;
        response.unplug = true;
      }
      break;
    }
    default:
      break;
  }
  return response;
}

void UsbDeviceModel::CompleteImage() {
  inData_ = false;
  if (!options_.saveImagePath.empty()) {
    std::ofstream out(options_.saveImagePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
  }
  std::lock_guard lock(mutex_);
  lastImage_ = image_;
  ++completedImages_;
  changed_.notify_all();
}

std::vector<std::vector<std::uint8_t>> UsbDeviceModel::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::uint8_t> UsbDeviceModel::LastImage() const {
  std::lock_guard lock(mutex_);
  return lastImage_;
}

int UsbDeviceModel::CompletedImages() const {
  std::lock_guard lock(mutex_);
  return completedImages_;
}

bool UsbDeviceModel::WaitForImages(int count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return completedImages_ >= count; });
}

}  // namespace corvane::devsim
