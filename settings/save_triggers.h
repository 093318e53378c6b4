#pragma once

#include <cstdint>
#include <string>

#include "settings/settings_key.h"
#include "settings/value_names.h"

namespace corvane {

// What a window's handlers store when they see a choice change, each call
// writing exactly one of the window's values (`names`) through its own key. A
// failed write is not reported to the user: the status is returned only so
// that a caller could tell.

// The interface radio button clicked: 0 RS232, 1 USB, as a number.
SettingsStatus SaveInterface(SettingsKey& key, const WindowValueNames& names, std::uint32_t choice);
SettingsStatus SavePortName(SettingsKey& key, const WindowValueNames& names, const std::string& portName);
SettingsStatus SaveBaudRate(SettingsKey& key, const WindowValueNames& names, const std::string& baudRate);
// The path box left, or a file browsed (then before the window copies the
// browsed path into its image path member).
SettingsStatus SaveImagePath(SettingsKey& key, const WindowValueNames& names, const std::string& imagePath);

}  // namespace corvane
