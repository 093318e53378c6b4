#include "base/event.h"

namespace corvane {

Event::Event(ResetMode mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

void Event::Set() {
  // Notify under the lock: a waiter that returns may destroy the event at
  // once, which must not happen while this call still touches it.
  std::lock_guard lock(mutex_);
  set_ = true;
  if (mode_ == ResetMode::Auto)
    signalled_.notify_one();
  else
    signalled_.notify_all();
}

void Event::Clear() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void Event::Wait() {
  std::unique_lock lock(mutex_);
  signalled_.wait(lock, [this] { return set_; });
  if (mode_ == ResetMode::Auto) set_ = false;
}

bool Event::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!signalled_.wait_for(lock, limit, [this] { return set_; })) return false;
  if (mode_ == ResetMode::Auto) set_ = false;
  return true;
}

}  // namespace corvane
