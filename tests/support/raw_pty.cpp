/*
 * Gives a test the far end of a serial line: Send and Receive work on the master, while the
 * program under test opens the slave by its path. The object owns both descriptors from
 * construction to destruction and throws if no terminal can be had.
 */
#include "tests/support/raw_pty.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tools/devsim/pseudo_terminal.h"

namespace corvane::testing {

RawPty::RawPty() {
  auto pty = devsim::OpenRawPseudoTerminal();
  if (!pty) throw std::runtime_error("no pseudo-terminal");
  master_ = pty->master;
  slave_ = pty->slave;
  slavePath_ = pty->slavePath;
}

RawPty::~RawPty() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void RawPty::Send(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take just part of the bytes, so the loop goes on from where it stopped.
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("pty write failed");
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> RawPty::Receive(std::size_t count, int limitMs) {
  std::vector<std::uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (bytes.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{master_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the deadline decides.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    if (!(fd.revents & POLLIN)) {
      usleep(1000);  // no slave open yet: the master reports a hang-up at once
      continue;
    }
    std::uint8_t chunk[4096];
    // Capped at what is still missing, so surplus bytes stay in the terminal for the next Receive.
    const ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
    if (n > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

// On Linux, asking the master gives the slave's settings.
bool RawPty::SlaveSettings(::termios& out) const { return tcgetattr(master_, &out) == 0; }

bool RawPty::WaitForSlaveInput(std::size_t count, int limitMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (true) {
    int waiting = 0;
    // Counts the waiting bytes without taking them from the host.
    if (ioctl(slave_, TIOCINQ, &waiting) != 0) return false;
    if (static_cast<std::size_t>(waiting) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(1000);
  }
}

}  // namespace corvane::testing
