#include "jobs/image_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

// Opened without blocking: the open of a FIFO without a writer would otherwise
// wait for ever. Reads block again, as the job wants them.
std::FILE* OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* file = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!file) ::close(fd);
  return file;
}

bool FileState(std::FILE* file, off_t& size, timespec& change) {
  struct stat info {};
  if (::fstat(fileno(file), &info) != 0) return false;
  size = info.st_size;
  change = info.st_mtim;
  return true;
}

}  // namespace corvane
