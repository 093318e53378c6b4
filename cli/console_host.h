#pragma once

#include <QObject>
#include <chrono>
#include <cstdio>
#include <string>

#include "jobs/job_event.h"

namespace corvane::cli {

// A log text as a terminal may show it: every control byte (C0, DEL, C1) but
// the text's final "\r\n" written as \xNN, so bytes from the device cannot
// move the cursor, recolour or retitle the terminal or start any other
// escape sequence.
std::string TerminalSafeText(const std::string& text);

// The job's window, on a console: the log goes to `log` exactly as a log box
// would show it (on a terminal, through TerminalSafeText); the progress bar
// is a line on `progress` when that is a terminal. The job's events arrive on
// the thread that owns this object.
class ConsoleHost final : public QObject {
 public:
  ConsoleHost(std::FILE* log, std::FILE* progress);

  void OnJobEvent(const JobEvent& event);

  // Failure reasons go to the progress stream ("corvane-flash: ...").
  void ShowDiagnostics(bool show) { showDiagnostics_ = show; }
  // A message of the program's own on the progress stream, whatever
  // ShowDiagnostics says ("corvane-flash: " + text).
  void Notice(const std::string& text);

  // True once the job's Finished event has come.
  bool Finished() const { return finished_; }
  // True when the job ended with "Update Success.".
  bool Succeeded() const { return succeeded_; }
  // True once the job has logged "Updating, don't remove power.": from then
  // on the device's image is being replaced.
  bool UpdatingStarted() const { return updatingStarted_; }
  // Clears the progress line so the shell prompt starts clean.
  void FinishProgress();

 private:
  void AppendLog(const std::string& text);
  void DrawProgress();
  void ClearProgress();

  std::FILE* const log_;
  std::FILE* const progress_;
  const bool drawProgress_;
  const bool escapeControls_;
  bool progressShown_ = false;
  bool finished_ = false;
  bool succeeded_ = false;
  bool updatingStarted_ = false;
  bool showDiagnostics_ = false;
  std::uint32_t max_ = 0;
  std::uint32_t pos_ = 0;
  std::chrono::steady_clock::time_point rangeSetAt_;
};

}  // namespace corvane::cli
