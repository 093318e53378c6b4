#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "settings/settings_store.h"
#include "settings/value_checks.h"

namespace corvane {

// Access rights asked for when a key is opened, numbered as the registry's.
namespace key_access {
inline constexpr std::uint32_t kQueryValue = 0x0001;
inline constexpr std::uint32_t kSetValue = 0x0002;
inline constexpr std::uint32_t kReadWrite = 0x2001F;  // read and write: what the windows ask for
}  // namespace key_access

// A window's handle on the settings key: one open key, or none. It is neither
// copied nor shared; destroying it closes the key. Every operation returns 0
// on success, otherwise an error code (settings_status.h).
class SettingsKey {
 public:
  SettingsKey() = default;
  ~SettingsKey() = default;
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  // Opens an existing key of `root`. On success a key held before is closed
  // and the new one held instead; on failure the key held before stays.
  SettingsStatus Open(SettingsStore& root, std::string_view path, std::uint32_t access);
  // As Open, first creating the key and any missing key on its path. Whether
  // the key was new is not passed on.
  SettingsStatus Create(SettingsStore& root, std::string_view path, std::uint32_t access);
  // Closes the key if one is held; afterwards none is held.
  SettingsStatus Close();

  bool IsOpen() const { return handle_ != nullptr; }

  // A number value: type 4 with exactly 4 bytes.
  NumberRead ReadDword(std::string_view name) const;
  // A text value, checked as CheckTextValue says.
  TextRead ReadText(std::string_view name) const;
  // Stores a number as type 4, 4 bytes little-endian.
  SettingsStatus WriteDword(std::string_view name, std::uint32_t number);
  // Stores the text up to its first zero byte as type 1, followed by one zero
  // byte. With no key held nothing is stored.
  SettingsStatus WriteText(std::string_view name, std::string_view text);

 private:
  SettingsStatus Hold(OpenedKey opened, std::uint32_t access);

  std::unique_ptr<KeyHandle> handle_;
  std::uint32_t access_ = 0;
};

}  // namespace corvane
