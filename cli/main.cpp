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
#include "jobs/failure_reasons.h"
#include "hid/hid_bus_choice.h"
#include "jobs/job_cancel.h"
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
  Unit(corvane::cli::FlashTarget flashTarget, std::optional<std::uint64_t> imageSize)
      : target(std::move(flashTarget)), collector(imageSize) {}
  corvane::cli::FlashTarget target;
  corvane::JobRequest request;
  std::unique_ptr<corvane::cli::ConsoleHost> host;
  std::unique_ptr<corvane::Session> session;
  std::shared_ptr<corvane::JobCancel> cancel = std::make_shared<corvane::JobCancel>();
  corvane::cli::ReportCollector collector;
  bool started = false;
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
  if (!options.reportPath.empty() && !report.Open(options.reportPath, error)) {
    std::fprintf(stderr, "corvane-flash: %s\n%s", error.c_str(), corvane::cli::kTryHelp);
    return 2;
  }
  if (targets.empty()) {
    // --usb-all found nothing: said as a job that opens nothing says it.
    corvane::HidOpenFailure failure;
    failure.problem = corvane::HidBusFromEnvironment()->Problem();
    if (!failure.problem.empty()) failure.kind = corvane::HidOpenFailure::Kind::BusUnusable;
    if (!options.quiet) std::fprintf(stderr, "corvane-flash: %s\n", corvane::UsbOpenReason(failure).c_str());
    return 1;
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
  const corvane::cli::ImageFacts image =
      report.IsOpen() || several ? corvane::cli::ReadImageFacts(options.imagePath) : corvane::cli::ImageFacts{};

  std::vector<std::unique_ptr<Unit>> units;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    auto unit = std::make_unique<Unit>(targets[i], image.size);
    unit->host = several ? std::make_unique<corvane::cli::ConsoleHost>(stdout, stderr, targets[i].name, board, i)
                         : std::make_unique<corvane::cli::ConsoleHost>(stdout, stderr);
    unit->host->SetVerbosity(verbosity);
    const bool serial = targets[i].link == corvane::LinkKind::Serial;
    unit->request = {kind,           targets[i].link, options.imagePath, serial ? targets[i].name : std::string(),
                     options.baudRate, targets[i].usbPath};
    units.push_back(std::move(unit));
  }

  int stopSignal = 0;
  std::size_t running = 0;
  const auto writeRecord = [&](Unit& unit) {
    unit.end = QDateTime::currentDateTime();
    if (!report.IsOpen()) return;
    corvane::cli::ReportRecord record;
    record.target = unit.target.name;
    const bool usb = unit.target.link == corvane::LinkKind::Usb;
    record.link = usb ? "usb" : "serial";
    if (!usb) record.baud = options.baudRate;
    record.job = options.bootLoader ? "bootloader" : "application";
    record.imagePath = options.imagePath;
    record.image = image;
    record.start = unit.start;
    record.end = unit.end;
    record.bytesSent = unit.collector.BytesSent();
    record.result = unit.host->Succeeded() ? "success" : stopSignal ? "interrupted" : "failed";
    record.log = unit.collector.Log();
    record.reason = unit.collector.Reason();
    if (std::string failure; !report.Append(corvane::cli::ReportLine(record), failure)) unit.host->Notice(failure);
  };

  {
    // Each target has a session of its own; the sessions' threads are
    // stopped and joined when they go, before the hosts; the jobs' last
    // events have been delivered by then.
    for (std::size_t i = 0; i < units.size(); ++i) {
      Unit& unit = *units[i];
      unit.session = std::make_unique<corvane::Session>(i == 0 ? recording.Options() : corvane::SessionOptions{});
      if (unit.target.link == corvane::LinkKind::Usb) unit.session->StartUsbLink();
      unit.start = QDateTime::currentDateTime();
      unit.started = unit.session->Start(unit.request, unit.host.get(), [&, u = &unit](const corvane::JobEvent& event) {
        u->host->OnJobEvent(event);
        u->collector.OnJobEvent(event);
        if (event.type != corvane::JobEvent::Type::Finished) return;
        writeRecord(*u);
        if (--running == 0) app.quit();
      }, unit.cancel);
      if (unit.started)
        ++running;
      else
        writeRecord(unit);
    }
    if (running > 0) {
      stopSignals.Watch([&](int number) {
        if (stopSignal) return;
        stopSignal = number;
        for (const auto& unit : units) {
          if (!unit->started || (several && unit->host->Finished())) continue;
          unit->host->Notice(std::string(SignalName(number)) + ": stopping the job at its next step");
          unit->cancel->Cancel();
        }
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
    allSucceeded = allSucceeded && succeeded;
    if (!several) continue;
    // The run's closing lines, one per target, in the order given.
    const char* result = succeeded ? "success" : stopSignal ? "interrupted" : "failed";
    const std::uint64_t sent = unit->collector.BytesSent();
    const double seconds = static_cast<double>(unit->start.msecsTo(unit->end)) / 1000.0;
    if (image.size)
      std::fprintf(stdout, "[%s] %s: %llu of %llu bytes in %.1f s\r\n", unit->target.name.c_str(), result,
                   static_cast<unsigned long long>(sent), static_cast<unsigned long long>(*image.size), seconds);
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
