/*
 * Turns a transfer's position into the words on its progress bar. Start() sets the block count and
 * clears the reference point; the next At() records a new one, and later calls derive the time
 * left from the pace since then. Stalled() only reads the block count, so a wait leaves the
 * reference as it was.
 */
#include "ui/progress_text.h"

#include <algorithm>

namespace corvane::ui {

ProgressText::ProgressText(Clock clock) : clock_(std::move(clock)) {}

void ProgressText::Start(std::uint32_t blocks) {
  blocks_ = blocks;
  first_.reset();
}

namespace {

int PercentOf(std::uint32_t done, std::uint32_t blocks) {
  if (blocks == 0) return 0;
  // A position past the end stays at 100, the 64-bit product cannot overflow, and the division
  // rounds down: 2 of 3 blocks give 66.
  return static_cast<int>(std::uint64_t{std::min(done, blocks)} * 100 / blocks);
}

QString Percent(std::uint32_t done, std::uint32_t blocks) { return PercentText(PercentOf(done, blocks)); }

}  // namespace

QString PercentText(int percent, std::optional<std::chrono::milliseconds> left) {
  const QString text = QStringLiteral("%1 %").arg(percent);
  if (!left) return text;
  return text + QStringLiteral(" - %1 left").arg(ProgressText::Duration(*left));
}

QString ProgressText::At(std::uint32_t pos) {
  const auto now = clock_();
  if (blocks_ == 0) return Percent(pos, blocks_);
  const std::uint32_t done = std::min(pos, blocks_);
  QString text = Percent(done, blocks_);
  // A position behind the reference restarts the measurement, which also keeps the unsigned
  // subtraction below from wrapping.
  if (!first_ || done < first_->first) {
    first_.emplace(done, now);
    return text;
  }
  const std::uint32_t gone = done - first_->first;
  if (gone < kBlocksBeforeEstimate) return text;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - first_->second);
  // Position p is block p on its way: blocks_ - p + 1 still to go.
  const std::uint64_t left = blocks_ - done + 1;
  // With 100 blocks, a reference at block 1 and block 11 reached 5 s later, 10 have gone and 90
  // are left: 5000 * 90 / 10 is 45000 ms, shown as "11 % - 0:45 left". The check above keeps the
  // divisor from being zero.
  const auto estimate = std::chrono::milliseconds(elapsed.count() * static_cast<std::int64_t>(left) / gone);
  return PercentText(PercentOf(done, blocks_), estimate);
}

QString ProgressText::Stalled(std::optional<std::uint32_t> pos, std::chrono::milliseconds waited) const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::max(waited, std::chrono::milliseconds(0)));
  const QString stalled = QStringLiteral("stalled %1 s").arg(seconds.count());
  if (!pos) return stalled;
  return Percent(*pos, blocks_) + QStringLiteral(" - ") + stalled;
}

QString ProgressText::Duration(std::chrono::milliseconds time) {
  // Adding 999 before dividing rounds up: 71001 ms becomes 72 s, "1:12". Negative times count as
  // zero.
  const std::int64_t seconds = (std::max<std::int64_t>(time.count(), 0) + 999) / 1000;
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  const std::int64_t rest = seconds % 60;
  if (hours > 0)
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
  return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QChar(u'0'));
}

}  // namespace corvane::ui
