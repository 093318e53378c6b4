#pragma once

#include <sys/types.h>

#include <QCryptographicHash>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>

#include "base/result.h"

namespace corvane {

inline constexpr std::size_t kBlockSize = 256;
// The most the 32-bit size word (block count x 256) can announce.
inline constexpr std::uint64_t kMaxImageLength = 0xFFFFFF00u;

// Blocks of 256 bytes, rounded up, of a length taken as unsigned 32-bit.
std::uint32_t BlockCount(std::int32_t length);

// The image one job flashes. The file is streamed a block at a time, never
// held whole; what the device is told (length, block count) is checked against
// the file before every block, so a file that changes while it is sent ends
// the job instead of sending a mix of two files. Closed when destroyed.
class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile() { Close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens the named file for binary reading. Fails for an empty path, and for
  // anything but a regular file of at most kMaxImageLength bytes, saying why
  // and what to do. Nothing here can block: a FIFO or a device node is refused
  // before it is opened.
  Outcome<> Open(const std::string& pathText);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // Takes the open image's length and block count, as the size word will
  // announce them, and notes the file's state for the checks of ReadNextBlock.
  void Measure();
  std::int32_t Length() const { return length_; }
  std::uint32_t Blocks() const { return blockCount_; }

  // Reads the next block into `block`: 256 bytes, or for the last block the
  // bytes the file has left, the rest of `block` keeping what it held; the
  // count read. Fails when the read fails or comes back short, or the file has
  // changed since Measure: the device must not be sent blocks of another file
  // than the one it was told about.
  Result<std::size_t> ReadNextBlock(std::span<std::uint8_t, kBlockSize> block);

  // True once ReadNextBlock has read every byte Measure took, so that the
  // figures below are of the whole image as it was sent, whatever the file
  // holds by now.
  bool WholeRead() const { return measured_ && bytesRead_ == static_cast<std::uint64_t>(measuredSize_); }
  std::uint64_t BytesRead() const { return bytesRead_; }
  // The SHA-256 of the bytes read since Measure, as lowercase hex.
  std::string Sha256() const;

 private:
  std::FILE* file_ = nullptr;
  std::int32_t length_ = 0;
  std::uint32_t blockCount_ = 0;
  // Taken with the length: the file as the device was told about it.
  off_t measuredSize_ = 0;
  timespec measuredChange_{};
  bool measured_ = false;
  std::uint64_t bytesRead_ = 0;
  // Of the bytes read, as they were read: what the device was sent.
  QCryptographicHash sha256_{QCryptographicHash::Sha256};
};

// The open file's length, leaving its read position where it was.
std::int32_t ImageLength(std::FILE* file);

}  // namespace corvane
