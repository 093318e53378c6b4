#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "settings/settings_status.h"

namespace corvane {

// One value as the store holds it: its type number and its exact bytes.
struct ValueQuery {
  SettingsStatus status = settings_status::kOk;  // kFileNotFound when there is no such value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> bytes;
};

// An open key of a store. Closed when destroyed.
class KeyHandle {
 public:
  virtual ~KeyHandle() = default;
  virtual ValueQuery QueryValue(std::string_view name) = 0;
  // Stores the value with exactly this type and these bytes, replacing any
  // value of that name.
  virtual SettingsStatus SetValue(std::string_view name, std::uint32_t type,
                                  std::span<const std::uint8_t> bytes) = 0;
};

struct OpenedKey {
  SettingsStatus status = settings_status::kOk;
  std::unique_ptr<KeyHandle> handle;  // set only when status is 0
};

// A per-user store of registry-like keys: a key is named by its path,
// components separated by '\', and holds named, typed values. Key paths and
// value names compare without regard to the case of ASCII letters.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // Opens an existing key; kFileNotFound when there is none.
  virtual OpenedKey OpenKey(std::string_view path) = 0;
  // Opens the key, first creating it and any missing key on its path.
  virtual OpenedKey CreateKey(std::string_view path) = 0;
};

// The store of the user running the program.
std::unique_ptr<SettingsStore> CurrentUserSettingsStore();

}  // namespace corvane
