#include "jobs/image_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "jobs/image_file_system.h"

namespace corvane {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Why a file of this kind and size cannot be an image; nullopt when it can:
// only a regular file has a length to announce and blocks to read, and the
// size word cannot announce more than kMaxImageLength bytes.
std::optional<std::string> UnusableImage(const std::string& pathText, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return Quoted(pathText) + " is not a regular file: choose the image file itself";
  if (static_cast<std::uint64_t>(info.st_size) > kMaxImageLength)
    return Quoted(pathText) + " is larger than the size word can announce: check that it is the image";
  return std::nullopt;
}

// The file at `pathText`, open for reading, or why it cannot be the image.
// What the path names is looked at before it is opened, so nothing but a
// regular file is ever opened (nor waited on); what was opened is looked at
// again, as the path may name another file by then.
Result<std::FILE*> OpenImage(const std::string& pathText) {
  if (pathText.empty()) return Failed{"no image file chosen: choose the image to flash"};
  struct stat info {};
  if (::stat(pathText.c_str(), &info) != 0) {
    if (errno == ENOENT) return Failed{"the image file " + Quoted(pathText) + " does not exist: check its path"};
    return Failed{"cannot open the image file " + Quoted(pathText) + " (" + std::strerror(errno) +
                  "): check its path and your access to it"};
  }
  if (auto why = UnusableImage(pathText, info)) return Failed{std::move(*why)};
  std::FILE* file = OpenForReading(pathText);
  if (!file)
    return Failed{"cannot open the image file " + Quoted(pathText) + " (" + std::strerror(errno) +
                  "): check your access to it"};
  std::optional<std::string> why;
  if (::fstat(::fileno(file), &info) != 0)
    why = "cannot open the image file " + Quoted(pathText);
  else
    why = UnusableImage(pathText, info);
  if (why) {
    std::fclose(file);
    return Failed{std::move(*why)};
  }
  return file;
}

}  // namespace

Outcome<> ImageFile::Open(const std::string& pathText) {
  Close();
  measured_ = false;
  bytesRead_ = 0;
  sha256_.reset();
  Result<std::FILE*> opened = OpenImage(pathText);
  if (!opened) return Failed{opened.failure()};
  file_ = opened.value();
  return {};
}

void ImageFile::Close() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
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

Result<std::size_t> ImageFile::ReadNextBlock(std::span<std::uint8_t, kBlockSize> block) {
  off_t currentSize = 0;
  timespec change{};
  if (!file_ || !FileState(file_, currentSize, change))
    return Failed{std::string("the image file cannot be checked: ") + std::strerror(errno)};
  if (currentSize != measuredSize_ || !SameTime(change, measuredChange_))
    return Failed{"the image file changed while it was being sent (" + std::to_string(measuredSize_) +
                  " bytes announced, " + std::to_string(currentSize) + " now)"};
  const std::uint64_t size = static_cast<std::uint64_t>(measuredSize_);
  const std::uint64_t left = size - std::min<std::uint64_t>(bytesRead_, size);
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockSize));
  const std::size_t got = wanted == 0 ? 0 : std::fread(block.data(), 1, wanted, file_);
  if (wanted == 0 || got != wanted)
    return Failed{std::ferror(file_) ? std::string("the image file cannot be read: ") + std::strerror(errno)
                                     : "the image file ended before its announced length (" +
                                           std::to_string(bytesRead_ + got) + " of " + std::to_string(size) +
                                           " bytes)"};
  sha256_.addData(QByteArrayView(block.data(), static_cast<qsizetype>(got)));
  bytesRead_ += got;
  return got;
}

}  // namespace corvane
