#pragma once

#include <string>

#include "settings/settings_key.h"

namespace corvane {

// One call per window handler that stores a choice, each writing exactly one
// value through the window's own key. A failed write is not reported to the
// user: the status is returned only so that a caller could tell.

// Main window: "app_" values.
SettingsStatus SaveApplicationSelectRs232(SettingsKey& key);  // app_Interface = 0
SettingsStatus SaveApplicationSelectUsb(SettingsKey& key);    // app_Interface = 1
SettingsStatus SaveApplicationPortChange(SettingsKey& key, const std::string& portName);
SettingsStatus SaveApplicationBaudChange(SettingsKey& key, const std::string& baudRate);
SettingsStatus SaveApplicationPathLeave(SettingsKey& key, const std::string& imagePath);
// Runs before the window copies the browsed path into its image path member.
SettingsStatus SaveApplicationBrowse(SettingsKey& key, const std::string& browsePath);

// Boot loader window: "loader_" values.
SettingsStatus SaveBootLoaderSelectRs232(SettingsKey& key);  // loader_Interface = 0
SettingsStatus SaveBootLoaderSelectUsb(SettingsKey& key);    // loader_Interface = 1
SettingsStatus SaveBootLoaderPortChange(SettingsKey& key, const std::string& portName);
SettingsStatus SaveBootLoaderBaudChange(SettingsKey& key, const std::string& baudRate);
SettingsStatus SaveBootLoaderPathLeave(SettingsKey& key, const std::string& imagePath);
SettingsStatus SaveBootLoaderBrowse(SettingsKey& key, const std::string& browsePath);

}  // namespace corvane
