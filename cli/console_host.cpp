#include "cli/console_host.h"

#include <unistd.h>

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

ConsoleHost::ConsoleHost(std::FILE* log, std::FILE* progress)
    : log_(log),
      progress_(progress),
      drawProgress_(progress && isatty(fileno(progress))),
      escapeControls_(log && isatty(fileno(log))) {}

void ConsoleHost::OnJobEvent(const JobEvent& event) {
  switch (event.type) {
    case JobEvent::Type::Log:
      AppendLog(event.text);
      break;
    case JobEvent::Type::ProgressRange:
      max_ = event.value;
      rangeSetAt_ = std::chrono::steady_clock::now();
      DrawProgress();
      break;
    case JobEvent::Type::ProgressPos:
      pos_ = event.value;
      DrawProgress();
      break;
    case JobEvent::Type::Diagnosis:
      if (showDiagnostics_) Notice(event.text);
      break;
    case JobEvent::Type::Finished:
      finished_ = true;
      succeeded_ = event.succeeded;
      break;
  }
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
  if (!progress_) return;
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

void ConsoleHost::FinishProgress() { ClearProgress(); }

void ConsoleHost::DrawProgress() {
  if (!drawProgress_ || max_ == 0 || pos_ == 0) {
    ClearProgress();
    return;
  }
  constexpr int kBarWidth = 30;
  const double done = static_cast<double>(pos_) / max_;
  const int filled = static_cast<int>(done * kBarWidth);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - rangeSetAt_).count();
  // The bar shows block pos as soon as it starts, so pos - 1 blocks are through.
  const double bytesDone = static_cast<double>(pos_ - 1) * kBlockSize;
  const double rate = seconds > 0.05 ? bytesDone / seconds : 0;
  const double left = rate > 0 ? (static_cast<double>(max_) * kBlockSize - bytesDone) / rate : 0;
  std::string bar(kBarWidth, '.');
  bar.replace(0, static_cast<std::size_t>(filled), static_cast<std::size_t>(filled), '#');
  std::fprintf(progress_, "\r\033[K[%s] %u/%u blocks  %.1f kB/s  %d:%02d left", bar.c_str(), pos_,
               max_, rate / 1000, static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  std::fflush(progress_);
  progressShown_ = true;
}

}  // namespace corvane::cli
