/*
 * Plays the device side of a recorded exchange on a pseudo-terminal, all on the caller's thread.
 * Run takes the plan's steps in order. Pump alone reads the port, queues the host's bytes with
 * their rate in fromHost_ and keeps hostPresent_ current, while Expect takes bytes from that queue
 * and compares them with the recording. The first mismatch, stop request or step left waiting too
 * long ends the run with a text. Start must have succeeded before Run.
 */
#include "tools/devsim/serial_replay.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "tools/devsim/host_messages.h"
#include "tools/devsim/pseudo_terminal.h"

namespace corvane::devsim {

namespace {

using trace::HexOf;
using trace::ReplayStep;

// A stop request is seen within this.
constexpr std::chrono::milliseconds kPollSlice{20};
// While no host holds the port the pty reports a hang-up at once; it is
// looked at again this often, far below a host's time to open and write.
constexpr std::chrono::milliseconds kAbsentHostPause{2};
// After a byte that departs, how long the rest of the host's bytes for the
// step are waited for, to show them.
constexpr std::chrono::milliseconds kRestOfDeparture{200};

std::string AtRate(const std::string& hex, int rate) { return hex + " at " + std::to_string(rate) + " baud"; }

}  // namespace

SerialReplay::SerialReplay(trace::ReplayPlan plan, ReplayOptions options)
    : plan_(std::move(plan)), options_(std::move(options)) {}

// The port stays open after Run returns, so the host can still read the last answers.
SerialReplay::~SerialReplay() {
  if (masterFd_ >= 0) ::close(masterFd_);
}

bool SerialReplay::Start() {
  auto pty = OpenRawPseudoTerminal();
  if (!pty) return false;
  ::close(pty->slave);
  masterFd_ = pty->master;
  slavePath_ = pty->slavePath;
  return true;
}

// Makes one short wait and returns, so callers loop and check for a stop between calls. Bytes are
// read before a hang-up is considered: what the host wrote just before closing is queued first,
// and the close shows on a later call.
void SerialReplay::Pump(Clock::time_point until) {
  auto wait = std::min<Clock::duration>(std::max<Clock::duration>(until - Clock::now(), Clock::duration::zero()),
                                        kPollSlice);
  if (!hostPresent_) wait = std::min<Clock::duration>(wait, kAbsentHostPause);
  pollfd fd{masterFd_, POLLIN, 0};
  // Rounded up, as 0.3 ms cut to 0 would make poll return at once and the caller spin.
  const int ready = ::poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  if (ready == 0) {
    hostPresent_ = true;  // no hang-up: the host holds the port
    return;
  }
  if (ready < 0) return;
  if (fd.revents & POLLIN) {
    std::uint8_t chunk[4096];
    const ssize_t got = ::read(masterFd_, chunk, sizeof chunk);
    if (got > 0) {
      hostPresent_ = true;
      const int rate = HostLineRate(masterFd_);
      for (ssize_t i = 0; i < got; ++i) fromHost_.push_back({chunk[i], rate});
      return;
    }
  }
  if (fd.revents & (POLLHUP | POLLERR)) {
    if (!hostPresent_) std::this_thread::sleep_for(kAbsentHostPause);
    hostPresent_ = false;
  }
}

// Also true when the host has closed, so the caller must check hostPresent_ itself. Bytes that
// come meanwhile stay queued for a later step.
bool SerialReplay::WaitUntil(Clock::time_point until) {
  while (Clock::now() < until && hostPresent_) {
    if (options_.stopRequested()) return false;
    Pump(until);
  }
  return true;
}

ReplayOutcome SerialReplay::Run() {
  anchor_ = Clock::now();
  for (const ReplayStep& step : plan_.steps) {
    std::string departure;
    const auto deadline = Clock::now() + kHostQuietLimit;
    // Empty when no stop is wanted, which reads as no departure. After WaitUntil the request is
    // asked for again here, so stopRequested must stay true once it has been.
    const auto stopped = [&] {
      return options_.stopRequested() ? "stopped before event " + std::to_string(step.event) + "\n" : std::string();
    };
    switch (step.kind) {
      case ReplayStep::Kind::HostOpens:
        while (!hostPresent_ && departure.empty()) {
          departure = stopped();
          if (Clock::now() >= deadline) departure = DepartureText(step, "the host opens the port", QuietText());
          Pump(deadline);
        }
        break;
      case ReplayStep::Kind::HostWrites:
        departure = Expect(step);
        break;
      case ReplayStep::Kind::HostCloses:
        // The step ends only with the host gone and the queue empty. Bytes still queued are more
        // than the recording has, and so a departure.
        while (departure.empty() && (hostPresent_ || !fromHost_.empty())) {
          departure = stopped();
          if (!fromHost_.empty()) {
            std::vector<std::uint8_t> bytes;
            for (const HostByte& byte : fromHost_) bytes.push_back(byte.value);
            departure = DepartureText(step, "the host closes the port", "bytes " + AtRate(HexOf(bytes), fromHost_.front().rate));
          } else if (Clock::now() >= deadline) {
            departure = DepartureText(step, "the host closes the port", QuietText());
          }
          Pump(deadline);
        }
        break;
      case ReplayStep::Kind::DeviceSends: {
        // due counts from the last host step, not from the device step before: dues of 10 and 25
        // ms send 10 and 25 ms after it, not 10 and 35.
        if (!options_.fast && !WaitUntil(anchor_ + step.due)) departure = stopped();
        if (departure.empty() && !hostPresent_)
          departure = DepartureText(step, "the device sends " + HexOf(step.bytes), "the host has closed the port");
        if (departure.empty()) (void)!::write(masterFd_, step.bytes.data(), step.bytes.size());
        break;
      }
      default:
        break;
    }
    if (!departure.empty()) return {false, departure};
    if (step.kind != ReplayStep::Kind::DeviceSends) anchor_ = Clock::now();
  }
  return {true, {}};
}

std::string SerialReplay::Expect(const ReplayStep& step) {
  // step must be an element of plan_.steps itself; a copy would give a meaningless index.
  const std::size_t index = static_cast<std::size_t>(&step - plan_.steps.data());
  // Named only on a departure: naming a block counts the frames before it.
  const auto here = [&] { return "the recording has " + SerialRecordedMessage(plan_, index) + " here"; };
  const auto deadline = Clock::now() + kHostQuietLimit;
  std::vector<std::uint8_t> got;
  for (std::size_t k = 0; k < step.bytes.size(); ++k) {
    // Queued bytes are used up before the host's absence counts, so those sent just before a close
    // still match.
    while (fromHost_.empty()) {
      if (options_.stopRequested()) return "stopped before event " + std::to_string(step.event) + "\n";
      const std::string expected = AtRate(CutHex(step.bytes, k), step.rate);
      const std::string before = got.empty() ? std::string() : CutHex(got, k) + ", then ";
      if (!hostPresent_) return DepartureText(step, expected, before + "the host closed the port", {}, here());
      if (Clock::now() >= deadline) return DepartureText(step, expected, before + QuietText(), {}, here());
      Pump(deadline);
    }
    const HostByte byte = fromHost_.front();
    fromHost_.pop_front();
    got.push_back(byte.value);
    // The right byte at the wrong rate departs too.
    if (byte.value == step.bytes[k] && byte.rate == step.rate) continue;
    // Show the rest of what the host wrote for this step.
    const auto restBy = Clock::now() + kRestOfDeparture;
    // The outcome is settled; this only fills the message. Bytes beyond the step's length stay
    // queued.
    while (got.size() < step.bytes.size() && Clock::now() < restBy && hostPresent_) {
      if (fromHost_.empty()) Pump(restBy);
      while (!fromHost_.empty() && got.size() < step.bytes.size()) {
        got.push_back(fromHost_.front().value);
        fromHost_.pop_front();
      }
    }
    // k counts from 0: k = 4 in a 12-byte step reads ", byte 5 of 12".
    const std::string which =
        step.bytes.size() > 1 ? ", byte " + std::to_string(k + 1) + " of " + std::to_string(step.bytes.size()) : "";
    return DepartureText(step, AtRate(CutHex(step.bytes, k), step.rate), AtRate(CutHex(got, k), byte.rate), which,
                         SerialDepartureWords(plan_, index, got, byte.rate, k));
  }
  return {};
}

}  // namespace corvane::devsim
