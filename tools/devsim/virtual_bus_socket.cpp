#include "tools/devsim/virtual_bus_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::devsim {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::copy(path.begin(), path.end(), address.sun_path);
  return true;
}

}  // namespace

int PlugVirtualBusSocket(const std::string& folder, const std::string& path, std::string& error) {
  const std::string staging = folder + "/.devsim-" + std::to_string(::getpid());
  const std::string stagedPath = staging + "/s";
  sockaddr_un address;
  if (!FillAddress(stagedPath, address) || !FillAddress(path, address)) {
    error = "the socket path is too long: " + path;
    return -1;
  }
  FillAddress(stagedPath, address);
  ::mkdir(staging.c_str(), 0700);
  ::unlink(stagedPath.c_str());
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const bool ready = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::chmod(stagedPath.c_str(), 0600) == 0 && ::listen(fd, 8) == 0 &&
                     ::rename(stagedPath.c_str(), path.c_str()) == 0;
  if (!ready) error = "cannot create " + path + ": " + std::strerror(errno);
  ::unlink(stagedPath.c_str());
  ::rmdir(staging.c_str());
  if (!ready && fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

void UnplugVirtualBusSocket(const std::string& path, int listenFd) {
  ::unlink(path.c_str());
  if (listenFd >= 0) ::close(listenFd);
}

}  // namespace corvane::devsim
