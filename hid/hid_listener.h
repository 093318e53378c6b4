#pragma once

#include <QThread>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "jobs/event.h"

namespace corvane {

struct HidLink;
class UpgradeHost;

// One read of `count` bytes (report-id byte first), handled by the reply table:
// the new state goes to the slot of the USB job that runs in UpgradeMode's
// mode, then its wake event is set; in application mode "0" and "8" also reach
// the main window's log. Anything else, and everything while no USB job runs
// (a serial job included), is dropped.
void HandleHidInputReport(const std::uint8_t* report, std::size_t count, UpgradeHost& mainWindow);

// The thread that reads the device's input reports for as long as the program
// runs: idle while the link is not connected, woken by the link's read event.
class HidListener {
 public:
  HidListener(HidLink& link, UpgradeHost& mainWindow);
  ~HidListener();
  HidListener(const HidListener&) = delete;
  HidListener& operator=(const HidListener&) = delete;

  void Start();
  // At program end, on the UI thread, while `mainWindow` still works: closes
  // the link (which ends a pending read at once) and waits for the thread to
  // end. It waits in a local event loop that leaves out user input, so an
  // AppendLog the listener has in flight to this thread is carried out and
  // cannot deadlock the join. Harmless when not running.
  void Stop();

 private:
  void Run();

  HidLink& link_;
  UpgradeHost& mainWindow_;
  std::atomic<bool> stopping_{false};
  // Set as the thread's last step; Stop() waits for it as well as for the
  // thread, so the join is one that ThreadSanitizer sees (Qt's is not).
  Event exited_{Event::ResetMode::Manual};
  std::unique_ptr<QThread> thread_;
};

}  // namespace corvane
