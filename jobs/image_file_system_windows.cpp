#include "jobs/image_file_system.h"

#include "base/windows_api.h"
#include <io.h>

#include <cerrno>
#include <cstdint>

namespace corvane {

// A file on Windows cannot be a FIFO, and opening a device (COM1, NUL) does
// not wait.
std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

// To the 100 ns the file system keeps.
bool FileState(std::FILE* file, off_t& size, timespec& change) {
  BY_HANDLE_FILE_INFORMATION info{};
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::fileno(file)));
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
    errno = EIO;
    return false;
  }
  size = static_cast<off_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  const std::uint64_t ticks = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                              info.ftLastWriteTime.dwLowDateTime;
  change.tv_sec = static_cast<time_t>(ticks / 10'000'000);
  change.tv_nsec = static_cast<long>(ticks % 10'000'000 * 100);
  return true;
}

}  // namespace corvane
