#include "hid/hidapi_channel.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// A pending read looks this often whether it has been cancelled: hidapi has no
// way to wake a read from another thread, and this keeps the end of a read
// well inside 100 ms at no measurable cost. On Windows its own read stays
// pending between the slices, so no report is lost to a slice's end.
constexpr int kReadSliceMs = 20;
// Far above any input report: hidraw hands out at most 16384 bytes (the
// kernel's HID_MAX_BUFFER_SIZE) and Windows counts a report's length in 16
// bits, so a report is never cut short on its way in.
constexpr std::size_t kMaxReport = 65536;

// hidapi's serial number is a wide string; USB string descriptors on these
// devices are plain ASCII, anything else shows as '?'.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text && *text; ++text) narrow += (*text >= 0x20 && *text < 0x7F) ? static_cast<char>(*text) : '?';
  return narrow;
}

}  // namespace

HidapiChannel::HidapiChannel(hid_device* device, bool numberedReports)
    : device_(device), numberedReports_(numberedReports), raw_(kMaxReport) {}

HidapiChannel::~HidapiChannel() { hid_close(device_); }

bool HidapiChannel::Write(std::span<const std::uint8_t> report, std::chrono::milliseconds) {
  if (cancelled_ || report.empty()) return false;
  const int written = hid_write(device_, report.data(), report.size());
  if (written < 0) gone_ = true;
  // Windows pads a report to the device's longest; that counts as whole.
  return written >= static_cast<int>(report.size());
}

std::optional<HidAttributes> HidapiChannel::Attributes() {
  const hid_device_info* info = hid_get_device_info(device_);
  if (!info) return std::nullopt;
  return HidAttributes{info->vendor_id, info->product_id, info->release_number};
}

HidReadResult HidapiChannel::Read(std::span<std::uint8_t> buffer) {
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

HidapiInterfaces EnumerateHidapi() {
  HidapiInterfaces interfaces;
  hid_device_info* list = hid_enumerate(0, 0);
  for (const hid_device_info* info = list; info; info = info->next) {
    interfaces.paths.emplace_back(info->path);
    interfaces.attributes[info->path] = HidAttributes{info->vendor_id, info->product_id, info->release_number};
    interfaces.serialNumbers[info->path] = Narrow(info->serial_number);
  }
  hid_free_enumeration(list);
  return interfaces;
}

}  // namespace corvane
