#pragma once

#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "report/report_record.h"

namespace corvane::report {

// How long a record waits for the report's lock. Another run holds it for
// one write; a program that holds it longer is not let to hold up the run
// without end.
inline constexpr std::chrono::milliseconds kReportLockWait{10000};

// Appends the run's records to the report without ever blocking the thread
// it lives on (the one that takes the stop signals): a record that finds the
// lock held tries again from the event loop, every few milliseconds, until
// its wait is over. Records go in in the order they were added.
class ReportWriter {
 public:
  // Called once per record, on this thread: written, or not (with the reason).
  using Done = std::function<void(bool written, const std::string& error)>;

  explicit ReportWriter(ReportFile& file, std::chrono::milliseconds lockWait = kReportLockWait);
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Writes `line` now if it can, else queues it; `done` may be called before
  // this returns.
  void Add(std::string line, Done done);
  // True when no record waits.
  bool Idle() const { return waiting_.empty(); }
  // The run is being stopped: the records that wait are given up now, and
  // any added from here on gets one try.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    std::string line;
    Done done;
    Clock::time_point giveUpAt;
  };
  // Writes the waiting records in order while the lock is free; gives up the
  // first whose wait is over.
  void Drain();

  ReportFile& file_;
  const std::chrono::milliseconds lockWait_;
  bool stopping_ = false;
  std::deque<Waiting> waiting_;
  QTimer retry_;
};

}  // namespace corvane::report
