#include "jobs/ui_thread_call.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace corvane {

void RunOnUiThread(QObject* context, const std::function<void()>& call) {
  if (QThread::currentThread() == context->thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(context, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

}  // namespace corvane
