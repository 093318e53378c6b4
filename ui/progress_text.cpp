#include "ui/progress_text.h"

namespace corvane::ui {

ProgressText::ProgressText(Clock clock) : clock_(std::move(clock)) {}

void ProgressText::Start(std::uint32_t blocks) {
  blocks_ = blocks;
  first_.reset();
}

QString ProgressText::At(std::uint32_t pos) {
  const auto now = clock_();
  if (blocks_ == 0) return QStringLiteral("0 %");
  const std::uint32_t done = std::min(pos, blocks_);
  const auto percent = static_cast<unsigned>(std::uint64_t{done} * 100 / blocks_);
  QString text = QStringLiteral("%1 %").arg(percent);
  if (!first_ || done < first_->first) {
    first_.emplace(done, now);
    return text;
  }
  const std::uint32_t gone = done - first_->first;
  if (gone < kBlocksBeforeEstimate) return text;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - first_->second);
  // Position p is block p on its way: blocks_ - p + 1 still to go.
  const std::uint64_t left = blocks_ - done + 1;
  const auto estimate = std::chrono::milliseconds(elapsed.count() * static_cast<std::int64_t>(left) / gone);
  return text + QStringLiteral(" - %1 left").arg(Duration(estimate));
}

QString ProgressText::Duration(std::chrono::milliseconds time) {
  const std::int64_t seconds = (std::max<std::int64_t>(time.count(), 0) + 999) / 1000;
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  const std::int64_t rest = seconds % 60;
  if (hours > 0)
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
  return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QChar(u'0'));
}

}  // namespace corvane::ui
