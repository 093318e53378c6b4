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

void VirtualUsbDevice::Run() {
  for (;;) {
    std::vector<pollfd> waits{{stopFd_, POLLIN, 0}};
    if (socket_.listenFd >= 0) waits.push_back({socket_.listenFd, POLLIN, 0});
    for (int connection : connections_) waits.push_back({connection, POLLIN, 0});
    const int ready = ::poll(waits.data(), waits.size(), timetable_.PollTimeoutMs());
    if (ready < 0 && errno != EINTR) return;
    if (waits[0].revents) return;
    timetable_.SendDue([this](const auto& replies) { SendToAll(replies); });
    if (timetable_.TakeDueReturn()) {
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

bool VirtualUsbDevice::WaitForLateReplies(std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (timetable_.RepliesPending() > 0) {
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
    timetable_.Schedule(response, [this](const auto& replies) { SendToAll(replies); });
    return;
  }
  Unplug();
  if (response.forGood) return;
  if (!model_.Options().owedReplyLost) owed_ = std::move(response.replies);
  timetable_.ReturnAfter(model_.Options().replugAfter);
}

void VirtualUsbDevice::SendToAll(const std::vector<UsbDevicePacket>& replies) {
  for (const UsbDevicePacket& reply : replies)
    for (int connection : connections_)
      (void)!::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace corvane::devsim
