/*
 * Holds at most one open key and turns numbers and texts into typed bytes on the way to the store,
 * and back through the Check functions on the way out. Open and Create both end in Hold, which
 * installs the handle together with its access mask. Reads and writes test the handle first, then
 * the mask, and only then call the store.
 */
#include "settings/settings_key.h"

#include <array>
#include <utility>
#include <vector>

namespace corvane {

using settings_status::kAccessDenied;
using settings_status::kInvalidHandle;
using settings_status::kOk;

// The new key is already open when the assignment destroys the old handle. access_ must change
// along with handle_, since the later checks take it as the held key's rights.
SettingsStatus SettingsKey::Hold(OpenedKey opened, std::uint32_t access) {
  if (opened.status != kOk) return opened.status;
  handle_ = std::move(opened.handle);
  access_ = access;
  return kOk;
}

// The mask is not passed to the store: it is enforced only by this class's own checks.
SettingsStatus SettingsKey::Open(SettingsStore& root, std::string_view path, std::uint32_t access) {
  return Hold(root.OpenKey(path), access);
}

SettingsStatus SettingsKey::Create(SettingsStore& root, std::string_view path,
                                   std::uint32_t access) {
  return Hold(root.CreateKey(path), access);
}

SettingsStatus SettingsKey::Close() {
  handle_.reset();
  access_ = 0;
  return kOk;
}

NumberRead SettingsKey::ReadDword(std::string_view name) const {
  if (!handle_) return {kInvalidHandle, 0};
  if ((access_ & key_access::kQueryValue) == 0) return {kAccessDenied, 0};
  const ValueQuery value = handle_->QueryValue(name);
  if (value.status != kOk) return {value.status, 0};
  return CheckNumberValue(value.type, value.bytes);
}

TextRead SettingsKey::ReadText(std::string_view name) const {
  if (!handle_) return {kInvalidHandle, {}};
  if ((access_ & key_access::kQueryValue) == 0) return {kAccessDenied, {}};
  const ValueQuery value = handle_->QueryValue(name);
  if (value.status != kOk) return {value.status, {}};
  return CheckTextValue(value.type, value.bytes);
}

SettingsStatus SettingsKey::WriteDword(std::string_view name, std::uint32_t number) {
  if (!handle_) return kInvalidHandle;
  if ((access_ & key_access::kSetValue) == 0) return kAccessDenied;
  // Shifting fixes the byte order whatever the host's: 0x2001F is stored as 1F 00 02 00.
  const std::array<std::uint8_t, 4> bytes = {
      static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
      static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
  return handle_->SetValue(name, value_type::kNumber, bytes);
}

SettingsStatus SettingsKey::WriteText(std::string_view name, std::string_view text) {
  if (!handle_) return kInvalidHandle;
  if ((access_ & key_access::kSetValue) == 0) return kAccessDenied;
  // Without a zero byte find gives npos and substr keeps the whole text: "COM3" becomes 5 bytes,
  // an empty text becomes one.
  const std::string_view stored = text.substr(0, text.find('\0'));
  std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
  bytes.push_back(0);
  return handle_->SetValue(name, value_type::kText, bytes);
}

}  // namespace corvane
