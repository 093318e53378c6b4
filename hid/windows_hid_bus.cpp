#include "hid/windows_hid_bus.h"

#include "base/windows_api.h"
// hidsdi.h first: hidpi.h needs the types it brings.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <algorithm>
#include <vector>

#include "hid/hid_bus.h"
#include "hid/hidapi_channel.h"

namespace corvane {

namespace {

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

class WindowsHidBus final : public HidBus {
 public:
  ~WindowsHidBus() override {
    if (initialised_) hid_exit();
  }

  std::vector<std::string> Enumerate() override {
    interfaces_ = {};
    skipped_.clear();
    if (!EnsureInitialised()) {
      // Not one interface can be seen; say so where --list and --verbose look.
      skipped_.push_back("(all HID interfaces): the system's HID library could not be loaded");
      return {};
    }
    interfaces_ = EnumerateHidapi();
    return interfaces_.paths;
  }

  std::vector<std::string> Skipped() override { return skipped_; }

  std::optional<HidAttributes> ReadAttributes(const std::string& path) override {
    const auto found = interfaces_.attributes.find(path);
    if (found == interfaces_.attributes.end()) return std::nullopt;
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
  HidapiInterfaces interfaces_;
  std::vector<std::string> skipped_;
};

}  // namespace

std::unique_ptr<HidBus> MakeWindowsHidBus() { return std::make_unique<WindowsHidBus>(); }

}  // namespace corvane
