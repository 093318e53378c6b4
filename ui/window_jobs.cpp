#include "ui/window_jobs.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <memory>

namespace corvane::ui {

WindowJobs::~WindowJobs() { WaitForAll(); }

bool WindowJobs::Start(const Starter& start) {
  // The thread object is only known once it has started; the finish call,
  // queued to this thread, always comes after that.
  auto started = std::make_shared<QPointer<QThread>>();
  QThread* thread = start([this, started] { Finished(*started); });
  if (!thread) return false;
  *started = thread;
  ++running_;
  return true;
}

void WindowJobs::Finished(QThread* thread) {
  // The job's body has returned; join what is left of its thread.
  if (thread) thread->wait();
  if (--running_ == 0 && waiting_) waiting_->quit();
}

void WindowJobs::WaitForAll() {
  if (running_ == 0) return;
  QEventLoop loop;
  waiting_ = &loop;
  loop.exec();
  waiting_ = nullptr;
}

}  // namespace corvane::ui
