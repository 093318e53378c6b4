#pragma once

#include <string>

namespace corvane {

// The device path a port name stands for: a name starting with '/', "./" or
// "../" is a path, with its links followed when it exists; COMn is the device
// the port map's (PortMapFolder, platform/config_paths.h) COMn points to when
// that exists, else /dev/ttyS<n-1>; any other name is the device of that name
// under /dev/ ("pts/3" is /dev/pts/3), as the serial library opens it. Empty
// stays empty. On Windows every name is the
// port's own and comes back unchanged.
std::string ResolvePortName(const std::string& portName);

}  // namespace corvane
