/*
 * Simulates a HID bus in memory for code that reads and writes devices from several threads. The
 * bus and its channels share one Core, whose mutex guards the changing state and whose condition
 * variable wakes waiters when it changes. A host's Write is recorded and then given to the output
 * handler, which may answer with SendInputReport; that queues the report on the device's open read
 * channels and wakes a blocked Read. Plug and Unplug also note a change and signal an eventfd,
 * from which a listener learns to call TakeChanges.
 */
#include "tests/support/usb_fake_bus.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace corvane::testing {

// One opening of a device, held both by its FakeChannel and by the Core's list, so the bus can
// queue reports on it or break it while the host uses it. Path, access and attributes are set in
// Open and do not change afterwards; the rest is guarded by the Core's mutex.
struct FakeChannelState {
  std::string path;
  HidAccess access;
  std::optional<HidAttributes> attributes;  // of the device the open reached
  std::deque<std::vector<std::uint8_t>> queue;
  // Neither this nor `broken` is ever cleared: going on after either takes a new Open.
  bool cancelled = false;
  bool broken = false;
  bool readPending = false;
};

// Held through shared pointers, so a channel that outlives the bus object still has a mutex and a
// condition to work with.
struct FakeHidBus::Core {
  mutable std::mutex mutex;
  // One condition serves every kind of wait, so changes use notify_all and each waiter checks its
  // own predicate. notify_one could wake a thread that waits for something else.
  mutable std::condition_variable changed;
  std::vector<Interface> present;
  std::vector<std::shared_ptr<FakeChannelState>> channels;  // alive ones
  // Reports from all channels in the order they were accepted; never emptied.
  std::vector<std::vector<std::uint8_t>> written;
  OutputHandler handler;
  bool writesStall = false;
  std::size_t stallAfter = 0;  // 0: never by itself
  std::vector<HidDeviceChange> changes;
  int opensMade = 0;
  int eventFd = -1;
  std::map<std::string, int> accessErrors;
  std::string problem;
};

namespace {

class FakeChannel final : public HidChannel {
 public:
  FakeChannel(std::shared_ptr<FakeHidBus::Core> core, std::shared_ptr<FakeChannelState> state)
      : core_(std::move(core)), state_(std::move(state)) {}

  ~FakeChannel() override {
    std::lock_guard lock(core_->mutex);
    auto& channels = core_->channels;
    // Being in this list is what ChannelsAlive counts, so a channel leaves it on destruction and
    // not on Cancel.
    channels.erase(std::remove(channels.begin(), channels.end(), state_), channels.end());
    core_->changed.notify_all();
  }

  // Needs no lock, as the value is fixed before the channel exists. It stays available after the
  // device is unplugged.
  std::optional<HidAttributes> Attributes() override { return state_->attributes; }

  bool Gone() const override {
    std::lock_guard lock(core_->mutex);
    return state_->broken;
  }

  bool Write(std::span<const std::uint8_t> report, std::chrono::milliseconds limit) override {
    FakeHidBus::OutputHandler handler;
    std::vector<std::uint8_t> bytes(report.begin(), report.end());
    {
      std::unique_lock lock(core_->mutex);
      const auto gone = [this] { return state_->cancelled || state_->broken; };
      if (core_->writesStall) {
        // Cancel, a broken channel or the end of the stall cuts the wait short. If the stall is
        // still on afterwards, the write fails whatever ended the wait.
        core_->changed.wait_for(lock, limit, [&] { return gone() || !core_->writesStall; });
        if (core_->writesStall) return false;
      }
      if (gone()) return false;
      core_->written.push_back(bytes);
      // The report that reaches the count still goes through: with a count of 3, the third write
      // succeeds and the fourth stalls. Once the stall is lifted the total has moved past the
      // count, so it does not set in again by itself.
      if (core_->written.size() == core_->stallAfter) core_->writesStall = true;
      core_->changed.notify_all();
      handler = core_->handler;
    }
    // Called on the writing thread with the mutex released, because a handler that answers through
    // SendInputReport takes the same mutex. The report is already recorded by then, so
    // WaitForWritten may return before the handler has finished.
    if (handler) handler(state_->path, bytes);
    return true;
  }

  HidReadResult Read(std::span<std::uint8_t> buffer) override {
    std::unique_lock lock(core_->mutex);
    state_->readPending = true;
    // Tells WaitForPendingRead. The mutex is held until the wait below releases it, so a test
    // cannot see the flag before this thread is ready to be woken.
    core_->changed.notify_all();
    core_->changed.wait(lock, [this] {
      return state_->cancelled || state_->broken || !state_->queue.empty();
    });
    state_->readPending = false;
    // Cancelling wins even over queued reports. A broken channel first hands out what is queued
    // and fails only when the queue is empty.
    if (state_->cancelled) return {HidReadResult::Outcome::Cancelled};
    if (state_->queue.empty()) return {HidReadResult::Outcome::Failed};
    const std::vector<std::uint8_t> report = std::move(state_->queue.front());
    state_->queue.pop_front();
    std::memcpy(buffer.data(), report.data(), std::min(buffer.size(), report.size()));
    return {HidReadResult::Outcome::Report, report.size()};
  }

  void Cancel() override {
    std::lock_guard lock(core_->mutex);
    // Ends a blocked Read as well as a stalled Write, and makes later ones fail too.
    state_->cancelled = true;
    core_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeHidBus::Core> core_;
  std::shared_ptr<FakeChannelState> state_;
};

}  // namespace

FakeHidBus::FakeHidBus() : core_(std::make_shared<Core>()) {
  // Non-blocking, so that TakeChanges returns at once when nothing has been announced.
  core_->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

FakeHidBus::~FakeHidBus() {
  if (core_->eventFd >= 0) ::close(core_->eventFd);
}

void FakeHidBus::AddInterface(Interface device) {
  std::lock_guard lock(core_->mutex);
  // Without an announcement, like a device that was there before anyone listened; Plug adds one.
  core_->present.push_back(std::move(device));
}

void FakeHidBus::Plug(Interface device) {
  // Copied first, since the device is moved from on the next line. It is listed before the
  // announcement, so a listener that enumerates at once finds it.
  const std::string path = device.path;
  AddInterface(std::move(device));
  Announce(HidDeviceEvent::Arrival, path);
}

void FakeHidBus::Unplug(const std::string& path) {
  {
    // The lock ends with this block because Announce takes the same mutex. By the time the removal
    // is announced, the device is off the list and its channels are broken.
    std::lock_guard lock(core_->mutex);
    auto& present = core_->present;
    present.erase(std::remove_if(present.begin(), present.end(),
                                 [&](const Interface& i) { return i.path == path; }),
                  present.end());
    for (const auto& channel : core_->channels)
      if (channel->path == path) channel->broken = true;
    core_->changed.notify_all();
  }
  Announce(HidDeviceEvent::Removal, path);
}

void FakeHidBus::BreakChannels(const std::string& path) {
  std::lock_guard lock(core_->mutex);
  // The device stays present and no change is announced, so it can be opened again at once.
  for (const auto& channel : core_->channels)
    if (channel->path == path) channel->broken = true;
  core_->changed.notify_all();
}

void FakeHidBus::Announce(HidDeviceEvent event, const std::string& path) {
  std::lock_guard lock(core_->mutex);
  core_->changes.push_back({event, path});
  if (core_->eventFd >= 0) (void)!::eventfd_write(core_->eventFd, 1);
}

void FakeHidBus::SendInputReport(const std::string& path, std::vector<std::uint8_t> report) {
  std::lock_guard lock(core_->mutex);
  // Each matching reader gets its own copy. With no reader open the report is lost, not kept for a
  // later one.
  for (const auto& channel : core_->channels)
    if (channel->path == path && channel->access == HidAccess::Read && !channel->broken)
      channel->queue.push_back(report);
  core_->changed.notify_all();
}

void FakeHidBus::SetOutputHandler(OutputHandler handler) {
  std::lock_guard lock(core_->mutex);
  core_->handler = std::move(handler);
}

void FakeHidBus::SetWritesStall(bool stall) {
  std::lock_guard lock(core_->mutex);
  core_->writesStall = stall;
  core_->changed.notify_all();
}

void FakeHidBus::StallWritesAfter(std::size_t count) {
  std::lock_guard lock(core_->mutex);
  core_->stallAfter = count;
}

bool FakeHidBus::WaitForWritesStall(std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->mutex);
  // Returns at once if the stall is already on.
  return core_->changed.wait_for(lock, limit, [this] { return core_->writesStall; });
}

std::vector<std::vector<std::uint8_t>> FakeHidBus::Written() const {
  std::lock_guard lock(core_->mutex);
  return core_->written;
}

bool FakeHidBus::WaitForWritten(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->mutex);
  // Counts from the creation of the bus, not from this call: after five writes, waiting for three
  // returns at once.
  return core_->changed.wait_for(lock, limit, [&] { return core_->written.size() >= count; });
}

int FakeHidBus::OpenReaders(const std::string& path) const {
  std::lock_guard lock(core_->mutex);
  return static_cast<int>(std::count_if(core_->channels.begin(), core_->channels.end(), [&](const auto& c) {
    return c->path == path && c->access == HidAccess::Read && !c->cancelled && !c->broken;
  }));
}

int FakeHidBus::OpensMade() const {
  std::lock_guard lock(core_->mutex);
  return core_->opensMade;
}

int FakeHidBus::ChannelsAlive() const {
  std::lock_guard lock(core_->mutex);
  // Includes cancelled and broken channels whose objects still exist, which OpenReaders leaves
  // out.
  return static_cast<int>(core_->channels.size());
}

bool FakeHidBus::WaitForPendingRead(const std::string& path, std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, limit, [&] {
    return std::any_of(core_->channels.begin(), core_->channels.end(),
                       [&](const auto& c) { return c->path == path && c->readPending; });
  });
}

bool FakeHidBus::WaitForReader(const std::string& path, std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, limit, [&] {
    return std::any_of(core_->channels.begin(), core_->channels.end(), [&](const auto& c) {
      return c->path == path && c->access == HidAccess::Read && !c->cancelled && !c->broken;
    });
  });
}

std::vector<std::string> FakeHidBus::Enumerate() {
  std::lock_guard lock(core_->mutex);
  std::vector<std::string> paths;
  for (const Interface& device : core_->present) paths.push_back(device.path);
  return paths;
}

void FakeHidBus::SetAccessError(const std::string& path, int error) {
  std::lock_guard lock(core_->mutex);
  // Changes only what AccessError answers. Open refuses by the interface's refusedAccess.
  core_->accessErrors[path] = error;
}

void FakeHidBus::SetProblem(std::string problem) {
  std::lock_guard lock(core_->mutex);
  core_->problem = std::move(problem);
}

std::string FakeHidBus::Problem() {
  std::lock_guard lock(core_->mutex);
  return core_->problem;
}

int FakeHidBus::AccessError(const std::string& path) {
  std::lock_guard lock(core_->mutex);
  const auto found = core_->accessErrors.find(path);
  // 0 stands for a path with no error set.
  return found == core_->accessErrors.end() ? 0 : found->second;
}

std::optional<HidAttributes> FakeHidBus::ReadAttributes(const std::string& path) {
  std::lock_guard lock(core_->mutex);
  for (const Interface& device : core_->present)
    if (device.path == path) return device.attributes;
  return std::nullopt;
}

HidPlacement FakeHidBus::Placement(const std::string& path) {
  std::lock_guard lock(core_->mutex);
  for (const Interface& device : core_->present)
    if (device.path == path) return device.placement;
  return {};
}

std::unique_ptr<HidChannel> FakeHidBus::Open(const std::string& path, HidAccess access) {
  std::lock_guard lock(core_->mutex);
  const auto device = std::find_if(core_->present.begin(), core_->present.end(),
                                   [&](const Interface& i) { return i.path == path; });
  // Refusal goes by kind of access, so a device may be open for writing and closed for reading.
  // Refused attempts are not counted in opensMade.
  if (device == core_->present.end() || device->refusedAccess.count(access)) return nullptr;
  auto state = std::make_shared<FakeChannelState>();
  state->path = path;
  state->access = access;
  state->attributes = device->attributes;
  core_->channels.push_back(state);
  ++core_->opensMade;
  core_->changed.notify_all();
  return std::make_unique<FakeChannel>(core_, std::move(state));
}

int FakeHidBus::ChangeDescriptor() { return core_->eventFd; }

std::vector<HidDeviceChange> FakeHidBus::TakeChanges() {
  std::lock_guard lock(core_->mutex);
  eventfd_t ignored;
  // One read resets the counter however many announcements were made: after three, it drops from 3
  // to 0 and the three changes are returned together. Reset and swap happen under one lock, so a
  // later announcement signals anew instead of getting lost.
  if (core_->eventFd >= 0) (void)::eventfd_read(core_->eventFd, &ignored);
  std::vector<HidDeviceChange> changes;
  changes.swap(core_->changes);
  return changes;
}

}  // namespace corvane::testing
