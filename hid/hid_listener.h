#pragma once

#include <QThread>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/event.h"

namespace corvane {

class HidLink;

// The thread that reads the device's input reports for as long as it runs:
// idle while the link is not connected, woken by the link's read event. It
// knows nothing of what a report means: each one it reads goes to `handler`,
// on the listener's thread, which must not wait (it may write a report
// that goes out at once).
class HidListener {
 public:
  // A report as read, report-id byte first: its bytes, cut to
  // kListenerBufferSize when it is longer (no report of the device comes near).
  using ReportHandler = std::function<void(std::span<const std::uint8_t> report)>;
  static constexpr std::size_t kListenerBufferSize = 64;

  HidListener(HidLink& link, ReportHandler handler);
  ~HidListener();
  HidListener(const HidListener&) = delete;
  HidListener& operator=(const HidListener&) = delete;

  void Start();
  // Closes the link (which ends a pending read at once) and joins the thread.
  // Harmless when not running.
  void Stop();

 private:
  void Run();

  HidLink& link_;
  const ReportHandler handler_;
  std::atomic<bool> stopping_{false};
  // Set as the thread's last step; Stop() waits for it as well as for the
  // thread, so the join is one that ThreadSanitizer sees (Qt's is not).
  Event exited_{Event::ResetMode::Manual};
  std::unique_ptr<QThread> thread_;
  std::array<std::uint8_t, kListenerBufferSize> buffer_{};
};

}  // namespace corvane
