/*
 * Puts a listening Unix socket on the bus folder in one step and takes it off again. Plugging
 * binds and listens in a temporary folder, then renames the socket file to its public path. The
 * file's device and inode numbers travel in BusSocket, and unplugging compares them before it
 * removes anything.
 */
#include "tools/devsim/virtual_bus_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // renameat2
#include <cstring>

namespace corvane::devsim {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // Leaves room for the ending zero, which the cleared address supplies: a 108-byte sun_path takes
  // at most 107 characters.
  if (path.size() >= sizeof address.sun_path) return false;
  std::copy(path.begin(), path.end(), address.sun_path);
  return true;
}

}  // namespace

BusSocket PlugVirtualBusSocket(const std::string& folder, const std::string& path, std::string& error) {
  BusSocket socket;
  // A private folder of a name no one else has (the staged socket's path
  // must fit a socket address too, so the name is short).
  std::string staging = folder + "/.devsim-XXXXXX";
  sockaddr_un address;
  // Both lengths are checked before anything is created. mkdtemp replaces the X's one for one, so
  // the staged length holds.
  if (!FillAddress(staging + "/s", address) || !FillAddress(path, address)) {
    error = "the socket path is too long: " + path;
    return socket;
  }
  if (::mkdtemp(staging.data()) == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return socket;
  }
  const std::string stagedPath = staging + "/s";
  FillAddress(stagedPath, address);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  struct stat file {};
  // The inode is read before the move; a rename within one file system keeps it.
  const bool listening = bound && ::lstat(stagedPath.c_str(), &file) == 0 &&
                         ::chmod(stagedPath.c_str(), 0600) == 0 && ::listen(fd, 8) == 0;
  // Moved in only where nothing is: whatever is at `path` is not ours.
  const bool movedIn =
      listening && ::renameat2(AT_FDCWD, stagedPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
  if (!movedIn) {
    // The message is built before the clean-up calls, which could overwrite errno.
    error = "cannot create " + path + ": " +
            (listening && errno == EEXIST ? "something is already there (another device, or a file)"
                                          : std::strerror(errno));
    if (bound) ::unlink(stagedPath.c_str());
    if (fd >= 0) ::close(fd);
  }
  ::rmdir(staging.c_str());
  if (movedIn) socket = {fd, file.st_dev, file.st_ino};
  return socket;
}

void UnplugVirtualBusSocket(const std::string& path, BusSocket& socket) {
  struct stat file {};
  if (socket.listenFd >= 0 && ::lstat(path.c_str(), &file) == 0 && file.st_dev == socket.device &&
      file.st_ino == socket.inode)
    ::unlink(path.c_str());
  if (socket.listenFd >= 0) ::close(socket.listenFd);
  // Back to listenFd -1, so a second call does nothing.
  socket = {};
}

}  // namespace corvane::devsim
