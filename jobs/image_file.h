#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>

namespace corvane {

enum class ImageKind { Application = 0, BootLoader = 1 };

inline constexpr std::size_t kBlockSize = 256;
// The most the 32-bit size word (block count x 256) can announce.
inline constexpr std::uint64_t kMaxImageLength = 0xFFFFFF00u;

// One image being flashed. The file is streamed a block at a time, never held
// whole; what the device is told (length, block count) is checked against the
// file before every block, so a file that changes while it is sent ends the
// job instead of sending a mix of two files.
struct ImageSlot {
  std::FILE* file = nullptr;
  std::int32_t length = 0;
  std::uint32_t blockCount = 0;
  // Taken with the length: the file as the device was told about it.
  off_t measuredSize = 0;
  timespec measuredChange{};
  std::uint64_t bytesSent = 0;
  // Why the last ReadNextBlock failed, in words.
  std::string readFailure;
};

ImageSlot& ImageSlotOf(ImageKind kind);

// Opens the named file for binary reading into the kind's slot. An empty path
// returns false without touching the slot; so does anything but a regular
// file of at most kMaxImageLength bytes (the slot's file stays none). Nothing
// here can block: a FIFO or a device node is refused before it is read.
bool OpenImageFile(ImageKind kind, const std::string& pathText);
void CloseImageFile(ImageKind kind);

// Why OpenImageFile refuses the path, in words.
std::string DescribeImageOpenFailure(const std::string& pathText);

// Blocks of 256 bytes, rounded up, of a length taken as unsigned 32-bit.
std::uint32_t BlockCount(std::int32_t length);

// The open file's length, leaving its read position where it was.
std::int32_t ImageLength(std::FILE* file);

// Takes the open image's length and block count, as the size word will
// announce them, and notes the file's state for the checks of ReadNextBlock.
void MeasureImage(ImageSlot& image);

// Reads the next block into `block`: 256 bytes, or for the last block the
// bytes the file has left, the rest of `block` keeping what it held. False
// (with the reason in readFailure) when the read fails or comes back short, or
// the file has changed since MeasureImage: the device must not be sent blocks
// of another file than the one it was told about.
bool ReadNextBlock(ImageSlot& image, std::span<std::uint8_t, kBlockSize> block);

}  // namespace corvane
