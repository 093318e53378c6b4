#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/upgrade_host.h"

namespace corvane::testing {

// An UpgradeHost that records every call, from whatever thread it comes.
class RecordingHost : public UpgradeHost {
 public:
  RecordingHost(std::string imagePath, std::string portName, std::string baudRate);

  void AppendLog(const std::string& text) override;
  std::string GetImagePathText() override;
  std::string GetPortName() override;
  std::string GetBaudRate() override;
  void SetProgressRange(std::uint32_t max) override;
  void SetProgressPos(std::uint32_t pos) override;

  std::vector<std::string> Lines() const;
  std::size_t LineCount() const;  // without copying the lines
  std::string Log() const;  // all lines joined
  std::uint32_t RangeMax() const;
  std::vector<std::uint32_t> Positions() const;

 private:
  mutable std::mutex mutex_;
  std::string imagePath_, portName_, baudRate_;
  std::vector<std::string> lines_;
  std::uint32_t rangeMax_ = 0xFFFFFFFF;
  std::vector<std::uint32_t> positions_;
};

}  // namespace corvane::testing
