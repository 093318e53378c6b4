#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace corvane {

enum class ImageKind { Application = 0, BootLoader = 1 };

// One image being flashed. The file is streamed a block at a time, never held whole.
struct ImageSlot {
  std::FILE* file = nullptr;
  std::int32_t length = 0;
  std::uint32_t blockCount = 0;
};

inline constexpr std::size_t kBlockSize = 256;
// The most the 32-bit size word (block count x 256) can announce.
inline constexpr std::uint64_t kMaxImageLength = 0xFFFFFF00u;

ImageSlot& ImageSlotOf(ImageKind kind);

// Opens the named file for binary reading into the kind's slot. An empty path
// returns false without touching the slot; so does anything but a regular
// file of at most kMaxImageLength bytes (the slot's file stays none).
bool OpenImageFile(ImageKind kind, const std::string& pathText);
void CloseImageFile(ImageKind kind);

// Why OpenImageFile refuses the path, in words.
std::string DescribeImageOpenFailure(const std::string& pathText);

// Blocks of 256 bytes, rounded up, of a length taken as unsigned 32-bit.
std::uint32_t BlockCount(std::int32_t length);

// The open file's length, leaving its read position where it was.
std::int32_t ImageLength(std::FILE* file);

// Reads the next block into buffer[0..255]; bytes past the end of the file keep
// what the buffer held.
void ReadNextBlock(std::FILE* file, std::uint8_t* buffer);

}  // namespace corvane
