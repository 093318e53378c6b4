#pragma once

#include <string>

namespace corvane {

// Where the program keeps what belongs to the user: one rule for every
// per-user file, so the settings and the serial port map always sit side by
// side. All three are absolute paths.

// $XDG_CONFIG_HOME/corvane (default ~/.config/corvane, with the home folder
// from the password database when HOME is unset, empty or relative).
std::string ConfigFolder();

// The per-user port map: a folder of symbolic links, COMn pointing at a device.
std::string PortMapFolder();

// The settings store file.
std::string SettingsDatabasePath();

}  // namespace corvane
