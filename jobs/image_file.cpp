#include "jobs/image_file.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

#ifdef _WIN32

// A file on Windows cannot be a FIFO, and opening a device (COM1, NUL) does
// not wait; only a regular file has a length to announce and blocks to read.
std::FILE* OpenRegularFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kMaxImageLength) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// The open file's size and last change, to the 100 ns the file system keeps.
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

#else

// Opened without blocking and checked before anything reads it: the open of a
// FIFO without a writer would otherwise wait for ever, and only a regular
// file has a length to announce and blocks to read. The size word cannot
// announce more than kMaxImageLength bytes.
std::FILE* OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info {};
  const bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      static_cast<std::uint64_t>(info.st_size) <= kMaxImageLength;
  const int flags = usable ? ::fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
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

#endif

}  // namespace

bool ImageFile::Open(const std::string& pathText) {
  Close();
  if (pathText.empty()) return false;
  file_ = OpenRegularFile(pathText);
  measured_ = false;
  bytesRead_ = 0;
  sha256_.reset();
  readFailure_.clear();
  return file_ != nullptr;
}

void ImageFile::Close() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

std::string DescribeImageOpenFailure(const std::string& pathText) {
  if (pathText.empty()) return "no image file chosen";
  struct stat info {};
  if (stat(pathText.c_str(), &info) != 0) return "cannot open \"" + pathText + "\": " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "\"" + pathText + "\" is not a regular file";
  if (static_cast<std::uint64_t>(info.st_size) > kMaxImageLength)
    return "\"" + pathText + "\" is larger than the size word can announce";
  if (std::FILE* file = OpenRegularFile(pathText)) {
    std::fclose(file);
    return "cannot open \"" + pathText + "\"";
  }
  return "cannot open \"" + pathText + "\": " + std::strerror(errno);
}

std::uint32_t BlockCount(std::int32_t length) {
  const auto bytes = static_cast<std::uint32_t>(length);
  std::uint32_t count = bytes >> 8;
  if (count * kBlockSize != bytes) ++count;
  return count;
}

std::int32_t ImageLength(std::FILE* file) {
  // Offsets of 64 bits: a long has 32 on Windows, and an image may have more.
  const off_t position = ::ftello(file);
  ::fseeko(file, 0, SEEK_END);
  const off_t end = ::ftello(file);
  ::fseeko(file, position, SEEK_SET);
  return static_cast<std::int32_t>(end);
}

void ImageFile::Measure() {
  off_t size = 0;
  (void)FileState(file_, size, measuredChange_);
  length_ = ImageLength(file_);
  measuredSize_ = static_cast<off_t>(static_cast<std::uint32_t>(length_));
  blockCount_ = BlockCount(length_);
  measured_ = true;
  bytesRead_ = 0;
  sha256_.reset();
}

std::string ImageFile::Sha256() const { return sha256_.resultView().toByteArray().toHex().toStdString(); }

bool ImageFile::ReadNextBlock(std::span<std::uint8_t, kBlockSize> block) {
  off_t currentSize = 0;
  timespec change{};
  if (!file_ || !FileState(file_, currentSize, change)) {
    readFailure_ = std::string("the image file cannot be checked: ") + std::strerror(errno);
    return false;
  }
  if (currentSize != measuredSize_ || !SameTime(change, measuredChange_)) {
    readFailure_ = "the image file changed while it was being sent (" + std::to_string(measuredSize_) +
                   " bytes announced, " + std::to_string(currentSize) + " now)";
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(measuredSize_);
  const std::uint64_t left = size - std::min<std::uint64_t>(bytesRead_, size);
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockSize));
  const std::size_t got = wanted == 0 ? 0 : std::fread(block.data(), 1, wanted, file_);
  if (wanted == 0 || got != wanted) {
    readFailure_ = std::ferror(file_) ? std::string("the image file cannot be read: ") + std::strerror(errno)
                                      : "the image file ended before its announced length (" +
                                            std::to_string(bytesRead_ + got) + " of " + std::to_string(size) +
                                            " bytes)";
    return false;
  }
  sha256_.addData(QByteArrayView(block.data(), static_cast<qsizetype>(got)));
  bytesRead_ += got;
  return true;
}

}  // namespace corvane
