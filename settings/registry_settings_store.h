#pragma once

#include <string_view>

#include "settings/settings_store.h"

namespace corvane {

// The store on Windows: the current user's part of the registry
// (HKEY_CURRENT_USER), through the ANSI registry calls, so each value keeps
// its registry type and its bytes as the system's own programs see them. Every
// open key is a registry handle of its own, opened for reading and writing
// (0x2001F); keys are non-volatile and made with default security.
class RegistrySettingsStore : public SettingsStore {
 public:
  OpenedKey OpenKey(std::string_view path) override;
  OpenedKey CreateKey(std::string_view path) override;
};

}  // namespace corvane
