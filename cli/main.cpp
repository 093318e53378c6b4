// corvane-flash: the upgrade jobs from a shell, for scripts and production lines.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#endif
#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cli/console_host.h"
#include "cli/device_list.h"
#include "cli/flash_options.h"
#include "cli/flash_recording.h"
#include "cli/flash_report.h"
#include "cli/flash_targets.h"
#include "cli/report_writer.h"
#include "base/same_file.h"
#include "jobs/failure_reasons.h"
#include "hid/hid_bus_choice.h"
#include "jobs/image_file.h"
#include "jobs/job_cancel.h"
#include "jobs/log_text.h"
#include "session/session.h"

#ifdef _WIN32
#include "cli/stop_signals_windows.h"
#endif

namespace {

#ifndef _WIN32  // stop_signals_windows.h
// Ctrl-C and a polite kill stop the job as its own abort would: the port is
// closed (and its lock file removed) and the log ends with the abort line.
constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// The handler only writes the signal's number here; the main thread reads it.
int stopSignalPipe[2] = {-1, -1};

void OnStopSignal(int signalNumber) {
  const int savedErrno = errno;
  const auto number = static_cast<unsigned char>(signalNumber);
  (void)!::write(stopSignalPipe[1], &number, 1);
  errno = savedErrno;
}

void SetStopSignalsBlocked(bool blocked) {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kStopSignals) sigaddset(&set, number);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// Receives the stop signals on the main thread's event loop. Made before any
// other thread starts: those inherit a mask without the two signals, so only
// the main thread ever takes them and no blocking call on a job's or the
// listener's thread is cut short by one.
class StopSignals {
 public:
  bool Prepare() {
    if (::pipe2(stopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    SetStopSignalsBlocked(true);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kStopSignals) sigaction(number, &action, nullptr);
    return true;
  }

  // From now on each stop signal calls `onSignal` on this thread. Call after
  // the other threads have started.
  template <typename OnSignal>
  void Watch(OnSignal onSignal) {
    notifier_ = std::make_unique<QSocketNotifier>(stopSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [onSignal] {
      unsigned char number = 0;
      while (::read(stopSignalPipe[0], &number, 1) == 1) onSignal(static_cast<int>(number));
    });
    SetStopSignalsBlocked(false);
  }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};
#endif

// One target of the run and everything that is its own.
struct Unit {
  Unit(corvane::cli::FlashTarget flashTarget, const corvane::cli::ImageFacts& image)
      : target(std::move(flashTarget)), collector(image) {}
  corvane::cli::FlashTarget target;
  corvane::JobRequest request;
  std::unique_ptr<corvane::cli::ConsoleHost> host;
  std::unique_ptr<corvane::Session> session;
  std::shared_ptr<corvane::JobCancel> cancel = std::make_shared<corvane::JobCancel>();
  corvane::cli::ReportCollector collector;
  bool started = false;
  bool recordLost = false;  // the report did not take its record
  QDateTime start;
  QDateTime end;
};

const char* SignalName(int number) { return number == SIGINT ? "SIGINT" : "SIGTERM"; }

// What a stopped job left in the device, said whatever --verbose says.
const char* StoppedOutcome(const corvane::cli::ConsoleHost& host) {
  if (host.Succeeded()) return "the device had taken the whole image before the job could stop";
  if (host.UpdatingStarted())
    return "the device holds a partial image; flash the image again to recover it";
  return "stopped before the image was sent";
}

// A file the run writes that is the image it reads, or the other file it
// writes: a usage error, whatever the spellings.
std::string OutputClash(const std::string& path, const char* option, const std::string& imagePath,
                        const corvane::cli::ReportFile& report) {
  if (corvane::SameFile(path, imagePath)) return std::string(option) + " " + path + " is the image file";
  if (report.IsOpen() && corvane::SameFile(path, report.Path()))
    return std::string(option) + " " + path + " is the report file";
  return {};
}

// What every record of the run has in common.
corvane::cli::ReportRecord RunRecord(const corvane::cli::FlashOptions& options, const std::string& target,
                                     corvane::LinkKind link) {
  corvane::cli::ReportRecord record;
  record.target = target;
  const bool usb = link == corvane::LinkKind::Usb;
  record.link = usb ? "usb" : "serial";
  if (!usb) record.baud = options.baudRate;
  record.job = options.bootLoader ? "bootloader" : "application";
  record.imagePath = options.imagePath;
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::cli::FlashOptions options;
  std::string error;
  if (!corvane::cli::ParseFlashOptions(argc - 1, argv + 1, options, error)) {
    std::fprintf(stderr, "corvane-flash: %s\n%s", error.c_str(), corvane::cli::kTryHelp);
    return 2;
  }
  // A reader that goes away early (`corvane-flash ... | head -1`) must not
  // end the process in the middle of writing a device; the write just fails.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (options.help) {
    std::fputs(corvane::cli::kFlashUsage, stdout);
    return 0;
  }

  StopSignals stopSignals;
  if (!options.list && !stopSignals.Prepare()) {
    std::perror("corvane-flash: cannot watch for signals");
    return 1;
  }
  QCoreApplication app(argc, argv);
  if (options.list) {
    std::fputs(corvane::cli::DescribeDevices(corvane::cli::PresentSerialPorts(), *corvane::HidBusFromEnvironment())
                   .c_str(),
               stdout);
    return 0;
  }
  std::vector<corvane::cli::FlashTarget> targets;
  if (!corvane::cli::ListTargets(options, *corvane::HidBusFromEnvironment(), targets, error)) {
    std::fprintf(stderr, "corvane-flash: %s\n%s", error.c_str(), corvane::cli::kTryHelp);
    return 2;
  }
  corvane::cli::ReportFile report;
  // Each checked before it is opened (the report's open creates it, the
  // recording's empties it), the recording once the report exists.
  if (!options.reportPath.empty()) {
    if (const std::string clash = OutputClash(options.reportPath, "--report", options.imagePath, report);
        !clash.empty() || !report.Open(options.reportPath, error)) {
      std::fprintf(stderr, "corvane-flash: %s\n%s", (clash.empty() ? error : clash).c_str(), corvane::cli::kTryHelp);
      return 2;
    }
  }
  if (!options.recordPath.empty()) {
    if (const std::string clash = OutputClash(options.recordPath, "--record", options.imagePath, report);
        !clash.empty()) {
      std::fprintf(stderr, "corvane-flash: %s\n%s", clash.c_str(), corvane::cli::kTryHelp);
      return 2;
    }
  }
  // Records go out without ever holding up this thread, which takes the stop signals.
  corvane::cli::ReportWriter writer(report);
  int stopSignal = 0;
  if (targets.empty()) {
    // --usb-all found nothing: said as a job that opens nothing says it, and
    // recorded, so that the report shows the run.
    corvane::HidOpenFailure failure;
    failure.problem = corvane::HidBusFromEnvironment()->Problem();
    if (!failure.problem.empty()) failure.kind = corvane::HidOpenFailure::Kind::BusUnusable;
    const std::string reason = corvane::UsbOpenReason(failure);
    if (!options.quiet) std::fprintf(stderr, "corvane-flash: %s\n", reason.c_str());
    if (!report.IsOpen()) return 1;
    corvane::cli::ReportRecord record = RunRecord(options, "usb-all", corvane::LinkKind::Usb);
    record.image = corvane::cli::ReadImageFacts(options.imagePath);
    record.start = record.end = QDateTime::currentDateTime();
    record.result = "failed";
    record.reason = {reason};
    writer.Add(corvane::cli::ReportLine(record), [&](bool written, const std::string& lost) {
      if (!written && !options.quiet) std::fprintf(stderr, "corvane-flash: %s\n", lost.c_str());
      app.quit();
    });
    if (!writer.Idle()) {
      stopSignals.Watch([&](int number) {
        stopSignal = number;
        writer.Stop();
      });
      app.exec();
    }
    return stopSignal ? 128 + stopSignal : 1;
  }
  corvane::cli::FlashRecording recording;
  if (!options.recordPath.empty() && !recording.Start(options.recordPath, options, error)) {
    std::fprintf(stderr, "corvane-flash: %s\n", error.c_str());
    return 1;
  }

  // With one target the output is a window's log as it is; with several,
  // each target's lines carry its name.
  const bool several = targets.size() > 1;
  std::vector<std::string> labels;
  for (const auto& target : targets) labels.push_back(several ? target.name : std::string());
  corvane::cli::ProgressBoard board(stderr, labels);
  using Verbosity = corvane::cli::ConsoleHost::Verbosity;
  const Verbosity verbosity = options.quiet     ? Verbosity::Quiet
                              : options.verbose ? Verbosity::Verbose
                                                : Verbosity::Normal;
  const corvane::JobKind kind = options.bootLoader ? corvane::JobKind::BootLoader : corvane::JobKind::Application;
  // The image is looked at once, before any device: a file that cannot be
  // flashed fails every target alike, and none is touched.
  const corvane::Outcome<> imageOpen = corvane::ImageFile().Open(options.imagePath);
  const bool imageOpens = imageOpen.ok();
  // A record's image is what its job read to send; this, the file as it is
  // now, is for a job that ends before it has read it all.
  const corvane::cli::ImageFacts image = imageOpens && (report.IsOpen() || several)
                                             ? corvane::cli::ReadImageFacts(options.imagePath)
                                             : corvane::cli::ImageFacts{};

  std::vector<std::unique_ptr<Unit>> units;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    auto unit = std::make_unique<Unit>(targets[i], image);
    unit->host = several ? std::make_unique<corvane::cli::ConsoleHost>(stdout, stderr, targets[i].name, board, i)
                         : std::make_unique<corvane::cli::ConsoleHost>(stdout, stderr);
    unit->host->SetVerbosity(verbosity);
    const bool serial = targets[i].link == corvane::LinkKind::Serial;
    unit->request = {kind,           targets[i].link, options.imagePath, serial ? targets[i].name : std::string(),
                     options.baudRate, targets[i].usbPath};
    units.push_back(std::move(unit));
  }

  std::size_t running = 0;
  const auto quitWhenDone = [&] {
    if (running == 0 && writer.Idle()) app.quit();
  };
  const auto writeRecord = [&](Unit& unit) {
    // When the job ended, as it said itself: the record may go out later.
    unit.end = unit.collector.End().value_or(QDateTime::currentDateTime());
    if (!report.IsOpen()) return;
    corvane::cli::ReportRecord record = RunRecord(options, unit.target.name, unit.target.link);
    record.image = unit.collector.Image();
    record.start = unit.start;
    record.end = unit.end;
    record.bytesSent = unit.collector.BytesSent();
    record.result = unit.host->Succeeded() ? "success" : stopSignal ? "interrupted" : "failed";
    record.log = unit.collector.Log();
    record.reason = unit.collector.Reason();
    writer.Add(corvane::cli::ReportLine(record), [&, u = &unit](bool written, const std::string& lost) {
      if (!written) {
        u->recordLost = true;
        u->host->Notice(lost);
      }
      quitWhenDone();
    });
  };
  // The lines a job logs when its image will not open, logged for each
  // target; the reason, the same for all, said once.
  const std::string imageReason = imageOpens ? std::string() : imageOpen.failure();
  if (!imageOpens && !options.quiet) std::fprintf(stderr, "corvane-flash: %s\n", imageReason.c_str());
  const auto failOnImage = [&](Unit& unit) {
    unit.start = QDateTime::currentDateTime();
    std::vector<corvane::JobEvent> events = {corvane::JobEvent::Log(
        options.bootLoader ? corvane::log_text::kCantOpenBootLoaderFile : corvane::log_text::kCantOpenApplicationFile)};
    // The USB job ends every failure with the abort line.
    if (unit.target.link == corvane::LinkKind::Usb) events.push_back(corvane::JobEvent::Log(corvane::log_text::kUpdatingAbort));
    events.push_back(corvane::JobEvent::Finished(false));
    unit.collector.OnJobEvent(corvane::JobEvent::Reason(imageReason));
    for (const corvane::JobEvent& event : events) {
      unit.host->OnJobEvent(event);
      unit.collector.OnJobEvent(event);
    }
    writeRecord(unit);
  };

  {
    // Each target has a session of its own; the sessions' threads are
    // stopped and joined when they go, before the hosts; the jobs' last
    // events have been delivered by then.
    for (std::size_t i = 0; i < units.size(); ++i) {
      Unit& unit = *units[i];
      if (!imageOpens) {
        failOnImage(unit);
        continue;
      }
      unit.session = std::make_unique<corvane::Session>(i == 0 ? recording.Options() : corvane::SessionOptions{});
      if (unit.target.link == corvane::LinkKind::Usb) unit.session->StartUsbLink();
      unit.start = QDateTime::currentDateTime();
      unit.started = unit.session->Start(unit.request, unit.host.get(), [&, u = &unit](const corvane::JobEvent& event) {
        u->host->OnJobEvent(event);
        u->collector.OnJobEvent(event);
        if (event.type != corvane::JobEvent::Type::Finished) return;
        --running;
        writeRecord(*u);
        quitWhenDone();
      }, unit.cancel);
      if (unit.started)
        ++running;
      else
        writeRecord(unit);
    }
    if (running > 0 || !writer.Idle()) {
      stopSignals.Watch([&](int number) {
        if (stopSignal) return;
        stopSignal = number;
        for (const auto& unit : units) {
          if (!unit->started || unit->host->Finished()) continue;
          unit->host->Notice(std::string(SignalName(number)) + ": stopping the job at its next step");
          unit->cancel->Cancel();
        }
        // A record still waiting for the report's lock is given up: the
        // signal is obeyed now, not once another program lets go.
        writer.Stop();
        quitWhenDone();
      });
      app.exec();
    }
    for (const auto& unit : units) unit->session.reset();
  }
  for (const auto& unit : units) unit->host->FinishProgress();
  board.Clear();
  if (!recording.Finish(error)) units.front()->host->Notice(error);
  bool allSucceeded = true;
  for (const auto& unit : units) {
    const bool succeeded = unit->started && unit->host->Succeeded();
    allSucceeded = allSucceeded && succeeded && !unit->recordLost;
    if (!several) continue;
    // The run's closing lines, one per target, in the order given.
    const char* result = succeeded ? "success" : stopSignal ? "interrupted" : "failed";
    const std::uint64_t sent = unit->collector.BytesSent();
    const double seconds = static_cast<double>(unit->start.msecsTo(unit->end)) / 1000.0;
    if (const auto& size = unit->collector.Image().size)
      std::fprintf(stdout, "[%s] %s: %llu of %llu bytes in %.1f s\r\n", unit->target.name.c_str(), result,
                   static_cast<unsigned long long>(sent), static_cast<unsigned long long>(*size), seconds);
    else
      std::fprintf(stdout, "[%s] %s: the image could not be read\r\n", unit->target.name.c_str(), result);
  }
  std::fflush(stdout);
  if (stopSignal) {
    for (const auto& unit : units)
      if (unit->started) unit->host->Notice(StoppedOutcome(*unit->host));
    return 128 + stopSignal;
  }
  return allSucceeded ? 0 : 1;
}
