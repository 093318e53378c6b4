#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace corvane {

namespace {

constexpr char kNotRegular[] = "not a regular file";

bool IsRegular(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

#ifdef _WIN32

// A file on Windows cannot be a FIFO, and opening a device (NUL, COM1) does
// not wait; a link there needs a privilege to make.
int OpenOutputFile(const std::string& path, OutputMode mode, std::string& problem) {
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT |
                                           (mode == OutputMode::Append ? _O_APPEND : 0),
                         _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    problem = std::strerror(errno);
    return -1;
  }
  if (!IsRegular(fd)) {
    ::_close(fd);
    problem = kNotRegular;
    return -1;
  }
  if (mode == OutputMode::Replace && ::_chsize_s(fd, 0) != 0) {
    problem = std::strerror(errno);
    ::_close(fd);
    return -1;
  }
  return fd;
}

#else

int OpenOutputFile(const std::string& path, OutputMode mode, std::string& problem) {
  return OpenOutputFileFor(path, mode, ::geteuid(), problem);
}

int OpenOutputFileFor(const std::string& path, OutputMode mode, uid_t account, std::string& problem) {
  // The last part of the path only: the folders on the way are the user's choice.
  bool followLink = false;
  if (struct stat link {}; ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (link.st_uid != account && link.st_uid != 0) {
      problem = "a symbolic link owned by another account";
      return -1;
    }
    followLink = true;
  }
  // Without O_NOFOLLOW a link made after the look above would be followed.
  const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                    (mode == OutputMode::Append ? O_APPEND : 0) | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    // ENXIO: a FIFO that no one reads; ELOOP: a link that appeared meanwhile.
    problem = errno == ENXIO ? kNotRegular : errno == ELOOP ? "a symbolic link owned by another account"
                                                            : std::strerror(errno);
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (!IsRegular(fd) || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    problem = kNotRegular;
    ::close(fd);
    return -1;
  }
  if (mode == OutputMode::Replace && ::ftruncate(fd, 0) != 0) {
    problem = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

#endif

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace corvane
