#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane {

// The one wake-up primitive of the program: a signal that is either set or
// not. An auto-reset event releases exactly one waiter and clears itself; a
// manual-reset event stays set until Clear().
class Event {
 public:
  enum class ResetMode { Auto, Manual };

  explicit Event(ResetMode mode, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Clear();
  bool IsSet() const;

  // Waits until the event is set. An auto-reset event is cleared on return.
  void Wait();
  // Waits at most `limit`; true when the event was set within it.
  bool WaitFor(std::chrono::milliseconds limit);

 private:
  const ResetMode mode_;
  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_;
};

}  // namespace corvane
