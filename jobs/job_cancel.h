#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace corvane {

// A request, from any thread, that a running job stop at its next step. The
// job then ends as an aborted one: "Error: Updating abort!!!" and everything
// released as on any other path. A job that waits on the device registers a
// waker, so a cancel ends the wait at once instead of at its bound.
class JobCancel {
 public:
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

  // Called by Cancel() (and at once when already cancelled); an empty
  // function removes it. The job's own thread sets and clears it.
  void SetWaker(std::function<void()> waker);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::function<void()> waker_;
};

}  // namespace corvane
