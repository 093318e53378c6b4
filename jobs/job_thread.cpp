/*
 * Gives a job body its own thread and leaves the cleanup to the starter's event loop.
 */
#include "jobs/job_thread.h"

#include <QThread>
#include <thread>

namespace corvane {

void RealSleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

QThread* StartJobThread(std::function<void()> body, std::function<void()> onFinished) {
  QThread* thread = QThread::create(std::move(body));
  // The thread object is the context and belongs to the starting thread, so the call is queued
  // there.
  if (onFinished) QObject::connect(thread, &QThread::finished, thread, std::move(onFinished));
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start(QThread::NormalPriority);
  return thread;
}

}  // namespace corvane
