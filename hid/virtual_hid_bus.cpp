#include "hid/virtual_hid_bus.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "hid/hid_bus_choice.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// A connect to a socket whose device does not accept (its queue full) is
// tried again this often until the device's answer limit has passed.
constexpr std::chrono::milliseconds kConnectRetryInterval{10};

// Why a path the user does not alone control is not used; "" when it is fine.
std::string Distrust(const struct stat& info, const char* what) {
  if (info.st_uid != ::geteuid())
    return std::string(what) + " belongs to user " + std::to_string(info.st_uid) + ", not to you";
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return std::string(what) + " is writable by others";
  return {};
}

// "" when `path` is a socket the user alone controls, else why not. A
// symbolic link is not followed: it could lead to anyone's socket.
std::string DistrustSocket(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::string("cannot be looked at: ") + std::strerror(errno);
  if (!S_ISSOCK(info.st_mode)) return "not a socket";
  return Distrust(info, "the socket");
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// A non-blocking connect: a Unix socket whose queue is full makes a blocking
// connect wait for as long as the device does not accept.
int ConnectDevice(const std::string& path, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::copy(path.begin(), path.end(), address.sun_path);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(kConnectRetryInterval, deadline - Clock::now()));
  }
  ::close(fd);
  return -1;
}

std::optional<HidAttributes> ReceiveIdentity(int fd, Clock::time_point deadline) {
  pollfd wait{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&wait, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1 || !(wait.revents & POLLIN)) return std::nullopt;
    break;
  }
  std::uint8_t packet[kVirtualIdentitySize + 1];
  const ssize_t got = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
  if (got < 0) return std::nullopt;
  return DecodeVirtualIdentity(std::span<const std::uint8_t>(
      packet, std::min(static_cast<std::size_t>(got), sizeof packet)));
}

// Connects and reads the identity, all within the device's answer limit.
std::optional<std::pair<int, HidAttributes>> ConnectAndIdentify(const std::string& path) {
  if (!DistrustSocket(path).empty()) return std::nullopt;
  const auto deadline = Clock::now() + kVirtualDeviceAnswerLimit;
  const int fd = ConnectDevice(path, deadline);
  if (fd < 0) return std::nullopt;
  const std::optional<HidAttributes> identity = ReceiveIdentity(fd, deadline);
  if (!identity) {
    ::close(fd);
    return std::nullopt;
  }
  return std::make_pair(fd, *identity);
}

// One connection to a device. A report id byte is put in front of what the
// device sends and taken off what the host writes.
class VirtualChannel final : public HidChannel {
 public:
  VirtualChannel(int fd, HidAttributes identity)
      : fd_(fd), identity_(identity), cancelFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~VirtualChannel() override {
    ::close(fd_);
    if (cancelFd_ >= 0) ::close(cancelFd_);
  }

  // The report goes out at once when the socket takes it, which is nearly
  // always; only a full one is waited on.
  bool Write(std::span<const std::uint8_t> report, std::chrono::milliseconds limit) override {
    const std::size_t size = report.size();
    if (size == 0 || cancelFd_ < 0 || cancelled_) return false;
    if (++writesSinceDiscard_ == kWritesPerDiscard) {
      writesSinceDiscard_ = 0;
      DiscardIncoming();
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
      const ssize_t sent = ::send(fd_, report.data() + 1, size - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno != EAGAIN) gone_ = true;
      if (sent >= 0 || errno != EAGAIN) return sent == static_cast<ssize_t>(size - 1);
      if (!deadline) deadline = std::chrono::steady_clock::now() + limit;
      pollfd waits[2] = {{fd_, POLLOUT, 0}, {cancelFd_, POLLIN, 0}};
      int ready = 0;
      do {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        ready = ::poll(waits, 2, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      } while (ready < 0 && errno == EINTR);
      if (ready <= 0 || waits[1].revents || !(waits[0].revents & POLLOUT)) return false;
    }
  }

  HidReadResult Read(std::span<std::uint8_t> buffer) override {
    const std::size_t size = buffer.size();
    if (cancelFd_ < 0 || size == 0) return {HidReadResult::Outcome::Failed};
    pollfd waits[2] = {{fd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(waits, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Broken();
      if (waits[1].revents) return {HidReadResult::Outcome::Cancelled};
      if (!(waits[0].revents & POLLIN)) return Broken();
      const ssize_t got = ::recv(fd_, buffer.data() + 1, size - 1, MSG_DONTWAIT | MSG_TRUNC);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got < 0) return Broken();
      // The device has closed its end: a 0 is then an empty packet only while
      // packets with bytes still wait behind it; otherwise it is gone.
      if (got == 0 && (waits[0].revents & POLLHUP) && QueuedBytes() == 0) return Broken();
      buffer[0] = 0;
      return {HidReadResult::Outcome::Report, static_cast<std::size_t>(got) + 1};
    }
  }

  void Cancel() override {
    cancelled_ = true;
    if (cancelFd_ >= 0) (void)!::eventfd_write(cancelFd_, 1);
  }

  // The identity the device sent on this very connection.
  std::optional<HidAttributes> Attributes() override { return identity_; }
  bool Gone() const override { return gone_; }

 private:
  int QueuedBytes() const {
    int queued = 0;
    return ::ioctl(fd_, SIOCINQ, &queued) == 0 ? queued : 0;
  }

  HidReadResult Broken() {
    gone_ = true;
    return {HidReadResult::Outcome::Failed};
  }

  // The device sends its input reports to every connection, this one too;
  // nobody reads them here, so they are dropped before they pile up, many at
  // a time.
  void DiscardIncoming() {
    std::array<std::uint8_t, 1> scrap{};
    std::array<iovec, kDiscardBatch> parts{};
    std::array<mmsghdr, kDiscardBatch> messages{};
    for (std::size_t i = 0; i < kDiscardBatch; ++i) {
      parts[i] = {scrap.data(), scrap.size()};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    while (::recvmmsg(fd_, messages.data(), kDiscardBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr) ==
           static_cast<int>(kDiscardBatch)) {
    }
  }

  // A device answers each report once or a few times, so this many writes
  // leave far fewer unread packets than one discard takes at a time, and far
  // fewer than fill the connection.
  static constexpr unsigned kWritesPerDiscard = 16;
  static constexpr std::size_t kDiscardBatch = 64;

  const int fd_;
  const HidAttributes identity_;
  const int cancelFd_;
  // Set with the cancel descriptor; a write looks at it before it sends.
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> gone_{false};
  // Writes come from one thread at a time.
  unsigned writesSinceDiscard_ = 0;
};

class VirtualHidBus final : public HidBus {
 public:
  // A folder that is missing is not made: a mistyped name would otherwise
  // give a bus that is empty for ever, without a word. Problem() says so.
  explicit VirtualHidBus(std::string folder) : folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  }
  ~VirtualHidBus() override {
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
  }

  std::vector<std::string> Enumerate() override {
    std::vector<std::string> paths;
    skipped_.clear();
    if (const std::string distrust = DistrustFolder(); !distrust.empty()) {
      skipped_.push_back(folder_ + ": " + distrust);
      return paths;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
      const std::string path = PathOf(entry.path().filename().string());
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
      if (const std::string distrust = DistrustSocket(path); !distrust.empty()) {
        skipped_.push_back(path + ": " + distrust);
        continue;
      }
      paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::vector<std::string> Skipped() override { return skipped_; }

  std::string Problem() override {
    const std::string named = std::string(kHidBusEnvironmentVariable) + " names " + folder_;
    const std::string unset = "unset " + std::string(kHidBusEnvironmentVariable) + " to use the USB devices";
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0) {
      if (errno == ENOENT)
        return named + ", which does not exist: create it (mkdir -m 700 " + folder_ +
               ") and start the device in it, or " + unset;
      return named + ", which cannot be looked at (" + std::strerror(errno) + "): give yourself access to it, or " +
             unset;
    }
    if (!S_ISDIR(info.st_mode)) return named + ", which is not a folder: name a folder, or " + unset;
    if (const std::string distrust = DistrustFolder(); !distrust.empty())
      return named + ": " + distrust + ", so no device in it is used; name a folder of your own (mkdir -m 700 DIR), or " +
             unset;
    return {};
  }

  // A connection needs write access to the socket file.
  int AccessError(const std::string& path) override { return ::access(path.c_str(), W_OK) == 0 ? 0 : errno; }

  std::optional<HidAttributes> ReadAttributes(const std::string& path) override {
    if (!DistrustFolder().empty()) return std::nullopt;
    const auto connected = ConnectAndIdentify(path);
    if (!connected) return std::nullopt;
    ::close(connected->first);
    return connected->second;
  }

  std::unique_ptr<HidChannel> Open(const std::string& path, HidAccess) override {
    if (!DistrustFolder().empty()) return nullptr;
    const auto connected = ConnectAndIdentify(path);
    if (!connected) return nullptr;
    return std::make_unique<VirtualChannel>(connected->first, connected->second);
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
        // A folder is never a device: a device being plugged is staged in one.
        if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
        const std::string path = PathOf(event->name);
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
          changes.push_back({HidDeviceEvent::Removal, path});
        } else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && DistrustSocket(path).empty()) {
          changes.push_back({HidDeviceEvent::Arrival, path});
        }
      }
    }
    return changes;
  }

 private:
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

  // Anyone who may write into the folder could put a socket of theirs there.
  std::string DistrustFolder() const {
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0) return std::string("cannot be looked at: ") + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return "not a folder";
    return Distrust(info, "the folder");
  }

  std::string folder_;
  std::vector<std::string> skipped_;
  int inotifyFd_ = -1;
  bool watchFailed_ = false;
};

}  // namespace

std::unique_ptr<HidBus> MakeVirtualHidBus(std::string folder) {
  return std::make_unique<VirtualHidBus>(std::move(folder));
}

std::optional<HidAttributes> DecodeVirtualIdentity(std::span<const std::uint8_t> packet) {
  if (packet.size() != kVirtualIdentitySize) return std::nullopt;
  const auto word = [&packet](std::size_t at) {
    return static_cast<std::uint16_t>(packet[at] | packet[at + 1] << 8);
  };
  return HidAttributes{word(0), word(2), word(4)};
}

std::unique_ptr<HidChannel> MakeVirtualChannel(int connectedFd, HidAttributes identity) {
  return std::make_unique<VirtualChannel>(connectedFd, identity);
}

}  // namespace corvane
