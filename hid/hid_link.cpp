#include "hid/hid_link.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/device_identity.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// How often a send made while the device is away looks whether it is back:
// often enough to lose no noticeable time after a replug, rarely enough to
// cost nothing while waiting.
constexpr std::chrono::milliseconds kReconnectPollInterval{10};

HidOpenFailure Seen(HidOpenFailure::Kind kind, const std::string& path, HidAttributes found, bool identified,
                    int error) {
  HidOpenFailure failure;
  failure.kind = kind;
  failure.path = path;
  failure.found = found;
  failure.identified = identified;
  failure.error = error;
  return failure;
}

// An interface that would not open: the user may not, or it failed.
HidOpenFailure NotOpened(HidBus& bus, const std::string& path, HidAttributes found, bool identified) {
  const int error = bus.AccessError(path);
  const bool permission = error == EACCES || error == EPERM;
  return Seen(permission ? HidOpenFailure::Kind::NotPermitted : HidOpenFailure::Kind::OpenFailed, path, found,
              identified, error);
}

// "" when the bus's last scan skipped nothing, else "; skipped: " and why.
std::string SkippedDevicesNote(HidBus& bus) {
  std::string note;
  for (const std::string& skipped : bus.Skipped()) note += (note.empty() ? "; skipped: " : "; ") + skipped;
  return note;
}

}  // namespace

HidLink::HidLink(std::shared_ptr<HidBus> bus, HidAttributes target) : bus_(std::move(bus)), target_(target) {}

HidLink::~HidLink() {
  onOpenChanged_ = nullptr;
  Close();
}

std::shared_ptr<HidChannel> HidLink::ReadHandle() const {
  std::lock_guard lock(handleMutex_);
  return readHandle_;
}

std::shared_ptr<HidChannel> HidLink::WriteHandle() const {
  std::lock_guard lock(handleMutex_);
  return writeHandle_;
}

// Whether the device a channel reached is the link's: a path can be reused by
// another device between a scan (or a removal) and an open.
bool HidLink::ReachesTarget(HidChannel& channel) const {
  const std::optional<HidAttributes> attributes = channel.Attributes();
  return attributes && *attributes == target_;
}

// Opens the stored path twice and connects the link; on any failure, or when
// the device there is not the link's, nothing stays open and the link is left
// not connected.
bool HidLink::OpenHandles() {
  Close();  // handles left from a link that broke
  std::shared_ptr<HidChannel> read = bus_->Open(devicePath_, HidAccess::Read);
  if (!read || !ReachesTarget(*read)) return false;
  std::shared_ptr<HidChannel> write = bus_->Open(devicePath_, HidAccess::Write);
  if (!write || !ReachesTarget(*write)) return false;
  {
    std::lock_guard lock(handleMutex_);
    readHandle_ = std::move(read);
    writeHandle_ = std::move(write);
  }
  connected_ = true;
  ++opens_;
  if (onOpenChanged_) onOpenChanged_(true);
  readEvent_.Set();
  return true;
}

// The path is not kept, and what the scan skipped goes with the failure.
Outcome<HidOpenFailure> HidLink::Failure(HidOpenFailure seen) {
  devicePath_.clear();
  seen.skipped = SkippedDevicesNote(*bus_);
  return Failed{std::move(seen)};
}

std::optional<HidAttributes> HidLink::Probe(const std::string& interfacePath) {
  devicePath_ = interfacePath;
  const std::optional<HidAttributes> read = bus_->ReadAttributes(interfacePath);
  if (!read) devicePath_.clear();
  return read;
}

Outcome<HidOpenFailure> HidLink::Open() {
  Close();
  HidOpenFailure seen;
  // When no interface is the target: what comes closest, an interface the
  // user may not open (it may be the target) before the target's kind in
  // another release; the first of each.
  const auto rank = [](HidOpenFailure::Kind kind) {
    return kind == HidOpenFailure::Kind::NotPermitted ? 2 : kind == HidOpenFailure::Kind::OtherRelease ? 1 : 0;
  };
  const auto note = [&seen, &rank](HidOpenFailure candidate) {
    if (rank(candidate.kind) > rank(seen.kind)) seen = std::move(candidate);
  };
  for (const std::string& path : bus_->Enumerate()) {
    const std::optional<HidAttributes> attributes = Probe(path);
    if (!attributes) {
      if (const int error = bus_->AccessError(path); error == EACCES || error == EPERM)
        note(Seen(HidOpenFailure::Kind::NotPermitted, path, {}, false, error));
      continue;
    }
    if (*attributes != target_) {
      devicePath_.clear();
      if (attributes->vendorId == target_.vendorId && attributes->productId == target_.productId)
        note(Seen(HidOpenFailure::Kind::OtherRelease, path, *attributes, true, 0));
      continue;
    }
    // The first match is taken; later interfaces are not looked at.
    if (OpenHandles()) return {};
    // The path stays: the device is the link's, only its open failed.
    HidOpenFailure failure = NotOpened(*bus_, path, *attributes, true);
    failure.skipped = SkippedDevicesNote(*bus_);
    return Failed{std::move(failure)};
  }
  if (seen.kind == HidOpenFailure::Kind::NoDevice) {
    seen.problem = bus_->Problem();
    if (!seen.problem.empty()) seen.kind = HidOpenFailure::Kind::BusUnusable;
  }
  return Failure(std::move(seen));
}

Outcome<HidOpenFailure> HidLink::OpenAt(const std::string& path) {
  Close();
  devicePath_.clear();
  std::string found;
  for (const std::string& candidate : bus_->Enumerate()) {
    if (SameDevice(candidate, path)) {
      found = candidate;
      break;
    }
  }
  if (found.empty()) {
    HidOpenFailure seen = Seen(HidOpenFailure::Kind::NotPresent, path, {}, false, 0);
    seen.problem = bus_->Problem();
    if (!seen.problem.empty()) seen.kind = HidOpenFailure::Kind::BusUnusable;
    return Failure(std::move(seen));
  }
  const std::optional<HidAttributes> attributes = Probe(found);
  if (!attributes) return Failure(NotOpened(*bus_, found, {}, false));
  if (attributes->vendorId != target_.vendorId || attributes->productId != target_.productId)
    return Failure(Seen(HidOpenFailure::Kind::OtherDevice, found, *attributes, true, 0));
  if (*attributes != target_)
    return Failure(Seen(HidOpenFailure::Kind::OtherRelease, found, *attributes, true, 0));
  if (OpenHandles()) return {};
  return Failure(NotOpened(*bus_, found, *attributes, true));
}

bool HidLink::Write(std::span<const std::uint8_t> report, std::chrono::milliseconds limit,
                    const std::function<void()>& onWaitForDevice) {
  const Clock::time_point deadline = Clock::now() + limit;
  bool waitTold = false;
  for (;;) {
    if (connected_) {
      if (const auto channel = WriteHandle()) {
        const auto remaining = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - Clock::now()),
                                        std::chrono::milliseconds(0));
        if (channel->Write(report, remaining)) return true;
        if (channel->Gone()) MarkBroken(*channel);
      }
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    if (!waitTold && onWaitForDevice) onWaitForDevice();
    waitTold = true;
    std::this_thread::sleep_for(std::min<Clock::duration>(kReconnectPollInterval, deadline - now));
  }
}

void HidLink::OnDeviceChange(HidDeviceEvent event, const std::string& path) {
  if (devicePath_.empty() || path != devicePath_) return;
  if (event == HidDeviceEvent::Arrival) {
    // Already connected: the handles in place still work, keep them.
    if (!connected_) OpenHandles();
  } else {
    // Also when a failed transfer has already marked the link down: its
    // handles are still held until now.
    Close();
  }
}

void HidLink::Close() {
  connected_ = false;
  std::shared_ptr<HidChannel> read, write;
  {
    std::lock_guard lock(handleMutex_);
    read.swap(readHandle_);
    write.swap(writeHandle_);
  }
  // A read or write pending on another thread ends now; that thread holds its
  // own reference and releases the channel after it.
  if (read) read->Cancel();
  if (write) write->Cancel();
  if (onOpenChanged_) onOpenChanged_(false);
}

void HidLink::MarkBroken(const HidChannel& channel) {
  std::lock_guard lock(handleMutex_);
  if (readHandle_.get() == &channel || writeHandle_.get() == &channel) connected_ = false;
}

}  // namespace corvane
