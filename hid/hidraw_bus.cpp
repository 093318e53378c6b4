#include "hid/hidraw_bus.h"

#include <hidapi.h>
#include <libudev.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "hid/hid_bus.h"

namespace corvane {

namespace {

// A pending read looks this often whether it has been cancelled: hidapi has no
// way to wake a read from another thread, and this keeps the end of a read
// well inside 100 ms at no measurable cost.
constexpr int kReadSliceMs = 20;
// The largest report hidraw hands out (the kernel's HID_MAX_BUFFER_SIZE): a
// buffer this big never cuts a report short, whatever the device sends.
constexpr std::size_t kHidrawMaxReport = 16384;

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

// hidapi's serial number is a wide string; USB string descriptors on these
// devices are plain ASCII, anything else shows as '?'.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text && *text; ++text) narrow += (*text >= 0x20 && *text < 0x7F) ? static_cast<char>(*text) : '?';
  return narrow;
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

class HidapiChannel final : public HidChannel {
 public:
  HidapiChannel(hid_device* device, bool numberedReports)
      : device_(device), numberedReports_(numberedReports), raw_(kHidrawMaxReport) {}
  ~HidapiChannel() override { hid_close(device_); }

  // hidraw bounds a write itself (the USB driver gives up after 5 s), well
  // inside any limit the link uses, so the limit needs no enforcing here.
  bool Write(std::span<const std::uint8_t> report, std::chrono::milliseconds) override {
    if (cancelled_ || report.empty()) return false;
    const int written = hid_write(device_, report.data(), report.size());
    if (written < 0) gone_ = true;
    return written == static_cast<int>(report.size());
  }

  // The device's own identity, read through the open node; hidraw reuses
  // node numbers, so the path alone does not say which device this is.
  std::optional<HidAttributes> Attributes() override {
    const hid_device_info* info = hid_get_device_info(device_);
    if (!info) return std::nullopt;
    return HidAttributes{info->vendor_id, info->product_id, info->release_number};
  }

  bool Gone() const override { return gone_; }

  HidReadResult Read(std::span<std::uint8_t> buffer) override {
    const std::size_t size = buffer.size();
    for (;;) {
      if (cancelled_) return {HidReadResult::Outcome::Cancelled};
      const int got = hid_read_timeout(device_, raw_.data(), raw_.size(), kReadSliceMs);
      if (got < 0) {
        gone_ = true;
        return {HidReadResult::Outcome::Failed};
      }
      if (got == 0) continue;
      const auto length = static_cast<std::size_t>(got);
      if (numberedReports_) {
        std::memcpy(buffer.data(), raw_.data(), std::min(length, size));
        return {HidReadResult::Outcome::Report, length};
      }
      // Unnumbered reports come without their id; put the 0 in front.
      if (size > 0) buffer[0] = 0;
      if (size > 1) std::memcpy(buffer.data() + 1, raw_.data(), std::min(length, size - 1));
      return {HidReadResult::Outcome::Report, length + 1};
    }
  }

  void Cancel() override { cancelled_ = true; }

 private:
  hid_device* const device_;
  const bool numberedReports_;
  std::vector<unsigned char> raw_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> gone_{false};
};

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
    std::vector<std::string> paths;
    attributes_.clear();
    serialNumbers_.clear();
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* info = list; info; info = info->next) {
      paths.emplace_back(info->path);
      attributes_[info->path] = HidAttributes{info->vendor_id, info->product_id, info->release_number};
      serialNumbers_[info->path] = Narrow(info->serial_number);
    }
    hid_free_enumeration(list);
    return paths;
  }

  HidPlacement Placement(const std::string& path) override {
    HidPlacement placement = PlacementOf(sysfsRoot_, path);
    if (const auto found = serialNumbers_.find(path); found != serialNumbers_.end())
      placement.serialNumber = found->second;
    return placement;
  }

  std::optional<HidAttributes> ReadAttributes(const std::string& path) override {
    const auto found = attributes_.find(path);
    if (found == attributes_.end()) return std::nullopt;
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
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const char* action = udev_device_get_action(device);
      const char* node = udev_device_get_devnode(device);
      if (action && node) {
        if (std::strcmp(action, "add") == 0)
          changes.push_back({HidDeviceEvent::Arrival, node});
        else if (std::strcmp(action, "remove") == 0)
          changes.push_back({HidDeviceEvent::Removal, node});
      }
      udev_device_unref(device);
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
  std::map<std::string, HidAttributes> attributes_;
  std::map<std::string, std::string> serialNumbers_;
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
