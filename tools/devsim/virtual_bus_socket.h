#pragma once

#include <string>

namespace corvane::devsim {

// A device's listening socket on the virtual HID bus, made to appear at
// `path` (in the bus folder `folder`) already listening: it is bound and
// listening in a private folder first and then moved in, since the host
// connects to an arrival at once. Non-blocking. -1, with the reason in
// `error`, when it cannot be made.
int PlugVirtualBusSocket(const std::string& folder, const std::string& path, std::string& error);

// Takes the socket off the bus: the file goes, then the listening socket.
void UnplugVirtualBusSocket(const std::string& path, int listenFd);

}  // namespace corvane::devsim
