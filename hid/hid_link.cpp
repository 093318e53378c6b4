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

// Whether the device a channel reached is the link's: a path can be reused by
// another device between a scan (or a removal) and an open.
bool ReachesTarget(const HidLink& link, HidChannel& channel) {
  const std::optional<HidAttributes> attributes = channel.Attributes();
  return attributes && *attributes == link.target;
}

// Opens the stored path twice and connects the link; on any failure, or when
// the device there is not the link's, nothing stays open and the link is left
// not connected.
bool OpenHandles(HidLink& link) {
  CloseHidLink(link);  // handles left from a link that broke
  std::shared_ptr<HidChannel> read = link.bus->Open(link.devicePath, HidAccess::Read);
  if (!read || !ReachesTarget(link, *read)) return false;
  std::shared_ptr<HidChannel> write = link.bus->Open(link.devicePath, HidAccess::Write);
  if (!write || !ReachesTarget(link, *write)) return false;
  {
    std::lock_guard lock(link.handleMutex);
    link.readHandle = std::move(read);
    link.writeHandle = std::move(write);
  }
  link.connected = true;
  ++link.opens;
  if (link.onOpenChanged) link.onOpenChanged(true);
  link.readEvent.Set();
  return true;
}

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

}  // namespace

HidLink::HidLink(std::shared_ptr<HidBus> hidBus, HidAttributes targetDevice)
    : bus(std::move(hidBus)), target(targetDevice) {}

HidLink::~HidLink() {
  onOpenChanged = nullptr;
  CloseHidLink(*this);
}

std::shared_ptr<HidChannel> ReadHandleOf(const HidLink& link) {
  std::lock_guard lock(link.handleMutex);
  return link.readHandle;
}

std::shared_ptr<HidChannel> WriteHandleOf(const HidLink& link) {
  std::lock_guard lock(link.handleMutex);
  return link.writeHandle;
}

bool ProbeHidInterface(HidLink& link, const std::string& interfacePath, HidAttributes& attributes) {
  link.devicePath = interfacePath;
  const std::optional<HidAttributes> read = link.bus->ReadAttributes(interfacePath);
  if (!read) {
    link.devicePath.clear();
    return false;
  }
  attributes = *read;
  return true;
}

std::string SkippedDevicesNote(HidBus& bus) {
  std::string note;
  for (const std::string& skipped : bus.Skipped()) note += (note.empty() ? "; skipped: " : "; ") + skipped;
  return note;
}

bool OpenHidDevice(HidLink& link, HidOpenFailure* failure) {
  CloseHidLink(link);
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
  for (const std::string& path : link.bus->Enumerate()) {
    HidAttributes attributes;
    if (!ProbeHidInterface(link, path, attributes)) {
      if (const int error = link.bus->AccessError(path); error == EACCES || error == EPERM)
        note(Seen(HidOpenFailure::Kind::NotPermitted, path, {}, false, error));
      continue;
    }
    if (attributes != link.target) {
      link.devicePath.clear();
      if (attributes.vendorId == link.target.vendorId && attributes.productId == link.target.productId)
        note(Seen(HidOpenFailure::Kind::OtherRelease, path, attributes, true, 0));
      continue;
    }
    // The first match is taken; later interfaces are not looked at.
    if (OpenHandles(link)) return true;
    if (failure) {
      const int error = link.bus->AccessError(path);
      const bool permission = error == EACCES || error == EPERM;
      *failure = Seen(permission ? HidOpenFailure::Kind::NotPermitted : HidOpenFailure::Kind::OpenFailed, path,
                      attributes, true, error);
      failure->skipped = SkippedDevicesNote(*link.bus);
    }
    return false;
  }
  link.devicePath.clear();
  if (failure) {
    *failure = std::move(seen);
    if (failure->kind == HidOpenFailure::Kind::NoDevice) {
      failure->problem = link.bus->Problem();
      if (!failure->problem.empty()) failure->kind = HidOpenFailure::Kind::BusUnusable;
    }
    failure->skipped = SkippedDevicesNote(*link.bus);
  }
  return false;
}

bool OpenHidDeviceAt(HidLink& link, const std::string& path, HidOpenFailure* failure) {
  CloseHidLink(link);
  link.devicePath.clear();
  const auto fail = [&](HidOpenFailure seen) {
    link.devicePath.clear();
    if (failure) {
      *failure = std::move(seen);
      failure->skipped = SkippedDevicesNote(*link.bus);
    }
    return false;
  };
  std::string found;
  for (const std::string& candidate : link.bus->Enumerate()) {
    if (SameDevice(candidate, path)) {
      found = candidate;
      break;
    }
  }
  if (found.empty()) {
    HidOpenFailure seen = Seen(HidOpenFailure::Kind::NotPresent, path, {}, false, 0);
    seen.problem = link.bus->Problem();
    if (!seen.problem.empty()) seen.kind = HidOpenFailure::Kind::BusUnusable;
    return fail(std::move(seen));
  }
  HidAttributes attributes;
  if (!ProbeHidInterface(link, found, attributes)) {
    const int error = link.bus->AccessError(found);
    const bool permission = error == EACCES || error == EPERM;
    return fail(Seen(permission ? HidOpenFailure::Kind::NotPermitted : HidOpenFailure::Kind::OpenFailed, found, {},
                     false, error));
  }
  if (attributes.vendorId != link.target.vendorId || attributes.productId != link.target.productId)
    return fail(Seen(HidOpenFailure::Kind::OtherDevice, found, attributes, true, 0));
  if (attributes != link.target) return fail(Seen(HidOpenFailure::Kind::OtherRelease, found, attributes, true, 0));
  if (OpenHandles(link)) return true;
  const int error = link.bus->AccessError(found);
  const bool permission = error == EACCES || error == EPERM;
  return fail(Seen(permission ? HidOpenFailure::Kind::NotPermitted : HidOpenFailure::Kind::OpenFailed, found,
                   attributes, true, error));
}

bool WriteHidReport(HidLink& link, std::span<const std::uint8_t> report, std::chrono::milliseconds limit,
                    const std::function<void()>& onWaitForDevice) {
  const Clock::time_point deadline = Clock::now() + limit;
  bool waitTold = false;
  for (;;) {
    if (link.connected) {
      if (const auto channel = WriteHandleOf(link)) {
        const auto remaining = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - Clock::now()),
                                        std::chrono::milliseconds(0));
        if (channel->Write(report, remaining)) return true;
        if (channel->Gone()) MarkHidLinkBroken(link, *channel);
      }
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    if (!waitTold && onWaitForDevice) onWaitForDevice();
    waitTold = true;
    std::this_thread::sleep_for(std::min<Clock::duration>(kReconnectPollInterval, deadline - now));
  }
}

void OnHidDeviceChange(HidLink& link, HidDeviceEvent event, const std::string& path) {
  if (link.devicePath.empty() || path != link.devicePath) return;
  if (event == HidDeviceEvent::Arrival) {
    // Already connected: the handles in place still work, keep them.
    if (!link.connected) OpenHandles(link);
  } else {
    // Also when a failed transfer has already marked the link down: its
    // handles are still held until now.
    CloseHidLink(link);
  }
}

void CloseHidLink(HidLink& link) {
  link.connected = false;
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
  if (link.onOpenChanged) link.onOpenChanged(false);
}

void MarkHidLinkBroken(HidLink& link, const HidChannel& channel) {
  std::lock_guard lock(link.handleMutex);
  if (link.readHandle.get() == &channel || link.writeHandle.get() == &channel) link.connected = false;
}

}  // namespace corvane
