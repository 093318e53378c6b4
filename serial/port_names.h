#pragma once

#include <string>

namespace corvane {

// Folder of per-user port links: $XDG_CONFIG_HOME/corvane/ports (default
// ~/.config/corvane/ports, with the home folder from the password database
// when HOME is unset, empty or relative); COMn there is a symbolic link to a
// device. Always an absolute path.
std::string PortMapFolder();

// The device path a port name stands for: a name starting with '/' is a path,
// with its links followed when it exists; COMn is the device the port map's
// COMn points to when that exists, else /dev/ttyS<n-1>; any other name is left
// to the serial library. Empty stays empty.
std::string ResolvePortName(const std::string& portName);

}  // namespace corvane
