#include "jobs/ui_thread_call.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>

namespace corvane {

void RunOnUiThread(QObject* context, const std::function<void()>& call) {
  if (QThread::currentThread() == context->thread()) {
    call();
    return;
  }
  // Qt's blocking queued call hands over through its own futex-based locks,
  // which thread checkers do not see. This release/acquire pair makes the
  // same hand-over visible: the caller's state before the call reaches the
  // call, and the call's results reach the caller after it.
  std::atomic<bool> posted{false};
  std::atomic<bool> done{false};
  posted.store(true, std::memory_order_release);
  QMetaObject::invokeMethod(
      context,
      [&] {
        (void)posted.load(std::memory_order_acquire);
        call();
        done.store(true, std::memory_order_release);
      },
      Qt::BlockingQueuedConnection);
  (void)done.load(std::memory_order_acquire);
}

}  // namespace corvane
