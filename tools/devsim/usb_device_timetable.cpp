/*
 * Keeps replies until they are due and tells the serving thread how long it may sleep. Schedule()
 * sends or queues, PollTimeoutMs() gives the wait, and SendDue() and TakeDueReturn() then pick up
 * what has fallen due.
 */
#include "tools/devsim/usb_device_timetable.h"

#include <algorithm>

namespace corvane::devsim {

void UsbDeviceTimetable::Schedule(UsbDeviceResponse& response,
                                  const std::function<void(const std::vector<UsbDevicePacket>&)>& send) {
  const auto now = Clock::now();
  // The delay starts when earlier reports are done: busy for 30 ms more and a delay of 10 ms gives
  // 40 ms.
  const auto due = std::max(now, busyUntil_) + response.delay;
  if (due > now && !response.replies.empty()) {
    busyUntil_ = due;
    ++pending_;
    replies_.push_back({due, std::move(response.replies)});
  } else {
    send(response.replies);
  }
  if (!response.copies.empty()) {
    ++pending_;
    replies_.push_back({due + response.copyDelay, std::move(response.copies)});
  }
}

void UsbDeviceTimetable::SendDue(const std::function<void(const std::vector<UsbDevicePacket>&)>& send) {
  const auto now = Clock::now();
  for (auto due = replies_.begin(); due != replies_.end();) {
    if (due->at > now) {
      ++due;
      continue;
    }
    const std::vector<UsbDevicePacket> replies = std::move(due->replies);
    due = replies_.erase(due);
    send(replies);
    // Lowered only after sending, so RepliesPending() does not drop to 0 while a reply is still
    // going out.
    --pending_;
  }
}

void UsbDeviceTimetable::DropReplies() {
  replies_.clear();
  pending_ = 0;
}

void UsbDeviceTimetable::ReturnAfter(std::optional<std::chrono::milliseconds> after) {
  if (after) returnAt_ = Clock::now() + *after;
}

bool UsbDeviceTimetable::TakeDueReturn() {
  if (!returnAt_ || Clock::now() < *returnAt_) return false;
  returnAt_.reset();
  return true;
}

int UsbDeviceTimetable::PollTimeoutMs() const {
  auto wake = returnAt_.value_or(Clock::time_point::max());
  for (const Due& due : replies_) wake = std::min(wake, due.at);
  if (wake == Clock::time_point::max()) return -1;
  // 0.4 ms left becomes 1; an overdue entry gives 0, not a negative wait, which poll would take as
  // endless.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace corvane::devsim
