/*
 * Plays the device's side of a recorded exchange over a listening socket, on the caller's thread.
 * Run takes the plan's steps in order: host steps wait for a connection, a close or a report,
 * while device steps send, leave or return at a set delay. Both kinds wait through Pump, which
 * accepts connections and queues incoming reports in fromHost_ until a step asks for them. Each
 * host step that matches moves anchor_, the moment from which the device steps after it are timed.
 * Start comes before Run, and the first departure from the plan ends the run.
 */
#include "tools/devsim/usb_replay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "hid/virtual_hid_bus.h"
#include "tools/devsim/host_messages.h"
#include "tools/devsim/virtual_bus_socket.h"

namespace corvane::devsim {

namespace {

using trace::HexOf;
using trace::ReplayStep;

constexpr std::chrono::milliseconds kPollSlice{20};
// Far above any report the host sends, so a longer one is seen whole.
constexpr std::size_t kLargestPacket = 4096;

}  // namespace

UsbReplay::UsbReplay(trace::ReplayPlan plan, std::string busFolder, HidAttributes identity, ReplayOptions options)
    : plan_(std::move(plan)),
      folder_(std::move(busFolder)),
      path_(folder_ + "/" + kReplayDeviceName),
      identity_(identity),
      options_(std::move(options)) {}

UsbReplay::~UsbReplay() { Unplug(); }

bool UsbReplay::Start(std::string& error) {
  // The host trusts only a bus folder that no one else may write.
  ::mkdir(folder_.c_str(), 0700);
  // With no socket yet, poll has nothing to watch until a DeviceReturns step plugs the device in.
  if (!plan_.presentAtStart) return true;
  socket_ = PlugVirtualBusSocket(folder_, path_, error);
  return socket_.listenFd >= 0;
}

// Can run twice, as when a DeviceLeaves step is followed by the destructor: the first call resets
// socket_ and empties both lists. Reports already in fromHost_ stay, so later steps can still
// match them.
void UsbReplay::Unplug() {
  UnplugVirtualBusSocket(path_, socket_);
  for (const int connection : connections_) ::close(connection);
  connections_.clear();
  acceptedAt_.clear();
}

void UsbReplay::Accept() {
  for (;;) {
    const int connection = ::accept4(socket_.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) return;
    // The identity goes out before the connection joins connections_, so it precedes any input
    // report there.
    const auto identity = EncodeVirtualIdentity(identity_);
    (void)!::send(connection, identity.data(), identity.size(), MSG_NOSIGNAL);
    connections_.push_back(connection);
    // Entries stay here when a connection closes. This list counts arrivals since the device
    // appeared, while connections_ holds those still open.
    acceptedAt_.push_back(Clock::now());
  }
}

void UsbReplay::Pump(Clock::time_point until) {
  std::vector<pollfd> waits;
  if (socket_.listenFd >= 0) waits.push_back({socket_.listenFd, POLLIN, 0});
  for (const int connection : connections_) waits.push_back({connection, POLLIN, 0});
  // With 50 ms left this waits 20 ms, so stop requests are noticed soon; a time already past gives
  // 0. Rounding up turns 0.4 ms into 1 ms, where cutting it to 0 would make the callers spin.
  const auto wait = std::min<Clock::duration>(
      std::max<Clock::duration>(until - Clock::now(), Clock::duration::zero()), kPollSlice);
  const int ready = ::poll(waits.data(), waits.size(),
                           static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  // A timeout and an interrupted poll end alike: the callers loop and check their own conditions
  // again.
  if (ready <= 0) return;
  for (const pollfd& waited : waits) {
    if (!waited.revents) continue;
    if (waited.fd == socket_.listenFd) {
      Accept();
      continue;
    }
    std::vector<std::uint8_t> packet(kLargestPacket);
    const ssize_t got = ::recv(waited.fd, packet.data(), packet.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) {
      // The host closed this connection.
      ::close(waited.fd);
      connections_.erase(std::remove(connections_.begin(), connections_.end(), waited.fd), connections_.end());
      continue;
    }
    packet.resize(static_cast<std::size_t>(got));
    // Stamped on receipt, since a step may take the report from the queue much later and still
    // needs its arrival time as the anchor.
    fromHost_.push_back({std::move(packet), Clock::now()});
  }
}

// Also returns true when the connections run out early, so the caller has to look at connections_
// again.
bool UsbReplay::WaitUntil(Clock::time_point until, bool whileConnected) {
  while (Clock::now() < until && !(whileConnected && connections_.empty())) {
    if (options_.stopRequested()) return false;
    Pump(until);
  }
  return true;
}

ReplayOutcome UsbReplay::Run() {
  anchor_ = Clock::now();
  for (const ReplayStep& step : plan_.steps) {
    const std::string departure = Play(step);
    if (!departure.empty()) return {false, departure};
  }
  return {true, {}};
}

std::string UsbReplay::Play(const ReplayStep& step) {
  // One deadline covers the whole wait of a host step; traffic that does not satisfy the step does
  // not extend it.
  const auto deadline = Clock::now() + kHostQuietLimit;
  const std::string stopped = "stopped before event " + std::to_string(step.event) + "\n";
  // Waits for the host while `pending` holds; a departure when it never ends.
  const auto awaitHost = [&](const std::string& expected, const auto& pending) -> std::string {
    while (pending()) {
      if (options_.stopRequested()) return stopped;
      if (Clock::now() >= deadline) return DepartureText(step, expected, QuietText());
      Pump(deadline);
    }
    return {};
  };
  switch (step.kind) {
    case ReplayStep::Kind::HostConnects: {
      const std::string expected = "connection " + std::to_string(step.count) + " since the device appeared";
      if (auto departure = awaitHost(expected, [&] { return acceptedAt_.size() < static_cast<std::size_t>(step.count); });
          !departure.empty())
        return departure;
      // The anchor is the arrival of the connection asked for, even if more have come since: count
      // 2 takes entry 1.
      anchor_ = acceptedAt_[static_cast<std::size_t>(step.count) - 1];
      return {};
    }
    case ReplayStep::Kind::HostDisconnects: {
      const std::string expected = "at most " + std::to_string(step.count) + " connections left open";
      // A queued report ends this wait too, because the plan has the host closing here, not
      // writing.
      if (auto departure = awaitHost(expected, [&] {
            return fromHost_.empty() && connections_.size() > static_cast<std::size_t>(step.count);
          });
          !departure.empty())
        return departure;
      if (!fromHost_.empty()) return DepartureText(step, expected, "a report, " + CutHex(fromHost_.front().bytes, 0));
      anchor_ = Clock::now();
      return {};
    }
    case ReplayStep::Kind::HostWrites: {
      // Found from the step's address, so `step` must refer to an element of plan_.steps itself; a
      // copy would give a meaningless index.
      const std::size_t index = static_cast<std::size_t>(&step - plan_.steps.data());
      if (auto departure = awaitHost("a report, " + CutHex(step.bytes, 0), [&] { return fromHost_.empty(); });
          !departure.empty())
        return departure;
      HostReport report = std::move(fromHost_.front());
      fromHost_.pop_front();
      if (report.bytes != step.bytes) {
        const std::size_t at = FirstDifference(step.bytes, report.bytes);
        return DepartureText(step, "a report, " + CutHex(step.bytes, at), "a report, " + CutHex(report.bytes, at), {},
                             UsbDepartureWords(plan_, index, report.bytes));
      }
      anchor_ = report.at;
      return {};
    }
    default:
      break;
  }
  // The device's own steps, at their time; a report is not waited for once
  // the host has closed every connection, as no one is left to read it.
  const bool forTheHost = step.kind == ReplayStep::Kind::DeviceSends;
  // Device steps leave anchor_ alone, so their delays do not add up: dues of 10 ms and 30 ms after
  // a write go out 10 ms and 30 ms after it, not 40.
  if (!options_.fast && !WaitUntil(anchor_ + step.due, forTheHost)) return stopped;
  switch (step.kind) {
    case ReplayStep::Kind::DeviceSends:
      if (connections_.empty())
        return DepartureText(step, "the host reads the report " + HexOf(step.bytes), "the host has no connection open");
      for (const int connection : connections_)
        (void)!::send(connection, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      return {};
    case ReplayStep::Kind::DeviceLeaves:
      Unplug();
      return {};
    case ReplayStep::Kind::DeviceReturns: {
      std::string error;
      socket_ = PlugVirtualBusSocket(folder_, path_, error);
      // HostConnects counts from 1 again after each return.
      acceptedAt_.clear();
      if (socket_.listenFd < 0) return "the device cannot come back at event " + std::to_string(step.event) + ": " + error + "\n";
      return {};
    }
    default:
      return {};
  }
}

}  // namespace corvane::devsim
