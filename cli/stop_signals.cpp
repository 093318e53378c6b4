#include "cli/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace corvane::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// The handler only writes the signal's number here; the main thread reads it.
// Process-wide, as the handler is.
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

}  // namespace

StopSignals::StopSignals() = default;
StopSignals::~StopSignals() = default;

// The threads started after this inherit a mask without the two signals, so
// only the main thread ever takes them.
bool StopSignals::Prepare() {
  if (::pipe2(stopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  SetStopSignalsBlocked(true);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kStopSignals) sigaction(number, &action, nullptr);
  return true;
}

// A signal that came before waits in the pipe, and is read at once.
void StopSignals::Watch(std::function<void(int)> onSignal) {
  auto notifier = std::make_unique<QSocketNotifier>(stopSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
    unsigned char number = 0;
    while (::read(stopSignalPipe[0], &number, 1) == 1) onSignal(static_cast<int>(number));
  });
  watcher_ = std::move(notifier);
  SetStopSignalsBlocked(false);
}

const char* SignalName(int number) { return number == SIGINT ? "SIGINT" : "SIGTERM"; }

void IgnoreClosedOutput() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace corvane::cli
