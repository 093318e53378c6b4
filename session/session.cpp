#include "session/session.h"

#include <QObject>

#include "jobs/device_lock.h"
#include "jobs/failure_reasons.h"
#include "jobs/log_text.h"
#include "session/event_inbox.h"

namespace corvane {

Session::Session(Options options)
    : options_(std::move(options)),
      serialLink_(options_.serialPorts),
      hidLink_(options_.hidBus, kTargetDevice),
      listener_(hidLink_, [this](std::span<const std::uint8_t> report) { OnHidReport(report); }) {}

Session::~Session() {
  Stop();
  hidLink_.OnOpenChanged(nullptr);
}

void Session::StartUsbLink() {
  if (notifier_) return;
  // A running job's claim on its device is let go while the device is away
  // and taken again when the link reopens it.
  hidLink_.OnOpenChanged([this](bool open) {
    std::lock_guard lock(usbJobMutex_);
    if (!usbDeviceLock_) return;
    if (!open) {
      usbDeviceLock_->Release();
    } else if (!usbDeviceLock_->Acquire(hidLink_.DevicePath())) {
      // Another process took the device while it was away: it shares the
      // replies now, so the job's count of them can no longer be trusted.
      hidLink_.MarkBroken(*hidLink_.WriteHandle());
    }
  });
  notifier_ = std::make_unique<HidDeviceNotifier>(hidLink_);
  listener_.Start();
}

void Session::Stop() {
  JoinJobThread();
  notifier_.reset();  // no arrival reopens the link from here on
  listener_.Stop();
}

std::optional<Session::Claim> Session::TryClaim() {
  bool expected = false;
  if (!claimed_.compare_exchange_strong(expected, true)) return std::nullopt;
  return Claim(claimed_);
}

bool Session::Start(const JobRequest& request, QObject* receiver, EventHandler handler,
                    std::shared_ptr<JobCancel> cancel) {
  // Claimed first: while a job of either kind runs, on either link, nothing
  // else happens, and the USB link is never scanned or reopened under it.
  std::optional<Claim> claim = TryClaim();
  if (!claim) return false;
  // Events go to the receiver's thread through an inbox of the job's own
  // (events the job reports before it starts, from this very thread, too).
  auto* inbox = new EventInbox(receiver, std::move(handler));
  JobEvents events = inbox->Poster();
  const bool started = request.link == LinkKind::Usb
                           ? StartUsbJob(request, std::move(*claim), std::move(events), std::move(cancel))
                           : StartSerialJob(request, std::move(*claim), std::move(events), std::move(cancel));
  if (!started) delete inbox;  // what it had to say has been said, here and now
  return started;
}

bool Session::StartSerialJob(const JobRequest& request, Claim claim, JobEvents events,
                             std::shared_ptr<JobCancel> cancel) {
  RunOnJobThread([this, request, claim = std::make_shared<Claim>(std::move(claim)), events = std::move(events),
                  cancel = std::move(cancel)]() mutable {
    const bool succeeded = SerialJob(request, serialLink_, events, options_.sleep, cancel.get()).Run();
    claim.reset();
    events(JobEvent::Finished(succeeded));
  });
  return true;
}

bool Session::StartUsbJob(const JobRequest& request, Claim claim, JobEvents events,
                          std::shared_ptr<JobCancel> cancel) {
  const auto refuse = [&events](const std::string& reason) {
    events(JobEvent::Reason(reason, JobFailure::Link));
    events(JobEvent::Log(log_text::kCantOpenPort));
    return false;
  };
  if (request.usbDevicePath.empty()) {
    if (!hidLink_.Connected()) {
      if (const auto opened = hidLink_.Open(); !opened) return refuse(UsbOpenReason(opened.failure()));
    }
  } else if (!hidLink_.Connected() || hidLink_.DevicePath() != request.usbDevicePath) {
    if (const auto opened = hidLink_.OpenAt(request.usbDevicePath); !opened)
      return refuse(UsbOpenReason(opened.failure()));
  }
  // hidraw hands every report to every reader: a second process on the same
  // device would take this job's replies. Held until the job's last step.
  auto deviceLock = std::make_shared<DeviceLock>();
  if (const Outcome<> locked = deviceLock->Acquire(hidLink_.DevicePath()); !locked) return refuse(locked.failure());

  auto job = std::make_shared<UsbJob>(request, usbSender_, events, options_.usbWaitLimit, cancel.get());
  {
    std::lock_guard lock(usbJobMutex_);
    usbJob_ = job.get();
    usbDeviceLock_ = deviceLock;
  }
  RunOnJobThread([this, job, deviceLock, claim = std::make_shared<Claim>(std::move(claim)),
                  events = std::move(events), cancel = std::move(cancel)]() mutable {
    const bool succeeded = job->Run();
    {
      std::lock_guard lock(usbJobMutex_);
      usbJob_ = nullptr;
      usbDeviceLock_.reset();
      deviceLock->Release();
    }
    claim.reset();
    events(JobEvent::Finished(succeeded));
  });
  return true;
}

void Session::RunOnJobThread(std::function<void()> body) {
  JoinJobThread();  // the job before has given up its claim: it is ending, if not over
  jobThread_.reset(QThread::create(std::move(body)));
  jobThread_->start(QThread::NormalPriority);
}

void Session::JoinJobThread() {
  if (!jobThread_) return;
  jobThread_->wait();
  jobThread_.reset();
}

void Session::OnHidReport(std::span<const std::uint8_t> report) {
  std::lock_guard lock(usbJobMutex_);
  if (usbJob_) usbJob_->OnReport(report);
}

}  // namespace corvane
