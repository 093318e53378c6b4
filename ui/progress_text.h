#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::ui {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The words of every bar that shows a transfer: "37 %", and with the time
// left once it is known, "37 % - 1:12 left".
QString PercentText(int percent, std::optional<std::chrono::milliseconds> left = std::nullopt);

// The words on a job's progress bar: the percentage of blocks sent and, once
// a few blocks have gone, the time left, e.g. "37 % - 1:12 left". The time is
// measured from the first block on, so the greeting and the rate switch do not
// count against the transfer. UI thread only.
class ProgressText {
 public:
  // Blocks that must have gone before a time left is given: fewer give a rate
  // too noisy to show.
  static constexpr std::uint32_t kBlocksBeforeEstimate = 3;

  explicit ProgressText(Clock clock);

  // A new range: a job's transfer starts over.
  void Start(std::uint32_t blocks);
  // The text for position `pos` (the block being sent) at the clock's now.
  QString At(std::uint32_t pos);

  // The words while the job waits on the device: the time left gives way to
  // how long it has waited, "37 % - stalled 12 s"; before any block only
  // "stalled 12 s". `pos` is the last position shown, none before the first.
  QString Stalled(std::optional<std::uint32_t> pos, std::chrono::milliseconds waited) const;

  // "m:ss", or "h:mm:ss" from an hour on; rounded up to whole seconds.
  static QString Duration(std::chrono::milliseconds time);

 private:
  Clock clock_;
  std::uint32_t blocks_ = 0;
  // The first position seen after Start and when it came.
  std::optional<std::pair<std::uint32_t, std::chrono::steady_clock::time_point>> first_;
};

}  // namespace corvane::ui
