#pragma once

#include <hidapi.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "hid/hid_bus.h"

namespace corvane {

// One open interface through hidapi, on hidraw and on Windows alike. Reports
// without a number come from hidapi without their id; the channel puts the 0
// in front of each, so the link always sees the id first.
class HidapiChannel final : public HidChannel {
 public:
  HidapiChannel(hid_device* device, bool numberedReports);
  ~HidapiChannel() override;

  // The system bounds a write itself (hidraw's USB driver gives up after 5 s,
  // hidapi on Windows after 1 s), well inside any limit the link uses.
  bool Write(std::span<const std::uint8_t> report, std::chrono::milliseconds) override;
  // The device's own identity, read through the open node; hidraw reuses
  // node numbers, so the path alone does not say which device this is.
  std::optional<HidAttributes> Attributes() override;
  bool Gone() const override { return gone_; }
  HidReadResult Read(std::span<std::uint8_t> buffer) override;
  void Cancel() override { cancelled_ = true; }

 private:
  hid_device* const device_;
  const bool numberedReports_;
  std::vector<unsigned char> raw_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> gone_{false};
};

// The interfaces hidapi lists, with what the list says of each.
struct HidapiInterfaces {
  std::vector<std::string> paths;
  std::map<std::string, HidAttributes> attributes;
  std::map<std::string, std::string> serialNumbers;
};

HidapiInterfaces EnumerateHidapi();

}  // namespace corvane
