#pragma once

#include <string>

namespace corvane {

// What a port name stands for, found once when a port is chosen and carried
// from there, so that every text naming the port says the same device.
struct ResolvedPort {
  enum class Source {
    Path,             // a device path or a name the system opens as it is, no link followed
    PathThroughLink,  // a path whose links were followed to the device
    PortMapLink,   // COMn through the port map's link
    DanglingLink,  // COMn whose port-map link points nowhere
    NoLink,        // COMn without a port-map link: /dev/ttyS<n-1>
  };
  std::string name;    // as the user gave it
  std::string device;  // what is opened
  Source source = Source::Path;
  std::string link;        // PortMapLink, DanglingLink: the port map's link
  std::string linkTarget;  // DanglingLink: where the link points
};

// The device a port name stands for: a name starting with '/', "./" or "../"
// is a path, with its links followed when it exists; COMn is the device the
// port map's (PortMapFolder, platform/config_paths.h) COMn points to when that
// exists, else /dev/ttyS<n-1>; a port-map link that points nowhere stays the
// device, so the open fails on it rather than on another port. Any other name
// is the device of that name under /dev/ ("pts/3" is /dev/pts/3), as the
// serial library opens it. Empty stays empty. On Windows every name is the
// port's own and comes back unchanged.
ResolvedPort ResolvePort(const std::string& portName);

// The name with what it stands for, for every text that names the port:
//   COM1 (/dev/ttyUSB0)                                     through the port map
//   COM1 (/dev/ttyS0: no port-map link)                     no link
//   COM2 (/home/u/.config/corvane/ports/COM2 -> /dev/ttyUSB9: points nowhere)
//   /dev/serial/by-id/usb-X (/dev/ttyUSB0)                  a path whose links were followed
//   /dev/ttyUSB0, pts/3                                     a path as it is (and every Windows name)
std::string DescribePort(const ResolvedPort& port);

}  // namespace corvane
