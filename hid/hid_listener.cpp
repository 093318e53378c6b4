#include "hid/hid_listener.h"

#include <QEventLoop>
#include <algorithm>

#include "hid/hid_link.h"
#include "jobs/log_text.h"
#include "jobs/upgrade_host.h"
#include "jobs/upgrade_mode.h"
#include "jobs/usb_job_slot.h"

namespace corvane {

namespace {

// After a read found the device gone, the listener waits this long (or until
// the link is reopened) before it reads again, instead of spinning on a
// broken channel until the removal notification has closed the link.
constexpr std::chrono::milliseconds kBrokenChannelPause{20};

// The version text is at most what the report holds, whatever the count says.
constexpr std::size_t kVersionTextOffset = 3;
constexpr std::size_t kVersionTextCapacity = kHidInputReportSize - kVersionTextOffset;

// Stores the state and a copy of the report, then wakes the job, all while the
// job is known to be running: once the job has marked itself ended, nothing
// more lands in its slot.
void HandOver(UsbJobSlot& slot, UsbJobState state, const std::uint8_t* report) {
  std::lock_guard lock(slot.handOverMutex);
  if (!slot.jobRunning) return;
  std::copy(report, report + kHidInputReportSize, slot.reply.begin());
  slot.state = state;
  ++slot.replies;
  if (state == kStateAbort) slot.refused = true;
  slot.wake.Set();
}

}  // namespace

void HandleHidInputReport(const std::uint8_t* report, std::size_t count, UpgradeHost& mainWindow) {
  if (count != kHidInputReportSize || report[0] != 0) return;
  const int mode = UpgradeMode;
  UsbJobSlot* slot = UsbJobSlotForMode(mode);
  if (!slot || !slot->jobRunning) return;
  const bool applicationMode = mode == kApplicationJob;
  switch (report[1]) {
    case '0':
      if (applicationMode) {
        const std::size_t length = std::min<std::size_t>(report[2], kVersionTextCapacity);
        mainWindow.AppendLog(VersionLine(report + kVersionTextOffset, length));
      } else {
        HandOver(*slot, kStateVersionReceived, report);
      }
      break;
    case '2':
      HandOver(*slot, kStateSelectTarget, report);
      break;
    case '5':
      HandOver(*slot, kStateSendData, report);
      break;
    case '6':
      HandOver(*slot, kStateSendSize, report);
      break;
    case '8':
      if (applicationMode) mainWindow.AppendLog(log_text::kWrongApplicationFile);
      HandOver(*slot, kStateAbort, report);
      break;
    default:
      break;
  }
}

HidListener::HidListener(HidLink& link, UpgradeHost& mainWindow) : link_(link), mainWindow_(mainWindow) {}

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
  CloseHidLink(link_);
  link_.readEvent.Set();
  QEventLoop loop;
  QObject::connect(thread_.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  if (!thread_->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  exited_.Wait();
  thread_->wait();
  thread_.reset();
}

void HidListener::Run() {
  for (;;) {
    link_.readEvent.Clear();
    if (stopping_) return;
    if (link_.connected != 1) {
      link_.readEvent.Wait();
      continue;
    }
    const std::shared_ptr<HidChannel> channel = ReadHandleOf(link_);
    if (!channel) continue;  // closed between the flag and the handle
    const HidReadResult result = channel->Read(link_.inputReport.data(), link_.inputReport.size());
    if (link_.connected != 1 || result.outcome == HidReadResult::Outcome::Cancelled) continue;
    if (result.outcome == HidReadResult::Outcome::Failed) {
      // Gone for good: the link is marked down, so that it is opened anew,
      // by the device's return or by the next job, even when no removal is
      // ever announced.
      MarkHidLinkBroken(link_, *channel);
      link_.readEvent.WaitFor(kBrokenChannelPause);
      continue;
    }
    HandleHidInputReport(link_.inputReport.data(), result.count, mainWindow_);
  }
}

}  // namespace corvane
