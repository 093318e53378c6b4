#include "cli/console_host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "jobs/image_file.h"
#include "jobs/log_text.h"

namespace corvane::cli {

std::string TerminalSafeText(const std::string& text) {
  const bool lineEnd = text.size() >= 2 && text.compare(text.size() - 2, 2, log_text::kLineEnd) == 0;
  const std::size_t body = lineEnd ? text.size() - 2 : text.size();
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < body; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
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

std::string ProgressLine(const ProgressFigures& figures) {
  std::string figuresText;
  std::string bar;
  if (figures.max > 0 && figures.pos > 0) {
    constexpr int kBarWidth = 30;
    const double done = static_cast<double>(figures.pos) / figures.max;
    const int filled = static_cast<int>(done * kBarWidth);
    bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
          std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
    // The bar shows block pos as soon as it starts, so pos - 1 blocks are through.
    const double bytesDone = static_cast<double>(figures.pos - 1) * kBlockSize;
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
  if (line.size() > room && !waiting.empty()) line = waiting.substr(waiting.find_first_not_of(' '));
  if (line.size() > room) line.resize(room);
  return line;
}

ConsoleHost::ConsoleHost(std::FILE* log, std::FILE* progress)
    : log_(log),
      progress_(progress),
      drawProgress_(progress && isatty(fileno(progress))),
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
    case JobEvent::Type::Finished:
      finished_ = true;
      succeeded_ = event.succeeded;
      waitTimer_.stop();
      break;
  }
}

void ConsoleHost::OnWaiting(const JobEvent& event) {
  waitingFor_ = event.text;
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
  const std::string shown = escapeControls_ ? TerminalSafeText(visible) : visible;
  // A reader that has gone (a closed pipe) loses the log; the job goes on.
  std::fwrite(shown.data(), 1, shown.size(), log_);
  std::fflush(log_);
  if (text == log_text::kUpdating) updatingStarted_ = true;
  DrawProgress();
}

void ConsoleHost::Notice(const std::string& text) {
  if (!progress_ || verbosity_ == Verbosity::Quiet) return;
  ClearProgress();
  std::fprintf(progress_, "corvane-flash: %s\n", text.c_str());
  std::fflush(progress_);
  DrawProgress();
}

void ConsoleHost::ClearProgress() {
  if (!progressShown_) return;
  std::fputs("\r\033[K", progress_);
  std::fflush(progress_);
  progressShown_ = false;
}

void ConsoleHost::FinishProgress() {
  waitTimer_.stop();
  ClearProgress();
}

int ConsoleHost::TerminalWidth() const {
  winsize size{};
  if (::ioctl(fileno(progress_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void ConsoleHost::DrawProgress() {
  const bool blocks = max_ > 0 && pos_ > 0;
  if (!drawProgress_ || verbosity_ == Verbosity::Quiet || (!blocks && waitingFor_.empty())) {
    ClearProgress();
    return;
  }
  ProgressFigures figures;
  if (blocks) {
    figures.pos = pos_;
    figures.max = max_;
    figures.seconds = std::chrono::duration<double>(Clock::now() - rangeSetAt_).count();
  }
  figures.waitingFor = waitingFor_;
  figures.waitedSeconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - waitingSince_).count());
  figures.width = TerminalWidth();
  std::fprintf(progress_, "\r\033[K%s", ProgressLine(figures).c_str());
  std::fflush(progress_);
  progressShown_ = true;
}

}  // namespace corvane::cli
