#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/output_file_for.h"

namespace corvane {

namespace {

constexpr char kForeignLink[] = "a symbolic link owned by another account";

bool IsRegular(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

Result<int> OpenOutputFile(const std::string& path, OutputMode mode) {
  return OpenOutputFileFor(path, mode, ::geteuid());
}

Result<int> OpenOutputFileFor(const std::string& path, OutputMode mode, uid_t account) {
  // The last part of the path only: the folders on the way are the user's choice.
  bool followLink = false;
  if (struct stat link {}; ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (link.st_uid != account && link.st_uid != 0) return Failed{kForeignLink};
    followLink = true;
  }
  // Without O_NOFOLLOW a link made after the look above would be followed.
  const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                    (mode == OutputMode::Append ? O_APPEND : 0) | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    // ENXIO: a FIFO that no one reads; ELOOP: a link that appeared meanwhile.
    return Failed{errno == ENXIO ? kNotRegularFile : errno == ELOOP ? kForeignLink : std::strerror(errno)};
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (!IsRegular(fd) || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return Failed{kNotRegularFile};
  }
  if (mode == OutputMode::Replace && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    return Failed{std::strerror(error)};
  }
  return fd;
}

}  // namespace corvane
