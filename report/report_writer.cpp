/*
 * Queues report lines and drains them from the front, so their order holds while another program
 * has the lock. Add and Stop both drain at once; what remains is retried by a timer that runs only
 * while something waits.
 */
#include "report/report_writer.h"

namespace corvane::report {

namespace {

// Often enough that a record waits for another run's write no longer than it
// takes, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kRetryInterval{20};

std::string Duration(std::chrono::milliseconds wait) {
  return wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s" : std::to_string(wait.count()) + " ms";
}

}  // namespace

ReportWriter::ReportWriter(ReportFile& file, std::chrono::milliseconds lockWait) : file_(file), lockWait_(lockWait) {
  retry_.setInterval(kRetryInterval);
  QObject::connect(&retry_, &QTimer::timeout, [this] { Drain(); });
}

void ReportWriter::Add(std::string line, Done done) {
  // After Stop the deadline is already past, so a busy lock fails the record on its first try.
  const auto giveUpAt = stopping_ ? Clock::now() : Clock::now() + lockWait_;
  waiting_.push_back({std::move(line), std::move(done), giveUpAt});
  Drain();
}

void ReportWriter::Stop() {
  stopping_ = true;
  for (Waiting& record : waiting_) record.giveUpAt = Clock::now();
  Drain();
}

void ReportWriter::Drain() {
  while (!waiting_.empty()) {
    Waiting& first = waiting_.front();
    std::string error;
    const ReportFile::Appended appended = file_.TryAppend(first.line, error);
    if (appended == ReportFile::Appended::Busy) {
      if (Clock::now() < first.giveUpAt) break;
      error = "the report " + file_.Path() + " did not take a record: another program held its lock" +
              (stopping_ ? " when the run was stopped" : " for " + Duration(lockWait_));
    }
    // The record leaves the queue before its callback runs: a callback that calls Add re-enters
    // Drain, which would otherwise write the same line again.
    Waiting record = std::move(first);
    waiting_.pop_front();
    record.done(appended == ReportFile::Appended::Written, error);
  }
  if (waiting_.empty())
    retry_.stop();
  else if (!retry_.isActive())
    retry_.start();
}

}  // namespace corvane::report
