#pragma once

#include <optional>
#include <string>

namespace corvane::devsim {

// A new pseudo-terminal whose slave is raw at 9600 baud before any host opens
// it: a fresh one echoes and translates. The caller owns both descriptors.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  std::string slavePath;
};
std::optional<PseudoTerminal> OpenRawPseudoTerminal();

// The rate the host has set on the slave, read through the master; 0 when it
// cannot be read or is none of the usual rates.
int HostLineRate(int masterFd);

}  // namespace corvane::devsim
