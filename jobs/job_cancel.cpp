/*
 * Wakes a waiting job, whether the cancel or the waker comes first.
 */
#include "jobs/job_cancel.h"

namespace corvane {

void JobCancel::Cancel() {
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  // Runs under the mutex, so a waker must not call SetWaker itself.
  if (waker_) waker_();
}

void JobCancel::SetWaker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
  if (waker_ && cancelled_) waker_();
}

}  // namespace corvane
