#include "session/event_inbox.h"

#include <QMetaObject>
#include <QThread>

namespace corvane {

EventInbox::EventInbox(QObject* receiver, Handler handler) : QObject(receiver), handler_(std::move(handler)) {
  std::lock_guard lock(queue_->mutex);
  queue_->inbox = this;
}

EventInbox::~EventInbox() {
  std::lock_guard lock(queue_->mutex);
  queue_->inbox = nullptr;
}

JobEvents EventInbox::Poster() const {
  return [queue = queue_](JobEvent event) { Post(queue, std::move(event)); };
}

void EventInbox::Post(const std::shared_ptr<Queue>& queue, JobEvent event) {
  std::unique_lock lock(queue->mutex);
  EventInbox* const inbox = queue->inbox;
  if (!inbox) return;
  const bool wakes = WakesReceiver(*queue, event);
  // On the receiver's own thread, with nothing waiting before it, the event
  // is handled at once: a start that fails reports so before it returns.
  if (queue->events.empty() && QThread::currentThread() == inbox->thread()) {
    lock.unlock();
    inbox->Handle(event);
    return;
  }
  queue->events.push_back(std::move(event));
  // One drain call for what piles up meanwhile. Posted while the inbox is
  // known to exist; Qt drops the call should the inbox go before it runs.
  if (wakes && !queue->drainAsked) {
    queue->drainAsked = true;
    QMetaObject::invokeMethod(inbox, "Drain", Qt::QueuedConnection);
  }
}

// Every event but a progress position in the hundredth of the range last
// woken for. Under the queue's mutex.
bool EventInbox::WakesReceiver(Queue& queue, const JobEvent& event) {
  if (event.type == JobEvent::Type::ProgressRange) {
    queue.progressRange = event.value;
    queue.hundredthWoken.reset();
  }
  if (event.type != JobEvent::Type::ProgressPos || queue.progressRange == 0) return true;
  const std::uint64_t hundredth = std::uint64_t{event.value} * 100 / queue.progressRange;
  if (hundredth == queue.hundredthWoken) return false;
  queue.hundredthWoken = hundredth;
  return true;
}

void EventInbox::Drain() {
  std::deque<JobEvent> events;
  {
    std::lock_guard lock(queue_->mutex);
    events.swap(queue_->events);
    queue_->drainAsked = false;
  }
  for (const JobEvent& event : events) Handle(event);
}

void EventInbox::Handle(const JobEvent& event) {
  handler_(event);
  // A job's last event: the inbox has done its work.
  if (event.type == JobEvent::Type::Finished) deleteLater();
}

}  // namespace corvane
