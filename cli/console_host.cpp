/*
 * Turns a job's events into log text on one stream and notices with a redrawn progress display on
 * another. ConsoleHost keeps the latest position, range and wait from the events and has
 * ProgressLine format them. ProgressBoard stores the resulting line under the host's row and
 * repaints the block of rows. Log text and notices first clear the block and then redraw it, so
 * they scroll above it. Hosts with a label can share one board, while a host without one owns a
 * board of a single row.
 */
#include "cli/console_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "jobs/image_file.h"
#include "cli/terminal_width.h"
#include "jobs/log_text.h"

namespace corvane::cli {

// Works byte by byte: control bytes become visible \xNN text, so an ESC in a log cannot move the
// cursor or change colours. A line end closing the text stays raw, but the same bytes further in
// are escaped.
std::string TerminalSafeText(const std::string& text) {
  const bool lineEnd = text.size() >= 2 && text.compare(text.size() - 2, 2, log_text::kLineEnd) == 0;
  const std::size_t body = lineEnd ? text.size() - 2 : text.size();
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < body; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
      // Four characters such as \x1B and the terminator fill this exactly. The unsigned byte keeps
      // %02X to two digits.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      safe += escaped;
    } else {
      safe += text[i];
    }
  }
  if (lineEnd) safe += log_text::kLineEnd;
  return safe;
}

// Returns an empty string when there is neither a position nor a wait to show. Expects pos to be
// no greater than max, or the count of dots below would go negative.
std::string ProgressLine(const ProgressFigures& figures) {
  std::string figuresText;
  std::string bar;
  if (figures.max > 0 && figures.pos > 0) {
    constexpr int kBarWidth = 30;
    const double done = static_cast<double>(figures.pos) / figures.max;
    // Rounds down: block 50 of 200 gives 7.5, so 7 '#' and 23 '.'.
    const int filled = static_cast<int>(done * kBarWidth);
    bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
          std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
    // The bar shows block pos as soon as it starts, so pos - 1 blocks are through.
    const double bytesDone = static_cast<double>(figures.pos - 1) * kBlockSize;
    // Zero stands for "not known yet", in the first 0.05 s or during block 1, and keeps the
    // division for the time left from running.
    const double rate = figures.seconds > 0.05 ? bytesDone / figures.seconds : 0;
    char text[96];
    if (rate > 0) {
      std::snprintf(text, sizeof text, "%u/%u blocks  %.1f kB/s", figures.pos, figures.max, rate / 1000);
    } else {
      std::snprintf(text, sizeof text, "%u/%u blocks  - kB/s", figures.pos, figures.max);
    }
    figuresText = text;
    if (figures.waitingFor.empty()) {
      if (rate > 0) {
        // At block 51 of 200 after 10 s, 50 blocks are through at 5 a second, so the remaining 150
        // show as 0:30.
        const int left = static_cast<int>((static_cast<double>(figures.max) * kBlockSize - bytesDone) / rate);
        std::snprintf(text, sizeof text, "  %d:%02d left", left / 60, left % 60);
        figuresText += text;
      } else {
        figuresText += "  -:-- left";
      }
    }
  }
  std::string waiting;
  if (!figures.waitingFor.empty()) {
    waiting = "stalled " + std::to_string(figures.waitedSeconds) + " s: " + figures.waitingFor;
    if (!figuresText.empty()) waiting = "  " + waiting;
  }
  // A line longer than the terminal would wrap, and the next redraw would
  // clear only its last row: the bar goes first, then the figures beside a
  // wait, which says more.
  const std::size_t room = static_cast<std::size_t>(std::max(figures.width - 1, 1));
  std::string line = bar + figuresText + waiting;
  if (line.size() > room) line = figuresText + waiting;
  // Drops the two spaces that set the wait apart from the figures. The search finds the "s" of
  // "stalled" at the latest, so substr gets a valid position.
  if (line.size() > room && !waiting.empty()) line = waiting.substr(waiting.find_first_not_of(' '));
  if (line.size() > room) line.resize(room);
  return line;
}

// A null or redirected stream makes the board not live, and Draw then writes nothing. lines_ takes
// its size from labels_, which must therefore be declared before it.
ProgressBoard::ProgressBoard(std::FILE* stream, std::vector<std::string> labels)
    : stream_(stream),
      live_(stream && isatty(fileno(stream))),
      labels_(std::move(labels)),
      lines_(labels_.size()) {}

// The 3 is for the brackets and the space around the label: 80 columns and a 4-letter label leave
// 73.
int ProgressBoard::RowWidth(std::size_t row) const {
  const std::string& label = labels_[row];
  if (label.empty()) return TerminalWidth(stream_);
  return std::max(TerminalWidth(stream_) - static_cast<int>(label.size()) - 3, 10);
}

// Grows both vectors together, since a row's index must fit labels_ and lines_ alike. Nothing is
// painted until the next Draw.
std::size_t ProgressBoard::AddRow(std::string label) {
  labels_.push_back(std::move(label));
  lines_.emplace_back();
  return labels_.size() - 1;
}

void ProgressBoard::SetFoot(std::string line) {
  foot_ = std::move(line);
  Draw();
}

void ProgressBoard::Show(std::size_t row, std::string line) {
  lines_[row] = std::move(line);
  Draw();
}

// Expects the cursor on the block's last row, where Draw leaves it, and erases upwards. The stored
// lines survive, so a later Draw brings the block back.
void ProgressBoard::Clear() {
  if (shownRows_ == 0) return;
  std::string erase = "\r\033[K";
  for (std::size_t i = 1; i < shownRows_; ++i) erase += "\033[A\033[K";
  std::fputs(erase.c_str(), stream_);
  std::fflush(stream_);
  shownRows_ = 0;
}

void ProgressBoard::Draw() {
  if (!live_) return;
  if (foot_.empty() &&
      std::all_of(lines_.begin(), lines_.end(), [](const std::string& line) { return line.empty(); })) {
    Clear();
    return;
  }
  // A lone row without label is overwritten in place and not cut here, so its text must already
  // fit the terminal.
  if (labels_.size() == 1 && labels_.front().empty() && foot_.empty()) {
    std::fprintf(stream_, "\r\033[K%s", lines_.front().c_str());
    std::fflush(stream_);
    shownRows_ = 1;
    return;
  }
  // Must run while shownRows_ still counts the rows of the previous drawing.
  Clear();
  std::string block;
  const std::size_t width = static_cast<std::size_t>(std::max(TerminalWidth(stream_) - 1, 1));
  for (std::size_t row = 0; row < labels_.size(); ++row) {
    std::string text = "[" + labels_[row] + "] " + lines_[row];
    // A wrapped row would take two screen rows while shownRows_ counts one, and Clear would leave
    // remains behind.
    if (text.size() > width) text.resize(width);
    block += (row ? "\n" : "") + text;
  }
  std::size_t rows = labels_.size();
  if (!foot_.empty()) {
    block += (rows ? "\n" : "") + foot_.substr(0, width);
    ++rows;
  }
  std::fputs(block.c_str(), stream_);
  std::fflush(stream_);
  shownRows_ = rows;
}

// The board is created before board_ and drawProgress_ read it, which relies on ownBoard_ being
// declared ahead of them.
ConsoleHost::ConsoleHost(std::FILE* log, std::FILE* progress)
    : log_(log),
      progress_(progress),
      ownBoard_(std::make_unique<ProgressBoard>(progress, std::vector<std::string>{""})),
      board_(ownBoard_.get()),
      row_(0),
      drawProgress_(board_->Live()),
      escapeControls_(log && isatty(fileno(log))) {
  waitTimer_.setInterval(1000);
  // Redraws every second during a wait, so the stalled seconds advance even when no event arrives.
  QObject::connect(&waitTimer_, &QTimer::timeout, this, [this] { DrawProgress(); });
}

// Borrows the board, which must outlive this host; row must be an index that board already has.
ConsoleHost::ConsoleHost(std::FILE* log, std::FILE* progress, std::string label, ProgressBoard& board,
                         std::size_t row)
    : log_(log),
      progress_(progress),
      label_(std::move(label)),
      board_(&board),
      row_(row),
      drawProgress_(board.Live()),
      escapeControls_(log && isatty(fileno(log))) {
  waitTimer_.setInterval(1000);
  QObject::connect(&waitTimer_, &QTimer::timeout, this, [this] { DrawProgress(); });
}

void ConsoleHost::OnJobEvent(const JobEvent& event) {
  switch (event.type) {
    case JobEvent::Type::Log:
      AppendLog(event.text);
      break;
    case JobEvent::Type::ProgressRange:
      max_ = event.value;
      // Restarts the clock behind the rate and the time left.
      rangeSetAt_ = Clock::now();
      DrawProgress();
      break;
    case JobEvent::Type::ProgressPos:
      pos_ = event.value;
      DrawProgress();
      break;
    case JobEvent::Type::Diagnosis:
      switch (event.note) {
        case JobEvent::Note::Detail:
          if (verbosity_ == Verbosity::Verbose) Notice(event.text);
          break;
        case JobEvent::Note::Warning:
          Notice("warning: " + event.text);
          break;
        case JobEvent::Note::Reason:
          Notice(event.text);
          break;
      }
      break;
    case JobEvent::Type::Waiting:
      OnWaiting(event);
      break;
    case JobEvent::Type::Updating:
      updatingStarted_ = true;
      break;
    case JobEvent::Type::ImageRead:
      break;
    case JobEvent::Type::Finished:
      // Once set, DrawProgress leaves a labelled row alone, so later redraws cannot replace the
      // outcome.
      finished_ = true;
      succeeded_ = event.succeeded;
      waitTimer_.stop();
      // The row stays, with the outcome, while the other targets go on.
      if (!label_.empty() && drawsRow_ && drawProgress_ && verbosity_ != Verbosity::Quiet)
        board_->Show(row_, succeeded_ ? "done: Update Success." : "done: failed");
      break;
  }
}

void ConsoleHost::OnWaiting(const JobEvent& event) {
  waitingFor_ = event.text;
  // The event's value is the time already waited, in ms: 3000 makes the first drawing say 3 s, not
  // 0. An empty text ends the wait.
  waitingSince_ = Clock::now() - std::chrono::milliseconds(event.value);
  if (waitingFor_.empty()) {
    waitTimer_.stop();
  } else {
    if (verbosity_ == Verbosity::Verbose) Notice(waitingFor_);
    if (drawProgress_) waitTimer_.start();
  }
  DrawProgress();
}

void ConsoleHost::AppendLog(const std::string& text) {
  ClearProgress();
  const std::string visible = VisibleLogText(text);
  // Escapes for a terminal only; a log sent to a file or pipe keeps its control bytes.
  std::string shown = escapeControls_ ? TerminalSafeText(visible) : visible;
  if (!label_.empty()) {
    // One whole line per log text, so the targets' lines never run together.
    if (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, log_text::kLineEnd) == 0)
      shown.resize(shown.size() - 2);
    shown = "[" + label_ + "] " + shown + log_text::kLineEnd;
  }
  // A reader that has gone (a closed pipe) loses the log; the job goes on.
  std::fwrite(shown.data(), 1, shown.size(), log_);
  std::fflush(log_);
  DrawProgress();
}

// Needs no terminal, so notices also reach a redirected stream, but Quiet drops them, warnings
// included.
void ConsoleHost::Notice(const std::string& text) {
  if (!progress_ || verbosity_ == Verbosity::Quiet) return;
  ClearProgress();
  if (label_.empty())
    std::fprintf(progress_, "corvane-flash: %s\n", text.c_str());
  else
    std::fprintf(progress_, "corvane-flash: [%s] %s\n", label_.c_str(), text.c_str());
  std::fflush(progress_);
  DrawProgress();
}

void ConsoleHost::ClearProgress() { board_->Clear(); }

void ConsoleHost::FinishProgress() {
  // Stopped first, so that no later tick paints the row again.
  waitTimer_.stop();
  ClearProgress();
}

void ConsoleHost::DrawProgress() {
  if ((finished_ && !label_.empty()) || !drawsRow_) {
    board_->Draw();  // the row keeps the outcome
    return;
  }
  const bool blocks = max_ > 0 && pos_ > 0;
  // Storing an empty line blanks this row without touching the others on a shared board.
  if (!drawProgress_ || verbosity_ == Verbosity::Quiet || (!blocks && waitingFor_.empty())) {
    board_->Show(row_, "");
    return;
  }
  ProgressFigures figures;
  if (blocks) {
    figures.pos = pos_;
    figures.max = max_;
    figures.seconds = std::chrono::duration<double>(Clock::now() - rangeSetAt_).count();
  }
  figures.waitingFor = waitingFor_;
  // Without a wait this figure means nothing, and ProgressLine ignores it when waitingFor is
  // empty.
  figures.waitedSeconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - waitingSince_).count());
  figures.width = board_->RowWidth(row_);
  board_->Show(row_, ProgressLine(figures));
}

}  // namespace corvane::cli
