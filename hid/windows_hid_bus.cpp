#include "hid/windows_hid_bus.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// hidsdi.h first: hidpi.h needs the types it brings.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "hid/hid_bus.h"

namespace corvane {

namespace {

// A pending read looks this often whether it has been cancelled: hidapi has no
// way to wake a read from another thread. Its own read stays pending between
// the slices, so no report is lost to a slice's end.
constexpr int kReadSliceMs = 20;
// Far above any input report a HID device declares (the report length is a
// 16-bit count), so a report is never cut short on its way in.
constexpr std::size_t kMaxReport = 65536;

// Whether any of the interface's input reports carries a report id, from the
// device's own description (its preparsed data). Windows puts the id in front
// of every input report, a 0 for a device without numbered reports, and hidapi
// drops that 0 but keeps any other id: the bus puts the 0 back.
bool UsesNumberedInputReports(const std::string& path) {
  const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool numbered = false;
  PHIDP_PREPARSED_DATA description = nullptr;
  HIDP_CAPS caps{};
  if (HidD_GetPreparsedData(handle, &description) && HidP_GetCaps(description, &caps) == HIDP_STATUS_SUCCESS) {
    USHORT count = caps.NumberInputButtonCaps;
    std::vector<HIDP_BUTTON_CAPS> buttons(count);
    if (count > 0 && HidP_GetButtonCaps(HidP_Input, buttons.data(), &count, description) == HIDP_STATUS_SUCCESS)
      numbered = std::any_of(buttons.begin(), buttons.begin() + count, [](const auto& c) { return c.ReportID != 0; });
    count = caps.NumberInputValueCaps;
    std::vector<HIDP_VALUE_CAPS> values(count);
    if (count > 0 && HidP_GetValueCaps(HidP_Input, values.data(), &count, description) == HIDP_STATUS_SUCCESS)
      numbered = numbered ||
                 std::any_of(values.begin(), values.begin() + count, [](const auto& c) { return c.ReportID != 0; });
  }
  if (description) HidD_FreePreparsedData(description);
  CloseHandle(handle);
  return numbered;
}

class HidapiChannel final : public HidChannel {
 public:
  HidapiChannel(hid_device* device, bool numberedReports)
      : device_(device), numberedReports_(numberedReports), raw_(kMaxReport) {}
  ~HidapiChannel() override { hid_close(device_); }

  // hidapi bounds a write itself (1 s), well inside any limit the link uses.
  bool Write(std::span<const std::uint8_t> report, std::chrono::milliseconds) override {
    if (cancelled_ || report.empty()) return false;
    const int written = hid_write(device_, report.data(), report.size());
    if (written < 0) gone_ = true;
    // Windows pads a report to the device's longest; that counts as whole.
    return written >= static_cast<int>(report.size());
  }

  // The device's own identity, read through the open handle.
  std::optional<HidAttributes> Attributes() override {
    const hid_device_info* info = hid_get_device_info(device_);
    if (!info) return std::nullopt;
    return HidAttributes{info->vendor_id, info->product_id, info->release_number};
  }

  bool Gone() const override { return gone_; }

  HidReadResult Read(std::span<std::uint8_t> buffer) override {
    const std::size_t size = buffer.size();
    for (;;) {
      if (cancelled_) return {HidReadResult::Outcome::Cancelled};
      const int got = hid_read_timeout(device_, raw_.data(), raw_.size(), kReadSliceMs);
      if (got < 0) {
        gone_ = true;
        return {HidReadResult::Outcome::Failed};
      }
      if (got == 0) continue;
      const auto length = static_cast<std::size_t>(got);
      if (numberedReports_) {
        std::memcpy(buffer.data(), raw_.data(), std::min(length, size));
        return {HidReadResult::Outcome::Report, length};
      }
      if (size > 0) buffer[0] = 0;
      if (size > 1) std::memcpy(buffer.data() + 1, raw_.data(), std::min(length, size - 1));
      return {HidReadResult::Outcome::Report, length + 1};
    }
  }

  void Cancel() override { cancelled_ = true; }

 private:
  hid_device* const device_;
  const bool numberedReports_;
  std::vector<unsigned char> raw_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> gone_{false};
};

class WindowsHidBus final : public HidBus {
 public:
  ~WindowsHidBus() override {
    if (initialised_) hid_exit();
  }

  std::vector<std::string> Enumerate() override {
    std::vector<std::string> paths;
    attributes_.clear();
    skipped_.clear();
    if (!EnsureInitialised()) {
      // Not one interface can be seen; say so where --list and --verbose look.
      skipped_.push_back("(all HID interfaces): the system's HID library could not be loaded");
      return paths;
    }
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* info = list; info; info = info->next) {
      paths.emplace_back(info->path);
      attributes_[info->path] = HidAttributes{info->vendor_id, info->product_id, info->release_number};
    }
    hid_free_enumeration(list);
    return paths;
  }

  std::vector<std::string> Skipped() override { return skipped_; }

  std::optional<HidAttributes> ReadAttributes(const std::string& path) override {
    const auto found = attributes_.find(path);
    if (found == attributes_.end()) return std::nullopt;
    return found->second;
  }

  // hidapi opens the interface for reading and writing whatever the access.
  std::unique_ptr<HidChannel> Open(const std::string& path, HidAccess) override {
    if (!EnsureInitialised()) return nullptr;
    hid_device* device = hid_open_path(path.c_str());
    if (!device) return nullptr;
    return std::make_unique<HidapiChannel>(device, UsesNumberedInputReports(path));
  }

  // Arrivals and removals reach HidDeviceNotifier as window messages.
  int ChangeDescriptor() override { return -1; }
  std::vector<HidDeviceChange> TakeChanges() override { return {}; }

 private:
  bool EnsureInitialised() {
    if (!initialised_) initialised_ = hid_init() == 0;
    return initialised_;
  }

  bool initialised_ = false;
  std::map<std::string, HidAttributes> attributes_;
  std::vector<std::string> skipped_;
};

}  // namespace

std::unique_ptr<HidBus> MakeWindowsHidBus() { return std::make_unique<WindowsHidBus>(); }

}  // namespace corvane
