#include "tools/devsim/usb_virtual_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "hid/virtual_hid_bus.h"
#include "tools/devsim/virtual_bus_socket.h"

namespace corvane::devsim {

namespace {

// The host opens a device with two connections, one for reading and one for
// writing; replies owed from before an unplug go out once both are back.
constexpr std::size_t kHostConnections = 2;
// Far above any report the host sends (33 bytes), so a longer one is seen
// whole and refused by its size rather than cut to fit.
constexpr std::size_t kLargestPacket = 4096;
// How often a test waiting for the late replies looks: their times are set
// in hundreds of ms.
constexpr std::chrono::milliseconds kLateReplyPollInterval{5};
// Nothing to wake for: the poll waits for the sockets alone.
constexpr auto kNoWake = std::chrono::steady_clock::time_point::max();

}  // namespace

VirtualUsbDevice::VirtualUsbDevice(std::string busFolder, std::string name, UsbDeviceOptions options)
    : folder_(std::move(busFolder)), path_(folder_ + "/" + name), model_(std::move(options)) {}

VirtualUsbDevice::~VirtualUsbDevice() { Stop(); }

bool VirtualUsbDevice::Start(std::string& error) {
  // The host trusts only a bus folder and sockets that no one else may write.
  ::mkdir(folder_.c_str(), 0700);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0 || !Plug(error)) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void VirtualUsbDevice::Stop() {
  if (thread_.joinable()) {
    (void)!::eventfd_write(stopFd_, 1);
    thread_.join();
  }
  Unplug();
  if (stopFd_ >= 0) ::close(stopFd_);
  stopFd_ = -1;
}

bool VirtualUsbDevice::Plug(std::string& error) {
  socket_ = PlugVirtualBusSocket(folder_, path_, error);
  if (socket_.listenFd < 0) return false;
  plugged_ = true;
  return true;
}

void VirtualUsbDevice::Unplug() {
  if (socket_.listenFd < 0) return;
  UnplugVirtualBusSocket(path_, socket_);
  for (int connection : connections_) ::close(connection);
  connections_.clear();
  plugged_ = false;
}

std::chrono::steady_clock::time_point VirtualUsbDevice::NextWake() const {
  auto wake = replugPending_ ? replugAt_ : kNoWake;
  for (const LateReplies& late : late_) wake = std::min(wake, late.due);
  return wake;
}

void VirtualUsbDevice::Run() {
  for (;;) {
    std::vector<pollfd> waits{{stopFd_, POLLIN, 0}};
    if (socket_.listenFd >= 0) waits.push_back({socket_.listenFd, POLLIN, 0});
    for (int connection : connections_) waits.push_back({connection, POLLIN, 0});
    int timeoutMs = -1;
    if (const auto wake = NextWake(); wake != kNoWake) {
      // Rounded up, so the poll does not wake just before the time and spin.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - std::chrono::steady_clock::now());
      timeoutMs = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    const int ready = ::poll(waits.data(), waits.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return;
    if (waits[0].revents) return;
    SendDueLateReplies();
    if (replugPending_ && std::chrono::steady_clock::now() >= replugAt_) {
      replugPending_ = false;
      std::string ignored;
      Plug(ignored);
      continue;
    }
    for (std::size_t i = 1; i < waits.size(); ++i) {
      if (!waits[i].revents) continue;
      if (waits[i].fd == socket_.listenFd) {
        Accept();
      } else {
        Serve(waits[i].fd);
      }
      if (socket_.listenFd < 0) break;  // unplugged while serving: the fds are gone
    }
  }
}

void VirtualUsbDevice::SendDueLateReplies() {
  const auto now = std::chrono::steady_clock::now();
  for (auto late = late_.begin(); late != late_.end();) {
    if (late->due > now) {
      ++late;
      continue;
    }
    SendToAll(late->replies);
    late = late_.erase(late);
    --lateRepliesPending_;
  }
}

bool VirtualUsbDevice::WaitForLateReplies(std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (lateRepliesPending_ > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kLateReplyPollInterval);
  }
  return true;
}

void VirtualUsbDevice::Accept() {
  for (;;) {
    const int connection = ::accept4(socket_.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) return;
    const auto identity = EncodeVirtualIdentity(model_.Options().attributes);
    (void)!::send(connection, identity.data(), identity.size(), MSG_NOSIGNAL);
    connections_.push_back(connection);
    if (!owed_.empty() && connections_.size() >= kHostConnections) {
      SendToAll(owed_);
      owed_.clear();
    }
  }
}

void VirtualUsbDevice::Serve(int connection) {
  std::uint8_t packet[kLargestPacket];
  const ssize_t got = ::recv(connection, packet, sizeof packet, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    // The host closed this connection (a probe, or the link going down).
    ::close(connection);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
    return;
  }
  UsbDeviceResponse response = model_.Handle(std::span(packet, static_cast<std::size_t>(got)));
  if (!response.unplug) {
    // One report at a time, as a device works: a report's answer never
    // overtakes the answer to an earlier one.
    const auto due = std::max(std::chrono::steady_clock::now(), busyUntil_) + response.delay;
    if (due > std::chrono::steady_clock::now() && !response.replies.empty()) {
      busyUntil_ = due;
      ++lateRepliesPending_;
      late_.push_back({due, std::move(response.replies)});
    } else {
      SendToAll(response.replies);
    }
    if (!response.copies.empty()) {
      ++lateRepliesPending_;
      late_.push_back({due + response.copyDelay, std::move(response.copies)});
    }
    return;
  }
  Unplug();
  if (response.forGood) return;
  if (!model_.Options().owedReplyLost) owed_ = std::move(response.replies);
  if (const auto after = model_.Options().replugAfter) {
    replugPending_ = true;
    replugAt_ = std::chrono::steady_clock::now() + *after;
  }
}

void VirtualUsbDevice::SendToAll(const std::vector<UsbDevicePacket>& replies) {
  for (const UsbDevicePacket& reply : replies)
    for (int connection : connections_)
      (void)!::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace corvane::devsim
