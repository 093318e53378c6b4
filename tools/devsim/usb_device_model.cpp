/*
 * Plays the device's half of the USB exchange: one output report goes in, and out comes what to
 * send back, when, and whether the device goes away. The report's first byte picks the step; a
 * size report opens an image, chunks fill it, and the last one completes it. Steps build their
 * proper reply first and then let a due fault spoil it. Nothing is sent or slept on here; the
 * caller carries the response out.
 */
#include "tools/devsim/usb_device_model.h"

#include <algorithm>
#include <fstream>

namespace corvane::devsim {

namespace {

constexpr std::size_t kReplySize = kHidInputReportSize - 1;
constexpr std::size_t kVersionTextCapacity = 30;
constexpr std::uint32_t kChunksPerBlock = 8;
// A faulty report: what a garbled or half-sent reply might look like. The
// garbage starts with a byte that is no reply code.
constexpr std::size_t kOversizedReportExtra = 8;
constexpr std::size_t kUndersizedReportSize = 2;
constexpr std::uint8_t kGarbageFill = 0xA5;
constexpr std::uint8_t kGarbageFirstByte = 0xFF;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

UsbDeviceModel::UsbDeviceModel(UsbDeviceOptions options) : options_(std::move(options)) {}

UsbDevicePacket UsbDeviceModel::Reply(char code) const {
  UsbDevicePacket reply(kReplySize, 0);
  reply[0] = static_cast<std::uint8_t>(code);
  return reply;
}

UsbDevicePacket UsbDeviceModel::VersionReply() const {
  UsbDevicePacket reply = Reply('0');
  const std::size_t length = std::min(options_.versionText.size(), kVersionTextCapacity);
  reply[1] = options_.versionCount.value_or(static_cast<std::uint8_t>(length));
  std::copy_n(options_.versionText.begin(), length, reply.begin() + 2);
  return reply;
}

UsbDeviceResponse UsbDeviceModel::Handle(std::span<const std::uint8_t> report) {
  const std::size_t size = report.size();
  // Held to the end, so the private methods called below must not lock the mutex again: it is not
  // recursive.
  std::lock_guard lock(mutex_);
  if (options_.recordReports) {
    received_.emplace_back(report.begin(), report.end());
    changed_.notify_all();
  }
  UsbDeviceResponse response;
  response.delay = options_.replyDelay;
  // Reports are recorded before this point, so those of the wrong size and those left unanswered
  // still show in Received().
  if (size != kHidOutputReportSize - 1 || options_.silent || silentNow_) return response;
  const std::uint8_t* payload = report.data() + 1;
  switch (report[0]) {
    case '0':
      response.replies.push_back(VersionReply());
      Answer(UsbStep::Version, response);
      break;
    case '1':
      for (int i = 0; i < options_.extraVersionReplies; ++i) response.replies.push_back(VersionReply());
      response.replies.push_back(Reply('2'));
      Answer(UsbStep::Hello, response);
      break;
    case 'A':
    case 'B':
      response.replies.push_back(Reply('6'));
      Answer(UsbStep::Target, response);
      break;
    case '6': {
      if (options_.rejectSize) {
        // Closing the transfer leaves any chunks that follow unanswered.
        inData_ = false;
        CountFault();
        response.replies.push_back(Reply('8'));
        break;
      }
      // Little-endian: 00 12 00 00 is 0x1200. The cast keeps the top byte from being shifted into
      // an int's sign bit.
      const std::uint32_t bytes = payload[0] | payload[1] << 8 | payload[2] << 16 |
                                  static_cast<std::uint32_t>(payload[3]) << 24;
      // Part blocks round up: 4608 bytes make 18 blocks and 144 chunks, 4609 make 19 and 152.
      const std::uint32_t chunks = (bytes / 256 + (bytes % 256 != 0)) * kChunksPerBlock;
      // sizeAskedAgain_ stays set on this way out, so the next size report gets a "6" as well.
      if (sizeAskedAgain_ && options_.sizeAskedForeverFromChunk) {
        response.replies.push_back(Reply('6'));
        Answer(UsbStep::Size, response);
        break;
      }
      // The size it asked for again: the image goes on where it was.
      const bool carryOn = sizeAskedAgain_ && chunks == expectedChunks_;
      sizeAskedAgain_ = false;
      response.replies.push_back(Reply('5'));
      if (!carryOn) {
        expectedChunks_ = chunks;
        chunks_ = 0;
        image_.clear();
        inData_ = true;
        if (expectedChunks_ == 0) CompleteImage();
      }
      Answer(UsbStep::Size, response);
      // A Wrong fault may have turned the reply into a "6"; a Silent one leaves no reply to look
      // at.
      if (!response.replies.empty() && response.replies.back()[0] == '6') sizeAskedAgain_ = true;
      break;
    }
    case '5': {
      if (!inData_) break;  // a chunk out of order is not answered
      // A device that does not answer a chunk has not taken it either.
      if (ChunkGoesUnheard(chunks_ + 1, response)) break;
      ++chunks_;
      image_.insert(image_.end(), payload, payload + kHidChunkSize);
      // An unset option equals no chunk number. Stopping here, before CompleteImage(), keeps an
      // image aborted at its last chunk from counting as received.
      if (options_.abortAtChunk == chunks_) {
        inData_ = false;
        CountFault();
        response.replies.push_back(Reply('8'));
        break;
      }
      // Completed before the reply is handed out, so a host that has its last answer finds the
      // image already in LastImage().
      if (chunks_ == expectedChunks_) CompleteImage();
      response.replies.push_back(Reply('5'));
      if (options_.sizeAskedForeverFromChunk == chunks_) {
        CountFault();
        response.replies.back()[0] = '6';
      }
      // Set after the reply is made, so chunk k is still answered. The >= also catches options set
      // when the image is already past k.
      if (options_.silentAfterChunks && chunks_ >= *options_.silentAfterChunks) silentNow_ = true;
      // unplugged_ keeps the next image from setting this off again when it reaches the same
      // chunk.
      if (options_.unplugAfterChunks == chunks_ && !unplugged_) {
        unplugged_ = true;
        response.unplug = true;
      }
      Answer(UsbStep::Chunk, response);
      if (!response.replies.empty() && response.replies.back()[0] == '6') sizeAskedAgain_ = true;
      break;
    }
    default:
      break;
  }
  return response;
}

// Asked before the chunk is counted: with 4 stored and a fault at 5, the fifth is dropped and the
// fault erased, so the same chunk sent again is still number 5 and is taken.
bool UsbDeviceModel::ChunkGoesUnheard(std::uint32_t chunk, UsbDeviceResponse& response) {
  auto& faults = options_.replyFaults;
  const auto due = std::find_if(faults.begin(), faults.end(), [&](const UsbReplyFault& fault) {
    return fault.step == UsbStep::Chunk && fault.at == chunk &&
           (fault.kind == UsbReplyFault::Kind::Silent || fault.kind == UsbReplyFault::Kind::Gone);
  });
  if (due == faults.end()) return false;
  if (due->kind == UsbReplyFault::Kind::Gone) {
    response.unplug = true;
    response.forGood = true;
  }
  faults.erase(due);
  CountFault();
  return true;
}

// Puts the step's fault, if one is due, into the step's reply (the last one).
void UsbDeviceModel::Answer(UsbStep step, UsbDeviceResponse& response) {
  // Chunks go by their number in the image; the other steps count each arrival here, fault or not,
  // so the first is 1.
  const std::uint32_t at = step == UsbStep::Chunk ? chunks_ : ++stepsReached_[static_cast<std::size_t>(step)];
  auto& faults = options_.replyFaults;
  const auto due = std::find_if(faults.begin(), faults.end(),
                                [&](const UsbReplyFault& fault) { return fault.step == step && fault.at == at; });
  if (due == faults.end()) return;
  // Copied because erase() ends the life of what due points to.
  const UsbReplyFault fault = *due;
  faults.erase(due);
  CountFault();
  // Needs at least one reply. Adding to replies can invalidate this reference, so Duplicate copies
  // the packet before pushing.
  UsbDevicePacket& reply = response.replies.back();
  switch (fault.kind) {
    case UsbReplyFault::Kind::Wrong:
      reply[0] = fault.code;
      break;
    case UsbReplyFault::Kind::Late:
      response.delay += fault.delay;
      break;
    case UsbReplyFault::Kind::Silent:
      response.replies.clear();
      break;
    case UsbReplyFault::Kind::Garbage: {
      UsbDevicePacket garbage(kReplySize, kGarbageFill);
      garbage[0] = kGarbageFirstByte;
      response.replies.insert(response.replies.end() - 1, std::move(garbage));
      break;
    }
    case UsbReplyFault::Kind::Oversized:
      reply.resize(kReplySize + kOversizedReportExtra, kGarbageFill);
      break;
    case UsbReplyFault::Kind::Undersized:
      reply.resize(kUndersizedReportSize);
      break;
    case UsbReplyFault::Kind::Duplicate: {
      UsbDevicePacket again = reply;
      if (fault.delay.count() > 0) {
        response.copies.push_back(std::move(again));
        response.copyDelay = fault.delay;
      } else {
        response.replies.push_back(std::move(again));
      }
      break;
    }
    case UsbReplyFault::Kind::Gone:
      response.replies.clear();
      response.unplug = true;
      response.forGood = true;
      break;
  }
}

void UsbDeviceModel::CountFault() {
  ++injected_.count;
  injected_.lastAtNs = NowNs();
}

void UsbDeviceModel::CompleteImage() {
  inData_ = false;
  if (!options_.saveImagePath.empty()) {
    std::ofstream out(options_.saveImagePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
  }
  lastImage_ = image_;
  ++completedImages_;
  changed_.notify_all();
}

UsbDeviceOptions UsbDeviceModel::Options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

// An image in progress, the recorded reports and the injected count all carry over.
void UsbDeviceModel::SetOptions(UsbDeviceOptions options) {
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
  stepsReached_ = {};
  silentNow_ = false;
  unplugged_ = false;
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
  // The wait frees the mutex, so Handle() can go on. The count runs from construction: for the
  // next image, ask for CompletedImages() + 1.
  return changed_.wait_for(lock, limit, [&] { return completedImages_ >= count; });
}

InjectedFaults UsbDeviceModel::Injected() const {
  std::lock_guard lock(mutex_);
  return injected_;
}

}  // namespace corvane::devsim
