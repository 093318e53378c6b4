#include "hid/hidraw_bus.h"

#include <hidapi.h>
#include <libudev.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "hid/hid_bus.h"
#include "hid/hidapi_channel.h"

namespace corvane {

namespace {

bool UsesReportIds(const std::string& sysfsRoot, const std::string& devicePath) {
  const std::string node = std::filesystem::path(devicePath).filename().string();
  std::ifstream file(sysfsRoot + "/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
  const std::vector<std::uint8_t> descriptor{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return ReportDescriptorUsesIds(descriptor);
}

std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The USB device above a hidraw node: sysfs links the node into the device
// tree, and the first folder above it with a bus number is the USB device,
// whose devpath is its port chain.
HidPlacement PlacementOf(const std::string& sysfsRoot, const std::string& devicePath) {
  namespace fs = std::filesystem;
  HidPlacement placement;
  const std::string node = fs::path(devicePath).filename().string();
  std::error_code error;
  fs::path folder = fs::canonical(fs::path(sysfsRoot) / "class/hidraw" / node, error);
  if (error) return placement;
  for (; folder.has_relative_path(); folder = folder.parent_path()) {
    if (fs::exists(folder / "busnum", error) && fs::exists(folder / "devpath", error)) {
      placement.usbBus = ReadLine(folder / "busnum");
      placement.portChain = ReadLine(folder / "devpath");
      break;
    }
  }
  return placement;
}

// Whether a udevd listens on its control socket. The socket file outlives a
// udevd that has exited, so its presence says nothing; a refused connection
// says no one is there. Anything else (not allowed to talk to it, say) is
// taken as a udevd that runs.
bool UdevdListens(const std::string& control) {
  sockaddr_un address{};
  if (control.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, control.c_str(), control.size() + 1);
  const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (socket < 0) return true;
  const int connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(socket);
  return connected == 0 || (error != ECONNREFUSED && error != ENOENT && error != ENOTDIR);
}

class HidrawBus final : public HidBus {
 public:
  HidrawBus(std::string sysfsRoot, std::string udevControl)
      : sysfsRoot_(std::move(sysfsRoot)), udevControl_(std::move(udevControl)) {}
  ~HidrawBus() override {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
  }

  std::vector<std::string> Enumerate() override {
    EnsureInitialised();
    interfaces_ = EnumerateHidapi();
    return interfaces_.paths;
  }

  HidPlacement Placement(const std::string& path) override {
    HidPlacement placement = PlacementOf(sysfsRoot_, path);
    if (const auto found = interfaces_.serialNumbers.find(path); found != interfaces_.serialNumbers.end())
      placement.serialNumber = found->second;
    return placement;
  }

  std::optional<HidAttributes> ReadAttributes(const std::string& path) override {
    const auto found = interfaces_.attributes.find(path);
    if (found == interfaces_.attributes.end()) return std::nullopt;
    return found->second;
  }

  // hidapi opens the node for reading and writing whatever the access.
  std::unique_ptr<HidChannel> Open(const std::string& path, HidAccess) override {
    EnsureInitialised();
    hid_device* device = hid_open_path(path.c_str());
    if (!device) return nullptr;
    return std::make_unique<HidapiChannel>(device, UsesReportIds(sysfsRoot_, path));
  }

  // hidapi lists every hidraw node, also those the user may not open.
  int AccessError(const std::string& path) override {
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
  }

  int ChangeDescriptor() override {
    if (!monitor_ && !monitorFailed_) StartMonitor();
    return monitor_ ? udev_monitor_get_fd(monitor_) : -1;
  }

  std::vector<HidDeviceChange> TakeChanges() override {
    std::vector<HidDeviceChange> changes;
    if (!monitor_) return changes;
    bool arrivals = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const char* action = udev_device_get_action(device);
      const char* node = udev_device_get_devnode(device);
      if (action && node) {
        if (std::strcmp(action, "add") == 0) {
          changes.push_back({HidDeviceEvent::Arrival, node});
          arrivals = true;
        } else if (std::strcmp(action, "remove") == 0) {
          changes.push_back({HidDeviceEvent::Removal, node});
        }
      }
      udev_device_unref(device);
    }
    // What is known of each node comes from the last scan: an arrival, new or
    // under a number another device had, is identified from a scan made now.
    if (arrivals) {
      EnsureInitialised();
      interfaces_ = EnumerateHidapi();
    }
    return changes;
  }

  std::string ChangeSourceNote() const override { return changeSourceNote_; }

 private:
  void EnsureInitialised() {
    if (!initialised_) initialised_ = hid_init() == 0;
  }

  // Listens to udev's own events, sent once its rules (the node's access
  // rights included) have been applied. Without udevd (a container, a minimal
  // system) none come: the kernel's own events then, whose nodes devtmpfs
  // has made by the time they arrive.
  void StartMonitor() {
    const bool udevd = UdevdListens(udevControl_);
    udev_ = udev_new();
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, udevd ? "udev" : "kernel");
    if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
                     udev_monitor_enable_receiving(monitor_) < 0)) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
    monitorFailed_ = monitor_ == nullptr;
    if (monitor_ && !udevd)
      changeSourceNote_ = "udevd is not running (nothing listens on " + udevControl_ +
                          "): following the kernel's own device events for unplugs and replugs";
  }

  const std::string sysfsRoot_;
  const std::string udevControl_;
  std::string changeSourceNote_;
  bool initialised_ = false;
  HidapiInterfaces interfaces_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  bool monitorFailed_ = false;
};

}  // namespace

std::unique_ptr<HidBus> MakeHidrawBus(std::string sysfsRoot, std::string udevControl) {
  return std::make_unique<HidrawBus>(std::move(sysfsRoot), std::move(udevControl));
}

bool ReportDescriptorUsesIds(std::span<const std::uint8_t> descriptor) {
  const std::size_t size = descriptor.size();
  constexpr std::uint8_t kLongItem = 0xFE;
  constexpr std::uint8_t kReportIdTag = 0x84;  // global item, any data size
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t prefix = descriptor[i];
    if (prefix == kLongItem) {
      if (i + 1 >= size) break;
      i += 3 + std::size_t{descriptor[i + 1]};
      continue;
    }
    if ((prefix & 0xFC) == kReportIdTag) return true;
    const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
    i += 1 + dataSize;
  }
  return false;
}

}  // namespace corvane
