#pragma once

#include <sys/types.h>

#include <string>

namespace corvane::devsim {

// A device's listening socket on the virtual HID bus and the file it was
// given there. The file is known by its inode, so that only that very file is
// ever removed: the bus folder holds the user's other files too.
struct BusSocket {
  int listenFd = -1;  // -1: not on the bus
  dev_t device = 0;
  ino_t inode = 0;
};

// Makes a device's socket appear at `path` (in the bus folder `folder`)
// already listening: it is bound and listening in a private folder first and
// then moved in, since the host connects to an arrival at once. It never
// replaces what is at `path`: a file there is refused. Non-blocking. A socket
// with listenFd -1, with the reason in `error`, when it cannot be made.
BusSocket PlugVirtualBusSocket(const std::string& folder, const std::string& path, std::string& error);

// Takes the socket off the bus: its file goes (unless another file has taken
// its place at `path`, which is left alone), then the listening socket.
void UnplugVirtualBusSocket(const std::string& path, BusSocket& socket);

}  // namespace corvane::devsim
