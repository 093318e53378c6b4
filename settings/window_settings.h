#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings_key.h"

namespace corvane {

// The settings key of both windows, under the current user's store.
inline constexpr std::string_view SettingsPath = "Software\\TALVEN\\Corvane V2.0";

// The four members a window keeps in the store. The window fills them with its
// own defaults before loading; a load leaves a member alone unless it reads a
// good stored value for it.
struct SettingsMembers {
  std::int32_t interface = 0;  // 0 RS232, 1 USB; any other stored number is passed on
  std::string portName;
  std::string baudRate;
  std::string imagePath;
};

// Reads the value into the member; when the read fails (missing, wrong type,
// not terminated, too long) the member keeps its value and that value is
// written back under the same name with the member's type.
void ReadOrRepair(SettingsKey& key, std::string_view name, std::int32_t& member);
void ReadOrRepair(SettingsKey& key, std::string_view name, std::string& member);

// The main window's load. Opens the key into `key` and reads or repairs the
// four app_ values. When there is no key it is created, and all eight values
// are written from `members` (app_ and loader_ alike) without reading
// anything. When the key is there but cannot be opened, or can be neither
// opened nor created, `members` and `key` stay as they are. The store is the
// current user's unless one is given.
void LoadApplicationSettings(SettingsKey& key, SettingsMembers& members);
void LoadApplicationSettings(SettingsKey& key, SettingsMembers& members, SettingsStore& root);

// The boot loader window's load. Opens the key into `key` and reads or repairs
// the four loader_ values; when the key cannot be opened, nothing changes and
// the key is not created.
void LoadBootLoaderSettings(SettingsKey& key, SettingsMembers& members);

}  // namespace corvane
