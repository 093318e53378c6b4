#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "trace/trace_event.h"

namespace corvane::trace {

// Writes a trace file while the exchange goes on. The calls that record are
// cheap (an event is queued, no formatting, no file access) and may come from
// any thread; a thread of the recorder's own formats the events and writes
// them out a few times a second, so a slow disk never holds up the link.
//
// Events go into the file in the order of their places. A call takes its
// place when its effect can first be seen on the other side: a write when it
// begins (the device may answer before it returns), a read when it ends. So a
// reply is never filed before the report it answers, whichever thread records
// first.
class TraceRecorder {
 public:
  // Creates (or empties) the file and writes the header line; nullptr, with
  // the reason, when it cannot. Only a regular file is written (see
  // OpenOutputFile): never a FIFO, a device or another account's link.
  static std::shared_ptr<TraceRecorder> Create(const std::string& path, const TraceHeader& header,
                                               std::string& error);
  ~TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  // Microseconds since the recording began, on the monotonic clock.
  std::int64_t Now() const;
  // The next place in the trace's order.
  std::uint64_t TakePlace();
  // Files `event` at `place`; every place taken must be filed once.
  void Record(std::uint64_t place, TraceEvent event);
  // Files `event` at the next place.
  void Record(TraceEvent event);

  // Files the end event, writes everything out and closes the file. False,
  // with the reason, when a write failed (the file is then incomplete).
  // Harmless twice.
  bool Finish(std::string& error);

 private:
  TraceRecorder(std::FILE* file, std::string path);
  void WriteOut();
  // Writes the events queued so far whose turn has come; on `all`, every one.
  void Drain(bool all);

  std::FILE* file_;
  const std::string path_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<std::uint64_t> nextPlace_{0};

  std::mutex mutex_;
  std::condition_variable finishing_;
  bool finish_ = false;
  std::vector<std::pair<std::uint64_t, TraceEvent>> queued_;

  // The writer's own.
  std::vector<std::pair<std::uint64_t, TraceEvent>> waiting_;  // filed out of turn
  std::uint64_t nextToWrite_ = 0;
  bool writeFailed_ = false;
  std::thread writer_;
  bool finished_ = false;
  std::string finishError_;
};

}  // namespace corvane::trace
