#pragma once

#include <functional>
#include <memory>

class QObject;

namespace corvane::cli {

// Ctrl-C and a polite kill stop the job as its own abort would: the port is
// closed (and its lock file removed) and the log ends with the abort line.
// On Windows Ctrl-C, Ctrl-Break and the console window's closing do the same:
// SIGINT stands for Ctrl-C, SIGTERM for the others, so the exit statuses are
// the same on both systems. Each stop reaches the main thread's event loop.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Takes the stop signals over. Made before any other thread starts: those
  // never take one, so no blocking call on a job's or the listener's thread
  // is cut short by it. False when the system refuses.
  bool Prepare();

  // From now on each stop calls `onSignal` (with SIGINT or SIGTERM) on this
  // thread, a stop that came before included. Call after the other threads
  // have started.
  void Watch(std::function<void(int)> onSignal);

 private:
  std::unique_ptr<QObject> watcher_;  // what wakes the event loop, where the system needs one
};

// "SIGINT" or "SIGTERM".
const char* SignalName(int number);

// A reader that goes away early (`corvane-flash ... | head -1`) must not end
// the process in the middle of writing a device; the write just fails.
void IgnoreClosedOutput();

}  // namespace corvane::cli
