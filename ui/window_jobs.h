#pragma once

#include <QObject>
#include <functional>

class QEventLoop;
class QThread;

namespace corvane::ui {

// The upgrade jobs that one window has started and that have not ended yet.
// A window refuses to close while any runs, and waits for them before it goes,
// so a job never uses a window that no longer exists. UI thread only.
class WindowJobs {
 public:
  // Starter: starts a job whose `onFinished` runs on this thread once the
  // job's thread has ended, or returns nullptr when nothing started.
  using Starter = std::function<QThread*(std::function<void()> onFinished)>;

  WindowJobs() = default;
  WindowJobs(const WindowJobs&) = delete;
  WindowJobs& operator=(const WindowJobs&) = delete;
  ~WindowJobs();

  // True when a job started.
  bool Start(const Starter& start);
  bool Running() const { return running_ > 0; }
  // Returns once every job has ended. This thread's events are served
  // meanwhile, so the jobs' calls onto it go on being carried out.
  void WaitForAll();

 private:
  void Finished(QThread* thread);

  int running_ = 0;
  QEventLoop* waiting_ = nullptr;
};

}  // namespace corvane::ui
