// The stand-in's hidapi and libudev functions, and the script behind them.
#include "tests/hid/hidraw_stand_in.h"

#include <hidapi.h>
#include <libudev.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace corvane::testing::hidraw_stand_in {

namespace {

// Shared by the script's list and the handles opened on it. Unplug takes it off the list, but a
// handle still reaches it and learns from `present` that the device is gone.
struct Node {
  Interface device;
  bool present = true;
  std::deque<Bytes> incoming;  // input reports not read yet
  std::vector<Bytes> received;
  int pendingReads = 0;
};

// The mutex guards everything here but `eventFd`, which is set once and read without it. All nodes
// share the one condition variable, so a waiting read has to check its own node when woken.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Node>> nodes;  // in enumeration order
  std::deque<std::pair<std::string, std::string>> events;  // action, node
  // Non-blocking, because Reset drains it even when nothing was queued; a blocking read would then
  // hang with the mutex held.
  int eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::string monitorSource;
};

Script& TheScript() {
  // The stand-in is the only one in its program, like the libraries it
  // replaces; each test resets it.
  static Script script;
  return script;
}

// The caller holds the mutex. An unplugged node is no longer found, and of two nodes with the same
// path the earlier one wins.
std::shared_ptr<Node> Find(Script& script, const std::string& path) {
  for (const auto& node : script.nodes)
    if (node->device.path == path) return node;
  return nullptr;
}

// The caller holds the mutex. Each event adds 1 to the eventfd's counter, which makes the
// descriptor readable and wakes whoever polls it.
void Announce(Script& script, const char* action, const std::string& path) {
  script.events.emplace_back(action, path);
  (void)!::eventfd_write(script.eventFd, 1);
}

// The strings come from malloc and the struct from new; hid_free_enumeration releases them the
// same way, so change both together. The {} leaves `next` null, which ends a list.
hid_device_info* InfoOf(const Interface& device) {
  auto* info = new hid_device_info{};
  info->path = ::strdup(device.path.c_str());
  info->vendor_id = device.vendorId;
  info->product_id = device.productId;
  info->release_number = device.releaseNumber;
  if (!device.serialNumber.empty()) info->serial_number = ::wcsdup(device.serialNumber.c_str());
  return info;
}

}  // namespace

void Reset() {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  script.nodes.clear();
  script.events.clear();
  // Queue and counter are emptied under one lock; a counter left over would show the descriptor
  // readable with no event behind it.
  eventfd_t ignored;
  (void)::eventfd_read(script.eventFd, &ignored);
}

std::string MonitorSource() {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  return script.monitorSource;
}

void AddInterface(const Interface& device) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  auto node = std::make_shared<Node>();
  node->device = device;
  script.nodes.push_back(std::move(node));
}

void DeviceSends(const std::string& path, Bytes report) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  if (const auto node = Find(script, path)) node->incoming.push_back(std::move(report));
  script.changed.notify_all();
}

std::vector<Bytes> DeviceReceived(const std::string& path) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  const auto node = Find(script, path);
  return node ? node->received : std::vector<Bytes>{};
}

// With `announce` false no udev event tells of the loss, so a host can notice it only by failing
// reads and writes or by enumerating again. The notify ends pending reads at once instead of at
// their timeout.
void Unplug(const std::string& path, bool announce) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  if (const auto node = Find(script, path)) {
    node->present = false;
    script.nodes.erase(std::remove(script.nodes.begin(), script.nodes.end(), node), script.nodes.end());
  }
  if (announce) Announce(script, "remove", path);
  script.changed.notify_all();
}

void Plug(const Interface& device) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  // A new node even for a path used before: handles from before the unplug stay dead, and the list
  // of received reports starts empty.
  auto node = std::make_shared<Node>();
  node->device = device;
  script.nodes.push_back(std::move(node));
  Announce(script, "add", device.path);
}

int PendingReads(const std::string& path) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  const auto node = Find(script, path);
  return node ? node->pendingReads : 0;
}

}  // namespace corvane::testing::hidraw_stand_in

using corvane::testing::hidraw_stand_in::Bytes;
using corvane::testing::hidraw_stand_in::Node;
using corvane::testing::hidraw_stand_in::Script;
using corvane::testing::hidraw_stand_in::TheScript;

// An open handle: the node it was opened on, kept after an unplug.
struct hid_device_ {
  std::shared_ptr<Node> node;
  // Owned by the handle: hid_get_device_info lends it out, and hid_close frees it as a list of
  // one.
  hid_device_info* info = nullptr;
};

struct udev {};
struct udev_monitor {};
struct udev_device {
  // Held by value, so the pointers from the two getters stay valid until the device is
  // unreferenced.
  std::string action, node;
};

extern "C" {

int hid_init(void) { return 0; }

// The id filters are ignored: every node present is listed, in the order added. `next` points at
// the link to fill, so the first entry needs no special case and no nodes give null.
hid_device_info* hid_enumerate(unsigned short, unsigned short) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  hid_device_info* first = nullptr;
  hid_device_info** next = &first;
  for (const auto& node : script.nodes) {
    *next = corvane::testing::hidraw_stand_in::InfoOf(node->device);
    next = &(*next)->next;
  }
  return first;
}

void hid_free_enumeration(hid_device_info* devices) {
  while (devices) {
    hid_device_info* next = devices->next;
    std::free(devices->path);
    std::free(devices->serial_number);
    delete devices;
    devices = next;
  }
}

hid_device* hid_open_path(const char* path) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  const auto node = corvane::testing::hidraw_stand_in::Find(script, path);
  if (!node || node->device.openFails) return nullptr;
  return new hid_device_{node, corvane::testing::hidraw_stand_in::InfoOf(node->device)};
}

void hid_close(hid_device* device) {
  if (!device) return;
  hid_free_enumeration(device->info);
  delete device;
}

int hid_write(hid_device* device, const unsigned char* data, size_t length) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  Node& node = *device->node;
  if (!node.present || length == 0) return -1;
  // The inner min keeps the subtraction from wrapping when shortWriteBy exceeds the length. For 34
  // bytes with shortWriteBy 1, 33 are taken; without ids the device gets 32 of them, while the
  // host is told 33, its leading 0 included.
  const std::size_t taken = length - std::min(length, node.device.shortWriteBy);
  // The kernel takes the leading 0 off a report of a device without ids.
  const std::size_t from = node.device.numbered ? 0 : 1;
  node.received.emplace_back(data + std::min(from, taken), data + taken);
  return static_cast<int>(taken);
}

int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds) {
  Script& script = TheScript();
  std::unique_lock lock(script.mutex);
  Node& node = *device->node;
  // The mutex is held from here until the wait releases it, so PendingReads sees this read only
  // once it is really waiting. A read that finds a report already queued is never seen as pending.
  ++node.pendingReads;
  script.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                          [&] { return !node.present || !node.incoming.empty(); });
  --node.pendingReads;
  // Checked before the queue, so reports not yet read are lost with the device. After that, 0
  // means the time ran out.
  if (!node.present) return -1;
  if (node.incoming.empty()) return 0;
  const Bytes report = std::move(node.incoming.front());
  node.incoming.pop_front();
  // A report longer than the buffer is cut and the rest is gone, since the whole report has left
  // the queue: 40 bytes read into 33 lose 7.
  const std::size_t copied = std::min(length, report.size());
  std::memcpy(data, report.data(), copied);
  return static_cast<int>(copied);
}

hid_device_info* hid_get_device_info(hid_device* device) { return device->info; }

udev* udev_new(void) { return new udev; }
udev* udev_unref(udev* context) {
  delete context;
  return nullptr;
}

udev_monitor* udev_monitor_new_from_netlink(udev*, const char* name) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  script.monitorSource = name ? name : "";
  return new udev_monitor;
}
udev_monitor* udev_monitor_unref(udev_monitor* monitor) {
  delete monitor;
  return nullptr;
}
// Reports success but filters nothing: every scripted event reaches the monitor.
int udev_monitor_filter_add_match_subsystem_devtype(udev_monitor*, const char*, const char*) { return 0; }
int udev_monitor_enable_receiving(udev_monitor*) { return 0; }
int udev_monitor_get_fd(udev_monitor*) { return TheScript().eventFd; }

udev_device* udev_monitor_receive_device(udev_monitor*) {
  Script& script = TheScript();
  std::lock_guard lock(script.mutex);
  // The counter is drained only once the queue is empty, so the descriptor stays readable while
  // events remain. After two events, two calls return devices and the third drains it and returns
  // null. Announce takes part under the same mutex, so no event can slip in between the check and
  // the drain.
  if (script.events.empty()) {
    eventfd_t ignored;
    (void)::eventfd_read(script.eventFd, &ignored);
    return nullptr;
  }
  auto* device = new udev_device{script.events.front().first, script.events.front().second};
  script.events.pop_front();
  return device;
}

const char* udev_device_get_action(udev_device* device) { return device->action.c_str(); }
const char* udev_device_get_devnode(udev_device* device) { return device->node.c_str(); }
udev_device* udev_device_unref(udev_device* device) {
  delete device;
  return nullptr;
}

}  // extern "C"
