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

#include "cli/console_host.h"
#include "cli/device_list.h"
#include "cli/flash_options.h"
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
    std::fprintf(stderr, "corvane-flash: %s\n\n%s", error.c_str(), corvane::cli::kFlashUsage);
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
  corvane::cli::ConsoleHost host(stdout, stderr);
  host.ShowDiagnostics(options.verbose);
  const corvane::JobRequest request{
      options.bootLoader ? corvane::JobKind::BootLoader : corvane::JobKind::Application,
      options.usb ? corvane::LinkKind::Usb : corvane::LinkKind::Serial, options.imagePath, options.portName,
      options.baudRate};
  const auto cancel = std::make_shared<corvane::JobCancel>();

  int stopSignal = 0;
  bool started = false;
  {
    // The session's threads are stopped and joined when it goes, before the
    // host; the job's last events have been delivered by then.
    corvane::Session session;
    if (options.usb) session.StartUsbLink();
    started = session.Start(request, &host, [&host, &app](const corvane::JobEvent& event) {
      host.OnJobEvent(event);
      if (event.type == corvane::JobEvent::Type::Finished) app.quit();
    }, cancel);
    if (started) {
      stopSignals.Watch([&](int number) {
        if (stopSignal) return;
        stopSignal = number;
        host.Notice(std::string(SignalName(number)) + ": stopping the job at its next step");
        cancel->Cancel();
      });
      if (!host.Finished()) app.exec();
    }
  }
  host.FinishProgress();
  if (stopSignal) {
    host.Notice(StoppedOutcome(host));
    return 128 + stopSignal;
  }
  return started && host.Succeeded() ? 0 : 1;
}
