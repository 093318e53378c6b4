#include "cli/flash_run.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <memory>

#include "cli/console_host.h"
#include "jobs/failure_reasons.h"
#include "jobs/image_file.h"
#include "jobs/job_cancel.h"
#include "jobs/log_text.h"
#include "station/retry_policy.h"

namespace corvane::cli {

namespace {

// One target of the run and everything that is its own.
struct Unit {
  Unit(FlashTarget flashTarget, JobRequest jobRequest, const report::ImageFacts& image)
      : target(std::move(flashTarget)), request(std::move(jobRequest)), startImage(image), collector(image) {}
  FlashTarget target;
  JobRequest request;
  std::unique_ptr<ConsoleHost> host;
  std::unique_ptr<Session> session;
  std::shared_ptr<JobCancel> cancel = std::make_shared<JobCancel>();
  report::ImageFacts startImage;
  report::ReportCollector collector;  // of the attempt that runs, or ran last
  int attempt = 1;
  JobFailure failure = JobFailure::None;  // of the attempt that runs, or ran last
  bool started = false;
  bool recordLost = false;  // the report did not take its record
  std::string openedUsbPath;  // USB: the device path the session opened for the job
  HidPlacement placement;     // ... and what the bus says of that device
  QDateTime start;
  QDateTime end;
};

// What a stopped job left in the device, said whatever --verbose says.
const char* StoppedOutcome(const ConsoleHost& host) {
  if (host.Succeeded()) return "the device had taken the whole image before the job could stop";
  if (host.UpdatingStarted()) return "the device holds a partial image; flash the image again to recover it";
  return "stopped before the image was sent";
}

// A port with what it stands for; a USB device by its path.
const std::string& SummaryName(const FlashTarget& target) {
  return target.link == LinkKind::Serial ? target.portDescription : target.name;
}

ConsoleHost::Verbosity VerbosityOf(const FlashOptions& options) {
  using Verbosity = ConsoleHost::Verbosity;
  return options.quiet ? Verbosity::Quiet : options.verbose ? Verbosity::Verbose : Verbosity::Normal;
}

// The run's state on the main thread: its units, the jobs still running,
// and the stop signal that came, if one did.
class FlashRun {
 public:
  FlashRun(const FlashOptions& options, const std::vector<FlashTarget>& targets, FlashRunParts parts)
      : options_(options), parts_(std::move(parts)), several_(targets.size() > 1),
        board_(stderr, Labels(targets, several_)), runId_(report::NewRunId()) {
    // The image is looked at once, before any device: a file that cannot be
    // flashed fails every target alike, and none is touched.
    const Outcome<> imageOpen = ImageFile().Open(options.imagePath);
    imageOpens_ = imageOpen.ok();
    if (!imageOpens_) imageReason_ = imageOpen.failure();
    // A record's image is what its job read to send; this, the file as it is
    // now, is for a job that ends before it has read it all.
    const report::ImageFacts image = imageOpens_ && (parts_.report.IsOpen() || several_)
                                         ? report::ReadImageFacts(options.imagePath)
                                         : report::ImageFacts{};
    for (std::size_t i = 0; i < targets.size(); ++i) {
      auto unit = std::make_unique<Unit>(targets[i], RequestFor(targets[i], options), image);
      unit->host = several_ ? std::make_unique<ConsoleHost>(stdout, stderr, targets[i].name, board_, i)
                            : std::make_unique<ConsoleHost>(stdout, stderr);
      unit->host->SetVerbosity(VerbosityOf(options));
      units_.push_back(std::move(unit));
    }
  }

  int Run() {
    // The lines a job logs when its image will not open, logged for each
    // target; the reason, the same for all, said once.
    if (!imageOpens_ && !options_.quiet) std::fprintf(stderr, "corvane-flash: %s\n", imageReason_.c_str());
    {
      // Each target has a session of its own; the sessions' threads are
      // stopped and joined when they go, before the hosts; the jobs' last
      // events have been delivered by then.
      for (std::size_t i = 0; i < units_.size(); ++i) {
        Unit& unit = *units_[i];
        if (imageOpens_)
          StartJob(unit, i == 0 ? parts_.recording.Options(parts_.sessionOptions()) : parts_.sessionOptions());
        else
          FailOnImage(unit);
      }
      if (running_ > 0 || !parts_.writer.Idle()) {
        parts_.stopSignals.Watch([this](int number) { OnStop(number); });
        QCoreApplication::exec();
      }
      for (const auto& unit : units_) unit->session.reset();
    }
    return Close();
  }

 private:
  static std::vector<std::string> Labels(const std::vector<FlashTarget>& targets, bool several) {
    // With one target the output is a window's log as it is; with several,
    // each target's lines carry its name.
    std::vector<std::string> labels;
    for (const auto& target : targets) labels.push_back(several ? target.name : std::string());
    return labels;
  }

  const char* ResultOf(bool succeeded) const { return succeeded ? "success" : stopSignal_ ? "interrupted" : "failed"; }

  void StartJob(Unit& unit, SessionOptions sessionOptions) {
    unit.session = std::make_unique<Session>(std::move(sessionOptions));
    if (unit.target.link == LinkKind::Usb) unit.session->StartUsbLink();
    StartAttempt(unit);
  }

  void StartAttempt(Unit& unit) {
    unit.start = QDateTime::currentDateTime();
    unit.failure = JobFailure::None;
    unit.started = unit.session->Start(unit.request, unit.host.get(), [this, u = &unit](const JobEvent& event) {
      u->host->OnJobEvent(event);
      u->collector.OnJobEvent(event);
      if (event.type == JobEvent::Type::Diagnosis && event.note == JobEvent::Note::Reason) u->failure = event.failure;
      if (event.type != JobEvent::Type::Finished) return;
      // A unit tried again stays counted as running while its record goes
      // out, so that the run does not end in between.
      const bool again = !event.succeeded && RetryAllowed(*u);
      if (!again) --running_;
      WriteRecord(*u);
      if (again) Retry(*u);
      QuitWhenDone();
    }, unit.cancel);
    if (unit.started)
      ++running_;
    else
      WriteRecord(unit);
    // The device --usb found, or the bus's spelling of a named one, once the
    // job has it open.
    if (unit.started && unit.target.link == LinkKind::Usb) {
      const HidLink& link = unit.session->Hid();
      unit.openedUsbPath = link.DevicePath();
      unit.placement = link.Bus().Placement(link.DevicePath());
    }
  }

  // Whether the unit's failure is one a retry may cure and --retries allows
  // another attempt.
  bool RetryAllowed(const Unit& unit) const {
    return !stopSignal_ && station::AnotherAttempt(unit.failure, unit.attempt, options_.retries);
  }

  // Flashes the unit again from the start.
  void Retry(Unit& unit) {
    unit.host->Notice("attempt " + std::to_string(unit.attempt) + " failed; trying again from the start (attempt " +
                      std::to_string(unit.attempt + 1) + " of " + std::to_string(options_.retries + 1) + ")");
    ++unit.attempt;
    unit.collector = report::ReportCollector(unit.startImage);
    --running_;
    StartAttempt(unit);  // counts it again once it runs, or writes the record of one that did not start
  }

  void FailOnImage(Unit& unit) {
    unit.start = QDateTime::currentDateTime();
    std::vector<JobEvent> events = {JobEvent::Log(options_.bootLoader ? log_text::kCantOpenBootLoaderFile
                                                                      : log_text::kCantOpenApplicationFile)};
    // The USB job ends every failure with the abort line.
    if (unit.target.link == LinkKind::Usb) events.push_back(JobEvent::Log(log_text::kUpdatingAbort));
    events.push_back(JobEvent::Finished(false));
    unit.collector.OnJobEvent(JobEvent::Reason(imageReason_, JobFailure::ImageFile));
    for (const JobEvent& event : events) {
      unit.host->OnJobEvent(event);
      unit.collector.OnJobEvent(event);
    }
    WriteRecord(unit);
  }

  void WriteRecord(Unit& unit) {
    // When the job ended, as it said itself: the record may go out later.
    unit.end = unit.collector.End().value_or(QDateTime::currentDateTime());
    if (!parts_.report.IsOpen()) return;
    report::ReportRecord record = report::FinishedRecord(unit.target.name, unit.request, unit.collector, unit.start,
                                                         unit.end, ResultOf(unit.host->Succeeded()));
    if (!unit.openedUsbPath.empty()) record.device = unit.openedUsbPath;
    record.placement = unit.placement;
    record.runId = runId_;
    record.station = options_.station;
    record.attempt = unit.attempt;
    parts_.writer.Add(report::ReportLine(record), [this, u = &unit](bool written, const std::string& lost) {
      if (!written) {
        u->recordLost = true;
        u->host->Notice(lost);
      }
      QuitWhenDone();
    });
  }

  void QuitWhenDone() {
    if (running_ == 0 && parts_.writer.Idle()) QCoreApplication::quit();
  }

  void OnStop(int number) {
    if (stopSignal_) return;
    stopSignal_ = number;
    for (const auto& unit : units_) {
      if (!unit->started || unit->host->Finished()) continue;
      unit->host->Notice(std::string(SignalName(number)) + ": stopping the job at its next step");
      unit->cancel->Cancel();
    }
    // A record still waiting for the report's lock is given up: the signal
    // is obeyed now, not once another program lets go.
    parts_.writer.Stop();
    QuitWhenDone();
  }

  // The run's closing lines and its exit status.
  int Close() {
    for (const auto& unit : units_) unit->host->FinishProgress();
    board_.Clear();
    if (const Outcome<> finished = parts_.recording.Finish(); !finished)
      units_.front()->host->Notice(finished.failure());
    bool allSucceeded = true;
    for (const auto& unit : units_) {
      const bool succeeded = unit->started && unit->host->Succeeded();
      allSucceeded = allSucceeded && succeeded && !unit->recordLost;
      // The run's closing lines, one per target, in the order given.
      if (several_)
        std::fputs(report::SummaryLine(SummaryName(unit->target), ResultOf(succeeded), unit->collector, unit->start, unit->end)
                       .c_str(),
                   stdout);
    }
    std::fflush(stdout);
    if (stopSignal_) {
      for (const auto& unit : units_)
        if (unit->started) unit->host->Notice(StoppedOutcome(*unit->host));
      return 128 + stopSignal_;
    }
    return allSucceeded ? 0 : 1;
  }

  const FlashOptions& options_;
  FlashRunParts parts_;
  const bool several_;
  ProgressBoard board_;
  bool imageOpens_ = false;
  std::string imageReason_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::size_t running_ = 0;
  int stopSignal_ = 0;
  const std::string runId_;  // in each of the run's records
};

}  // namespace

int RunTargets(const FlashOptions& options, const std::vector<FlashTarget>& targets, FlashRunParts parts) {
  return FlashRun(options, targets, std::move(parts)).Run();
}

int RunWithoutTargets(const FlashOptions& options, const std::string& busProblem, FlashRunParts parts) {
  HidOpenFailure failure;
  failure.problem = busProblem;
  if (!failure.problem.empty()) failure.kind = HidOpenFailure::Kind::BusUnusable;
  const std::string reason = UsbOpenReason(failure);
  if (!options.quiet) std::fprintf(stderr, "corvane-flash: %s\n", reason.c_str());
  if (!parts.report.IsOpen()) return 1;
  JobRequest request;
  request.kind = options.bootLoader ? JobKind::BootLoader : JobKind::Application;
  request.link = LinkKind::Usb;
  request.imagePath = options.imagePath;
  report::ReportRecord record = report::RunRecord("usb-all", request);
  record.image = report::ReadImageFacts(options.imagePath);
  record.start = record.end = QDateTime::currentDateTime();
  record.result = "failed";
  record.reason = {reason};
  record.runId = report::NewRunId();
  record.station = options.station;
  int stopSignal = 0;
  parts.writer.Add(report::ReportLine(record), [&](bool written, const std::string& lost) {
    if (!written && !options.quiet) std::fprintf(stderr, "corvane-flash: %s\n", lost.c_str());
    QCoreApplication::quit();
  });
  if (!parts.writer.Idle()) {
    parts.stopSignals.Watch([&](int number) {
      stopSignal = number;
      parts.writer.Stop();
    });
    QCoreApplication::exec();
  }
  return stopSignal ? 128 + stopSignal : 1;
}

}  // namespace corvane::cli
