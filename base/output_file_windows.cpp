#include "base/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace corvane {

// A file on Windows cannot be a FIFO, and opening a device (NUL, COM1) does
// not wait; a link there needs a privilege to make.
Result<int> OpenOutputFile(const std::string& path, OutputMode mode) {
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT |
                                           (mode == OutputMode::Append ? _O_APPEND : 0),
                         _S_IREAD | _S_IWRITE);
  if (fd < 0) return Failed{std::strerror(errno)};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::_close(fd);
    return Failed{kNotRegularFile};
  }
  if (mode == OutputMode::Replace && ::_chsize_s(fd, 0) != 0) {
    const std::string problem = std::strerror(errno);
    ::_close(fd);
    return Failed{problem};
  }
  return fd;
}

}  // namespace corvane
