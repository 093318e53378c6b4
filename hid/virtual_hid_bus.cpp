#include "hid/virtual_hid_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

namespace corvane {

namespace {

// A device answers a new connection with its identity at once; one that has
// not within a second is not a working device (and the UI thread is waiting).
constexpr int kIdentityWaitMs = 1000;

bool IsSocket(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

int ConnectDevice(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::copy(path.begin(), path.end(), address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ReceiveIdentity(int fd, HidAttributes& attributes) {
  pollfd wait{fd, POLLIN, 0};
  if (::poll(&wait, 1, kIdentityWaitMs) != 1 || !(wait.revents & POLLIN)) return false;
  std::uint8_t packet[kVirtualIdentitySize];
  const ssize_t got = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
  if (got != static_cast<ssize_t>(kVirtualIdentitySize)) return false;
  attributes = DecodeVirtualIdentity(packet);
  return true;
}

// One connection to a device. A report id byte is put in front of what the
// device sends and taken off what the host writes.
class VirtualChannel final : public HidChannel {
 public:
  explicit VirtualChannel(int fd) : fd_(fd), cancelFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~VirtualChannel() override {
    ::close(fd_);
    if (cancelFd_ >= 0) ::close(cancelFd_);
  }

  bool Write(const std::uint8_t* report, std::size_t size, std::chrono::milliseconds limit) override {
    if (size == 0 || cancelFd_ < 0) return false;
    DiscardIncoming();
    pollfd waits[2] = {{fd_, POLLOUT, 0}, {cancelFd_, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int ready = ::poll(waits, 2, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || waits[1].revents || !(waits[0].revents & POLLOUT)) return false;
      const ssize_t sent = ::send(fd_, report + 1, size - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return sent == static_cast<ssize_t>(size - 1);
    }
  }

  HidReadResult Read(std::uint8_t* buffer, std::size_t size) override {
    if (cancelFd_ < 0 || size == 0) return {HidReadResult::Outcome::Failed};
    pollfd waits[2] = {{fd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(waits, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return {HidReadResult::Outcome::Failed};
      if (waits[1].revents) return {HidReadResult::Outcome::Cancelled};
      if (!(waits[0].revents & POLLIN)) return {HidReadResult::Outcome::Failed};
      const ssize_t got = ::recv(fd_, buffer + 1, size - 1, MSG_DONTWAIT | MSG_TRUNC);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got < 0) return {HidReadResult::Outcome::Failed};
      // Nothing left and the device has closed its end: it is gone.
      if (got == 0 && (waits[0].revents & POLLHUP)) return {HidReadResult::Outcome::Failed};
      buffer[0] = 0;
      return {HidReadResult::Outcome::Report, static_cast<std::size_t>(got) + 1};
    }
  }

  void Cancel() override {
    if (cancelFd_ >= 0) (void)!::eventfd_write(cancelFd_, 1);
  }

 private:
  // The device sends its input reports to every connection, this one too;
  // nobody reads them here, so they are dropped before they pile up.
  void DiscardIncoming() {
    std::uint8_t scrap[1];
    while (::recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT | MSG_TRUNC) > 0) {
    }
  }

  const int fd_;
  const int cancelFd_;
};

class VirtualHidBus final : public HidBus {
 public:
  explicit VirtualHidBus(std::string folder) : folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    // Created if missing, so the host may start before the first device.
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
  }
  ~VirtualHidBus() override {
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
  }

  std::vector<std::string> Enumerate() override {
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
      const std::string path = PathOf(entry.path().filename().string());
      if (IsSocket(path)) paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::optional<HidAttributes> ReadAttributes(const std::string& path) override {
    const int fd = ConnectDevice(path);
    if (fd < 0) return std::nullopt;
    HidAttributes attributes;
    const bool read = ReceiveIdentity(fd, attributes);
    ::close(fd);
    if (!read) return std::nullopt;
    return attributes;
  }

  std::unique_ptr<HidChannel> Open(const std::string& path, HidAccess) override {
    const int fd = ConnectDevice(path);
    if (fd < 0) return nullptr;
    HidAttributes ignored;
    if (!ReceiveIdentity(fd, ignored)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<VirtualChannel>(fd);
  }

  int ChangeDescriptor() override {
    if (inotifyFd_ < 0 && !watchFailed_) {
      inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (inotifyFd_ >= 0 &&
          ::inotify_add_watch(inotifyFd_, folder_.c_str(),
                              IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        ::close(inotifyFd_);
        inotifyFd_ = -1;
      }
      watchFailed_ = inotifyFd_ < 0;
    }
    return inotifyFd_;
  }

  std::vector<HidDeviceChange> TakeChanges() override {
    std::vector<HidDeviceChange> changes;
    if (inotifyFd_ < 0) return changes;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(inotifyFd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        const std::string path = PathOf(event->name);
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
          changes.push_back({HidDeviceEvent::Removal, path});
        } else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && IsSocket(path)) {
          changes.push_back({HidDeviceEvent::Arrival, path});
        }
      }
    }
    return changes;
  }

 private:
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
  int inotifyFd_ = -1;
  bool watchFailed_ = false;
};

}  // namespace

std::unique_ptr<HidBus> MakeVirtualHidBus(std::string folder) {
  return std::make_unique<VirtualHidBus>(std::move(folder));
}

}  // namespace corvane
