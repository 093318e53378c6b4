#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "tools/devsim/usb_device_model.h"

namespace corvane::devsim {

// What a simulated USB device has yet to do, for the one thread that serves
// it: replies due later, one report at a time as a device works (an answer
// never overtakes the answer to an earlier one), and its return after going
// away.
class UsbDeviceTimetable {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the replies and copies of a response that does not go away: those
  // due now go to `send` at once, the others are kept until due.
  void Schedule(UsbDeviceResponse& response, const std::function<void(const std::vector<UsbDevicePacket>&)>& send);
  // Sends the kept replies that are due by now, in the order they were kept.
  void SendDue(const std::function<void(const std::vector<UsbDevicePacket>&)>& send);
  void DropReplies();
  // Kept replies (and copies) not yet sent; read from any thread.
  int RepliesPending() const { return pending_; }

  // The device comes back `after` from now; never when there is no `after`.
  void ReturnAfter(std::optional<std::chrono::milliseconds> after);
  // True, once, when the return is due.
  bool TakeDueReturn();

  // How long the serving thread's poll may wait: until the next thing due,
  // rounded up so it does not wake just before the time and spin; -1 when
  // nothing is.
  int PollTimeoutMs() const;

 private:
  struct Due {
    Clock::time_point at;
    std::vector<UsbDevicePacket> replies;
  };
  std::vector<Due> replies_;
  // When the device is through with the reports it has taken so far.
  Clock::time_point busyUntil_{};
  std::atomic<int> pending_{0};
  std::optional<Clock::time_point> returnAt_;
};

}  // namespace corvane::devsim
