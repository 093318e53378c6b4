#include "hid/hid_link.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// How often a send made while the device is away looks whether it is back:
// often enough to lose no noticeable time after a replug, rarely enough to
// cost nothing while waiting.
constexpr std::chrono::milliseconds kReconnectPollInterval{10};

constexpr std::uint8_t kValueCommand = '6';
constexpr std::uint8_t kChunkCommand = '5';

// Whether the device a channel reached is the target device: a path can be
// reused by another device between a scan (or a removal) and an open.
bool ReachesTarget(HidChannel& channel) {
  const std::optional<HidAttributes> attributes = channel.Attributes();
  return attributes && IsTargetDevice(*attributes);
}

// Opens the stored path twice and connects the link; on any failure, or when
// the device there is not the target device, nothing stays open and the link
// is left not connected.
bool OpenHandles(HidLink& link) {
  CloseHidLink(link);  // handles left from a link that broke
  std::shared_ptr<HidChannel> read = link.bus->Open(link.devicePath, HidAccess::Read);
  if (!read || !ReachesTarget(*read)) return false;
  std::shared_ptr<HidChannel> write = link.bus->Open(link.devicePath, HidAccess::Write);
  if (!write || !ReachesTarget(*write)) return false;
  {
    std::lock_guard lock(link.handleMutex);
    link.readHandle = std::move(read);
    link.writeHandle = std::move(write);
  }
  link.connected = 1;
  link.readEvent.Set();
  return true;
}

bool WriteOutputReport(HidLink& link, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    if (link.connected == 1) {
      if (const auto channel = WriteHandleOf(link)) {
        const auto remaining = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - Clock::now()),
                                        std::chrono::milliseconds(0));
        if (channel->Write(link.outputReport.data(), link.outputReport.size(), remaining)) return true;
        if (channel->Gone()) MarkHidLinkBroken(link, *channel);
      }
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kReconnectPollInterval, deadline - now));
  }
}

void SetCommand(HidLink& link, std::uint8_t code) {
  link.outputReport[0] = 0;
  link.outputReport[1] = code;
}

}  // namespace

HidLink::HidLink(std::shared_ptr<HidBus> hidBus) : bus(std::move(hidBus)) {}

HidLink::~HidLink() { CloseHidLink(*this); }

std::shared_ptr<HidChannel> ReadHandleOf(const HidLink& link) {
  std::lock_guard lock(link.handleMutex);
  return link.readHandle;
}

std::shared_ptr<HidChannel> WriteHandleOf(const HidLink& link) {
  std::lock_guard lock(link.handleMutex);
  return link.writeHandle;
}

int IsTargetDevice(const HidAttributes& attributes) {
  return attributes.vendorId == kTargetVendorId && attributes.productId == kTargetProductId &&
         attributes.versionNumber == kTargetReleaseNumber;
}

int ProbeHidInterface(HidLink& link, const std::string& interfacePath, HidAttributes& attributes) {
  link.devicePath = interfacePath;
  const std::optional<HidAttributes> read = link.bus->ReadAttributes(interfacePath);
  if (!read) {
    link.devicePath.clear();
    return 0;
  }
  attributes = *read;
  return 1;
}

std::string SkippedDevicesNote(HidBus& bus) {
  std::string note;
  for (const std::string& skipped : bus.Skipped()) note += (note.empty() ? "; skipped: " : "; ") + skipped;
  return note;
}

int OpenHidDevice(HidLink& link) {
  CloseHidLink(link);
  for (const std::string& path : link.bus->Enumerate()) {
    HidAttributes attributes;
    if (!ProbeHidInterface(link, path, attributes)) continue;
    if (!IsTargetDevice(attributes)) {
      link.devicePath.clear();
      continue;
    }
    // The first match is taken; later interfaces are not looked at.
    return OpenHandles(link) ? 1 : 0;
  }
  link.devicePath.clear();
  return 0;
}

bool SendHidCommand(HidLink& link, std::uint8_t code, std::chrono::milliseconds limit) {
  SetCommand(link, code);
  return WriteOutputReport(link, limit);
}

bool SendHidValue(HidLink& link, std::uint32_t value, std::chrono::milliseconds limit) {
  SetCommand(link, kValueCommand);
  for (std::size_t i = 0; i < 4; ++i) link.outputReport[2 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return WriteOutputReport(link, limit);
}

bool SendHidChunk(HidLink& link, const std::uint8_t* data, std::chrono::milliseconds limit) {
  SetCommand(link, kChunkCommand);
  std::memcpy(link.outputReport.data() + 2, data, kHidChunkSize);
  return WriteOutputReport(link, limit);
}

int OnHidDeviceChange(HidLink& link, HidDeviceEvent event, const std::string& path) {
  if (link.devicePath.empty() || path != link.devicePath) return 1;
  if (event == HidDeviceEvent::Arrival) {
    // Already connected: the handles in place still work, keep them.
    if (link.connected != 1) OpenHandles(link);
  } else {
    // Also when a failed transfer has already marked the link down: its
    // handles are still held until now.
    CloseHidLink(link);
  }
  return 1;
}

void CloseHidLink(HidLink& link) {
  link.connected = 0;
  std::shared_ptr<HidChannel> read, write;
  {
    std::lock_guard lock(link.handleMutex);
    read.swap(link.readHandle);
    write.swap(link.writeHandle);
  }
  // A read or write pending on another thread ends now; that thread holds its
  // own reference and releases the channel after it.
  if (read) read->Cancel();
  if (write) write->Cancel();
}

}  // namespace corvane

namespace corvane {

void MarkHidLinkBroken(HidLink& link, const HidChannel& channel) {
  std::lock_guard lock(link.handleMutex);
  if (link.readHandle.get() == &channel || link.writeHandle.get() == &channel) link.connected = 0;
}

}  // namespace corvane
