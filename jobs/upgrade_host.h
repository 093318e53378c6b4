#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// What an upgrade job uses of its window. Jobs and the HID listener call these
// from their own threads; every implementation carries each call out on its
// user-interface thread and returns when it is done (see RunOnUiThread).
class UpgradeHost {
 public:
  virtual ~UpgradeHost() = default;

  // `text` is a counted byte string and may hold any byte; a host that shows
  // zero-terminated text drops everything from the first zero byte on.
  virtual void AppendLog(const std::string& text) = 0;
  virtual std::string GetImagePathText() = 0;
  virtual std::string GetPortName() = 0;
  virtual std::string GetBaudRate() = 0;
  virtual void SetProgressRange(std::uint32_t max) = 0;
  virtual void SetProgressPos(std::uint32_t pos) = 0;

  // Why a step failed, in words for a technician; never part of the log. The
  // windows do not show it; the command line does when asked to.
  virtual void Diagnose(const std::string& /*reason*/) {}
};

// The part of a log text that a zero-terminated text box shows.
inline std::string VisibleLogText(const std::string& text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace corvane
