#include "session/event_inbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {
namespace {

using Seen = std::vector<std::string>;

std::string Describe(const JobEvent& event) {
  switch (event.type) {
    case JobEvent::Type::ProgressRange: return "range " + std::to_string(event.value);
    case JobEvent::Type::ProgressPos: return "pos " + std::to_string(event.value);
    case JobEvent::Type::Log: return "log " + event.text;
    case JobEvent::Type::Finished: return "finished";
    default: return "other";
  }
}

// Posts from a thread of its own, as a job does, and lets the receiver's
// thread run what the posts asked of it.
void PostFromJob(const JobEvents& post, std::vector<JobEvent> events) {
  std::thread job([&] {
    for (JobEvent& event : events) post(std::move(event));
  });
  job.join();
  QCoreApplication::sendPostedEvents();
}

// A position within the hundredth of the range last woken for waits in the
// queue for the next event that wakes the receiver: nothing is lost, nothing
// comes out of order, and a job's last event brings everything before it.
TEST(EventInbox, APositionWithinTheHundredthLastShownWaitsForTheNextEventInItsPlace) {
  QObject receiver;
  Seen seen;
  auto* inbox = new EventInbox(&receiver, [&seen](const JobEvent& event) { seen.push_back(Describe(event)); });
  const JobEvents post = inbox->Poster();

  PostFromJob(post, {JobEvent::ProgressRange(1000), JobEvent::ProgressPos(1)});
  EXPECT_EQ(seen, (Seen{"range 1000", "pos 1"}));

  PostFromJob(post, {JobEvent::ProgressPos(5), JobEvent::ProgressPos(9)});
  EXPECT_EQ(seen, (Seen{"range 1000", "pos 1"})) << "the same hundredth wakes no one";

  PostFromJob(post, {JobEvent::ProgressPos(10)});
  EXPECT_EQ(seen, (Seen{"range 1000", "pos 1", "pos 5", "pos 9", "pos 10"})) << "the next hundredth brings them";

  PostFromJob(post, {JobEvent::ProgressPos(11), JobEvent::Log("x")});
  EXPECT_EQ(seen.back(), "log x");
  EXPECT_EQ(seen.at(seen.size() - 2), "pos 11");

  // An event posted on the receiver's own thread is handled at once only
  // when nothing waits before it.
  PostFromJob(post, {JobEvent::ProgressPos(12)});
  const std::size_t before = seen.size();
  post(JobEvent::Log("here"));
  EXPECT_EQ(seen.size(), before) << "handled ahead of the position waiting";
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Seen(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end()), (Seen{"pos 12", "log here"}));

  // A new range starts over: its first position wakes the receiver, even in
  // the hundredth last woken for.
  PostFromJob(post, {JobEvent::ProgressRange(1000)});
  PostFromJob(post, {JobEvent::ProgressPos(12)});
  EXPECT_EQ(seen.back(), "pos 12");
  PostFromJob(post, {JobEvent::ProgressPos(13)});
  EXPECT_EQ(seen.back(), "pos 12");

  PostFromJob(post, {JobEvent::Finished(true)});
  EXPECT_EQ(Seen(seen.end() - 2, seen.end()), (Seen{"pos 13", "finished"}));
}

}  // namespace
}  // namespace corvane::testing
