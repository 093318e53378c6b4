/*
 * Takes events from the recording threads and puts them into the file in order. Record adds an
 * event and its place to queued_ under mutex_; WriteOut, on the writer thread, moves that queue to
 * waiting_, and Drain writes the part whose turn has come. Finish queues the end event, sets
 * finish_, and touches file_ and writeFailed_ only once the thread is joined. An event recorded
 * after that stays in the queue unwritten.
 */
#include "trace/trace_recorder.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/output_file.h"

namespace corvane::trace {

namespace {

// How often the writer thread writes out what has been queued: rarely enough
// to cost nothing, often enough that a crash loses a fraction of a second.
constexpr std::chrono::milliseconds kWriteInterval{100};

}  // namespace

std::shared_ptr<TraceRecorder> TraceRecorder::Create(const std::string& path, const TraceHeader& header,
                                                     std::string& error) {
  const Result<int> opened = OpenOutputFile(path, OutputMode::Replace);
  if (!opened) {
    error = "cannot create " + path + ": " + opened.failure();
    return nullptr;
  }
  const int fd = opened.value();
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    // The reason is built before close, which may change errno.
    error = "cannot create " + path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  const std::string line = JsonLine(EncodeHeader(header)) + "\n";
  // Flushed at once, so a file that cannot take the header fails here and not in the middle of a
  // recording.
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fflush(file) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::fclose(file);
    return nullptr;
  }
  return std::shared_ptr<TraceRecorder>(new TraceRecorder(file, path));
}

TraceRecorder::TraceRecorder(std::FILE* file, std::string path)
    : file_(file), path_(std::move(path)), start_(std::chrono::steady_clock::now()) {
  // Started in the body, when the members WriteOut uses are all initialised.
  writer_ = std::thread([this] { WriteOut(); });
}

TraceRecorder::~TraceRecorder() {
  std::string ignored;
  Finish(ignored);
}

std::int64_t TraceRecorder::Now() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
}

std::uint64_t TraceRecorder::TakePlace() { return nextPlace_.fetch_add(1); }

void TraceRecorder::Record(std::uint64_t place, TraceEvent event) {
  std::lock_guard lock(mutex_);
  queued_.emplace_back(place, std::move(event));
}

void TraceRecorder::Record(TraceEvent event) { Record(TakePlace(), std::move(event)); }

bool TraceRecorder::Finish(std::string& error) {
  if (!finished_) {
    // Not guarded by a lock, so two threads must not call Finish at the same time. A later call
    // skips to the stored result.
    finished_ = true;
    TraceEvent end;
    end.kind = EventKind::End;
    end.t = Now();
    Record(std::move(end));
    {
      std::lock_guard lock(mutex_);
      finish_ = true;
    }
    finishing_.notify_one();
    // The thread may still be writing, so the file is closed only after the join.
    writer_.join();
    if (std::fclose(file_) != 0) writeFailed_ = true;
    if (writeFailed_) finishError_ = "the recording " + path_ + " is incomplete: it could not be written";
  }
  error = finishError_;
  return error.empty();
}

void TraceRecorder::WriteOut() {
  for (;;) {
    bool last = false;
    {
      std::unique_lock lock(mutex_);
      // The predicate also catches a finish_ set before the wait began, when the notification
      // would be missed.
      finishing_.wait_for(lock, kWriteInterval, [this] { return finish_; });
      // Read under the same lock that empties the queue: the end event is queued before finish_ is
      // set, so the last round has it.
      last = finish_;
      waiting_.insert(waiting_.end(), std::make_move_iterator(queued_.begin()),
                      std::make_move_iterator(queued_.end()));
      queued_.clear();
    }
    Drain(last);
    if (last) return;
  }
}

void TraceRecorder::Drain(bool all) {
  std::sort(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  std::size_t written = 0;
  // With nextToWrite_ at 3 and places 3, 4 and 6 waiting, 3 and 4 are written and 6 stays until 5
  // is filed. On `all`, 6 is written despite the gap.
  for (; written < waiting_.size(); ++written) {
    // A place taken but not yet filed (a write still under way) holds back
    // the ones behind it, until the end.
    if (waiting_[written].first != nextToWrite_ && !all) break;
    nextToWrite_ = waiting_[written].first + 1;
    text += JsonLine(EncodeEvent(waiting_[written].second));
    text += '\n';
  }
  // Erased even when writing has failed, so waiting_ does not keep growing after an error.
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(written));
  if (text.empty() || writeFailed_) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
    writeFailed_ = true;
}

}  // namespace corvane::trace
