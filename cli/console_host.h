#pragma once

#include <QObject>
#include <chrono>
#include <cstdio>
#include <string>

#include "jobs/upgrade_host.h"

namespace corvane::cli {

// A log text as a terminal may show it: every control byte (C0, DEL, C1) but
// the text's final "\r\n" written as \xNN, so bytes from the device cannot
// move the cursor, recolour or retitle the terminal or start any other
// escape sequence.
std::string TerminalSafeText(const std::string& text);

// The job's window, on a console: the log goes to `log` exactly as a log box
// would show it (on a terminal, through TerminalSafeText); the progress bar
// is a line on `progress` when that is a terminal. Calls from the job run on
// the thread that owns this object.
class ConsoleHost final : public QObject, public UpgradeHost {
 public:
  ConsoleHost(std::string imagePath, std::string portName, std::string baudRate, std::FILE* log,
              std::FILE* progress);

  void AppendLog(const std::string& text) override;
  std::string GetImagePathText() override;
  std::string GetPortName() override;
  std::string GetBaudRate() override;
  void SetProgressRange(std::uint32_t max) override;
  void SetProgressPos(std::uint32_t pos) override;
  void Diagnose(const std::string& reason) override;

  // Failure reasons go to the progress stream ("corvane-flash: ...").
  void ShowDiagnostics(bool show) { showDiagnostics_ = show; }
  // A message of the program's own on the progress stream, whatever
  // ShowDiagnostics says ("corvane-flash: " + text).
  void Notice(const std::string& text);

  // True when the last line the job logged was "Update Success.\r\n".
  bool Succeeded() const { return succeeded_; }
  // True once the job has logged "Updating, don't remove power.": from then
  // on the device's image is being replaced.
  bool UpdatingStarted() const { return updatingStarted_; }
  // Clears the progress line so the shell prompt starts clean.
  void FinishProgress();

 private:
  void DrawProgress();
  void ClearProgress();

  const std::string imagePath_;
  const std::string portName_;
  const std::string baudRate_;
  std::FILE* const log_;
  std::FILE* const progress_;
  const bool drawProgress_;
  const bool escapeControls_;
  bool progressShown_ = false;
  bool succeeded_ = false;
  bool updatingStarted_ = false;
  bool showDiagnostics_ = false;
  std::uint32_t max_ = 0;
  std::uint32_t pos_ = 0;
  std::chrono::steady_clock::time_point rangeSetAt_;
};

}  // namespace corvane::cli
