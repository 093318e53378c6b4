#include "hid/hid_listener.h"

#include <algorithm>

#include "hid/hid_link.h"

namespace corvane {

namespace {

// After a read found the device gone, the listener waits this long (or until
// the link is reopened) before it reads again, instead of spinning on a
// broken channel.
constexpr std::chrono::milliseconds kBrokenChannelPause{20};

}  // namespace

HidListener::HidListener(HidLink& link, ReportHandler handler) : link_(link), handler_(std::move(handler)) {}

HidListener::~HidListener() { Stop(); }

void HidListener::Start() {
  if (thread_) return;
  stopping_ = false;
  exited_.Clear();
  thread_.reset(QThread::create([this] {
    Run();
    exited_.Set();
  }));
  thread_->start(QThread::NormalPriority);
}

void HidListener::Stop() {
  if (!thread_) return;
  // The flag first: the listener looks at it after each reset of the event.
  stopping_ = true;
  link_.Close();
  link_.ReadEvent().Set();
  // The handler never waits for another thread, so the listener ends by itself.
  exited_.Wait();
  thread_->wait();
  thread_.reset();
}

void HidListener::Run() {
  for (;;) {
    link_.ReadEvent().Clear();
    if (stopping_) return;
    if (!link_.Connected()) {
      link_.ReadEvent().Wait();
      continue;
    }
    const std::shared_ptr<HidChannel> channel = link_.ReadHandle();
    if (!channel) continue;  // closed between the flag and the handle
    const HidReadResult result = channel->Read(buffer_);
    if (!link_.Connected() || result.outcome == HidReadResult::Outcome::Cancelled) continue;
    if (result.outcome == HidReadResult::Outcome::Failed) {
      // Gone for good: the link is marked down, so that it is opened anew,
      // by the device's return or by the next job, even when no removal is
      // ever announced.
      link_.MarkBroken(*channel);
      link_.ReadEvent().WaitFor(kBrokenChannelPause);
      continue;
    }
    handler_(std::span<const std::uint8_t>(buffer_.data(), std::min(result.count, buffer_.size())));
  }
}

}  // namespace corvane
