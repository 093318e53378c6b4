#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "jobs/job_event.h"

namespace corvane {

// The one way a job's events reach the thread of the object they are for.
// The job's thread (or the listener's) posts each event into a queue of its
// own and asks the receiver's thread, through its event loop, to drain it;
// the receiver's thread then hands them to the handler in the order they
// came. Nobody waits for anybody. A progress position within the hundredth
// of the range last woken for does not wake the receiver by itself: it waits
// in the queue, in its place, for the next event that does (every job ends
// with one), so a fast job does not wake the receiver once a block. The queue
// is guarded by a mutex of the program's own, so the hand-over is one a
// thread checker can follow, which a Qt-internal lock is not.
class EventInbox final : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(const JobEvent&)>;

  // The inbox lives on the receiver's thread as its child, and goes with it
  // or after the job's Finished event: events posted after that are dropped.
  EventInbox(QObject* receiver, Handler handler);
  ~EventInbox() override;

  // From any thread.
  JobEvents Poster() const;

 private:
  Q_INVOKABLE void Drain();
  void Handle(const JobEvent& event);

  struct Queue {
    std::mutex mutex;
    std::deque<JobEvent> events;
    EventInbox* inbox = nullptr;  // none once the inbox has gone
    bool drainAsked = false;      // a Drain call is on its way
    // The last progress range, and the hundredth of it last woken for.
    std::uint32_t progressRange = 0;
    std::optional<std::uint64_t> hundredthWoken;
  };
  static bool WakesReceiver(Queue& queue, const JobEvent& event);
  static void Post(const std::shared_ptr<Queue>& queue, JobEvent event);

  const Handler handler_;
  const std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace corvane
