#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/job_event.h"

namespace corvane::cli {

// A log text as a terminal may show it: every control byte (C0, DEL, C1) but
// the text's final "\r\n" written as \xNN, so bytes from the device cannot
// move the cursor, recolour or retitle the terminal or start any other
// escape sequence.
std::string TerminalSafeText(const std::string& text);

// What the progress line shows at one moment.
struct ProgressFigures {
  std::uint32_t pos = 0;  // the block being sent (from 1); 0: none yet
  std::uint32_t max = 0;  // the image's blocks
  double seconds = 0;     // since the block count was announced
  // What the job waits for, while it waits longer than a reply takes; "": it does not.
  std::string waitingFor;
  int waitedSeconds = 0;
  int width = 80;  // the terminal's columns
};

// The progress line: "[####......] 6/40 blocks  3.2 kB/s  1:23 left". The rate
// and the time left are "-" until a block has gone through. While the job
// waits on the device the time left gives way to how long it has waited and
// what for ("stalled 5 s: the device went away; ..."); before any block that
// alone is shown. Cut to fit the terminal's width: the bar goes first, then
// the figures beside a wait, then the end of the line.
std::string ProgressLine(const ProgressFigures& figures);

// The progress lines on a terminal's standard error: one per target. A
// single unlabelled row is the one progress line of a one-device run
// ("\r\033[K" and the line); with several, each row starts with "[NAME] "
// and the block is redrawn in place. Nothing is drawn when the stream is not
// a terminal.
class ProgressBoard {
 public:
  ProgressBoard(std::FILE* stream, std::vector<std::string> labels);

  bool Live() const { return live_; }
  // The columns a row's own text may take.
  int RowWidth(std::size_t row) const;
  // Sets a row's text ("": nothing to show) and redraws the block.
  void Show(std::size_t row, std::string line);
  // Takes the block off the screen, before anything else is written there.
  void Clear();
  // Puts the block back after Clear.
  void Draw();
  // A row for another target, below the others; its index.
  std::size_t AddRow(std::string label);
  // A line without a label under the rows ("": none), and redraws the block.
  void SetFoot(std::string line);

 private:
  std::FILE* const stream_;
  const bool live_;
  std::vector<std::string> labels_;
  std::vector<std::string> lines_;
  std::string foot_;
  std::size_t shownRows_ = 0;
};

// The job's window, on a console: the log goes to `log` exactly as a log box
// would show it (on a terminal, through TerminalSafeText); the progress bar
// is a line on `progress` when that is a terminal, and the words beside the
// log (failure reasons, warnings, details) are lines on `progress` too,
// "corvane-flash: ...". The job's events arrive on the thread that owns this
// object.
class ConsoleHost final : public QObject {
 public:
  // What goes to the progress stream besides the progress line.
  enum class Verbosity {
    Quiet,    // nothing
    Normal,   // the reason behind a failure and warnings
    Verbose,  // also each step's details and every wait on the device
  };

  ConsoleHost(std::FILE* log, std::FILE* progress);
  // One of several targets of a run: each log line on `log` starts with
  // "[label] ", each notice with "corvane-flash: [label] ", and the progress
  // line is row `row` of `board`, which outlives the host.
  ConsoleHost(std::FILE* log, std::FILE* progress, std::string label, ProgressBoard& board, std::size_t row);

  void OnJobEvent(const JobEvent& event);

  void SetVerbosity(Verbosity verbosity) { verbosity_ = verbosity; }
  // The row on the board is drawn by the caller (a station's socket row),
  // not from this host's progress: the host only keeps it clear of its lines.
  void LeaveRowToCaller() { drawsRow_ = false; }
  // A message of the program's own on the progress stream, unless Quiet
  // ("corvane-flash: " + text).
  void Notice(const std::string& text);

  // True once the job's Finished event has come.
  bool Finished() const { return finished_; }
  // True when the job ended with "Update Success.".
  bool Succeeded() const { return succeeded_; }
  // True once the job has told its Updating phase: from then on the device's
  // image is being replaced.
  bool UpdatingStarted() const { return updatingStarted_; }
  // Clears the progress line so the shell prompt starts clean.
  void FinishProgress();

 private:
  using Clock = std::chrono::steady_clock;

  void AppendLog(const std::string& text);
  void OnWaiting(const JobEvent& event);
  void DrawProgress();
  void ClearProgress();

  std::FILE* const log_;
  std::FILE* const progress_;
  const std::string label_;  // "": the run's only target, lines as a window shows them
  std::unique_ptr<ProgressBoard> ownBoard_;
  ProgressBoard* const board_;
  const std::size_t row_;
  const bool drawProgress_;
  const bool escapeControls_;
  Verbosity verbosity_ = Verbosity::Normal;
  bool drawsRow_ = true;
  bool finished_ = false;
  bool succeeded_ = false;
  bool updatingStarted_ = false;
  std::uint32_t max_ = 0;
  std::uint32_t pos_ = 0;
  Clock::time_point rangeSetAt_;
  // The wait in force: what for, and since when.
  std::string waitingFor_;
  Clock::time_point waitingSince_;
  // Redraws the line every second while the job waits, so its count goes on.
  QTimer waitTimer_;
};

}  // namespace corvane::cli
