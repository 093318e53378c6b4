#include "settings/registry_settings_store.h"

#include "base/windows_api.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane {

namespace {

using settings_status::kAccessDenied;
using settings_status::kCantRead;
using settings_status::kCantWrite;
using settings_status::kFileNotFound;
using settings_status::kInvalidHandle;
using settings_status::kInvalidParameter;
using settings_status::kKeyDeleted;
using settings_status::kMoreData;
using settings_status::kOk;

// KEY_READ | KEY_WRITE: what the windows ask for on every open and create.
constexpr REGSAM kKeyAccess = 0x2001F;
// A value that keeps growing between the size query and the read is read
// again, a few times at most.
constexpr int kQueryRounds = 4;

SettingsStatus StatusOf(LSTATUS result, SettingsStatus otherwise) {
  switch (result) {
    case ERROR_SUCCESS: return kOk;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kFileNotFound;
    case ERROR_ACCESS_DENIED: return kAccessDenied;
    case ERROR_INVALID_HANDLE: return kInvalidHandle;
    case ERROR_INVALID_PARAMETER: return kInvalidParameter;
    case ERROR_MORE_DATA: return kMoreData;
    case ERROR_KEY_DELETED: return kKeyDeleted;
    default: return otherwise;
  }
}

// The registry takes names as zero-terminated texts: one holding a zero byte
// would name another value, or key, than the one asked for.
bool Terminable(std::string_view text) { return text.find('\0') == std::string_view::npos; }

class RegistryKey final : public KeyHandle {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() override { RegCloseKey(key_); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  ValueQuery QueryValue(std::string_view name) override {
    if (!Terminable(name)) return {kInvalidParameter};
    const std::string text(name);
    for (int round = 0; round < kQueryRounds; ++round) {
      DWORD type = 0;
      DWORD size = 0;
      LSTATUS result = RegQueryValueExA(key_, text.c_str(), nullptr, &type, nullptr, &size);
      if (result != ERROR_SUCCESS) return {StatusOf(result, kCantRead)};
      // For texts the size asked for first may be that of the stored form,
      // larger than the ANSI bytes; the read says how many there are.
      std::vector<std::uint8_t> bytes(size);
      DWORD got = size;
      result = RegQueryValueExA(key_, text.c_str(), nullptr, &type, bytes.empty() ? nullptr : bytes.data(),
                                &got);
      if (result == ERROR_MORE_DATA) continue;
      if (result != ERROR_SUCCESS) return {StatusOf(result, kCantRead)};
      bytes.resize(got);
      return {kOk, type, std::move(bytes)};
    }
    return {kCantRead};
  }

  SettingsStatus SetValue(std::string_view name, std::uint32_t type, std::span<const std::uint8_t> bytes) override {
    if (!Terminable(name)) return kInvalidParameter;
    const std::string text(name);
    return StatusOf(RegSetValueExA(key_, text.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
                    kCantWrite);
  }

 private:
  const HKEY key_;
};

OpenedKey Held(LSTATUS result, HKEY key, SettingsStatus otherwise) {
  if (result != ERROR_SUCCESS) return {StatusOf(result, otherwise), nullptr};
  return {kOk, std::make_unique<RegistryKey>(key)};
}

}  // namespace

OpenedKey RegistrySettingsStore::OpenKey(std::string_view path) {
  if (!Terminable(path)) return {kInvalidParameter, nullptr};
  HKEY key = nullptr;
  const LSTATUS result = RegOpenKeyExA(HKEY_CURRENT_USER, std::string(path).c_str(), 0, kKeyAccess, &key);
  return Held(result, key, kCantRead);
}

OpenedKey RegistrySettingsStore::CreateKey(std::string_view path) {
  if (!Terminable(path)) return {kInvalidParameter, nullptr};
  HKEY key = nullptr;
  DWORD disposition = 0;  // whether the key is new is not passed on
  const LSTATUS result = RegCreateKeyExA(HKEY_CURRENT_USER, std::string(path).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr, &key, &disposition);
  return Held(result, key, kCantWrite);
}

std::unique_ptr<SettingsStore> CurrentUserSettingsStore() { return std::make_unique<RegistrySettingsStore>(); }

}  // namespace corvane
