/*
 * Makes the pseudo-terminal that takes the place of a serial cable and reads back the line rate
 * its host has chosen, as a plain number.
 */
#include "tools/devsim/pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

namespace corvane::devsim {

std::optional<PseudoTerminal> OpenRawPseudoTerminal() {
  PseudoTerminal pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0) return std::nullopt;
  // The slave can be opened only once it is granted and unlocked, and || keeps that order; a
  // failure closes the master, which no one else holds yet.
  if (grantpt(pty.master) != 0 || unlockpt(pty.master) != 0 ||
      (pty.slave = ::open(ptsname(pty.master), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    ::close(pty.master);
    return std::nullopt;
  }
  pty.slavePath = ptsname(pty.master);
  termios tio{};
  tcgetattr(pty.slave, &tio);
  cfmakeraw(&tio);
  // cfmakeraw leaves the speed alone, so it is set separately.
  cfsetspeed(&tio, B9600);
  tcsetattr(pty.slave, TCSANOW, &tio);
  return pty;
}

int HostLineRate(int masterFd) {
  constexpr std::pair<speed_t, int> kRates[] = {{B1200, 1200},   {B2400, 2400},     {B4800, 4800},
                                                {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
                                                {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  termios tio{};
  // On the master side this reads the slave's settings, i.e. the host's.
  if (tcgetattr(masterFd, &tio) != 0) return 0;
  for (const auto& [speed, rate] : kRates)
    if (speed == cfgetospeed(&tio)) return rate;
  return 0;
}

}  // namespace corvane::devsim
