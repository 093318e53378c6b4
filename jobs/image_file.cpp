#include "jobs/image_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {
ImageSlot imageSlots[2];
}

ImageSlot& ImageSlotOf(ImageKind kind) { return imageSlots[static_cast<int>(kind)]; }

bool OpenImageFile(ImageKind kind, const std::string& pathText) {
  if (pathText.empty()) return false;
  ImageSlot& slot = ImageSlotOf(kind);
  slot.file = std::fopen(pathText.c_str(), "rb");
  if (!slot.file) return false;
  // Only a regular file has a length to announce and blocks to read: a folder
  // or a pipe would be "sent" as whatever the block buffer held. And the size
  // word cannot announce more than kMaxImageLength bytes.
  struct stat info {};
  if (fstat(fileno(slot.file), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kMaxImageLength) {
    CloseImageFile(kind);
    return false;
  }
  return true;
}

void CloseImageFile(ImageKind kind) {
  ImageSlot& slot = ImageSlotOf(kind);
  if (slot.file) {
    std::fclose(slot.file);
    slot.file = nullptr;
  }
}

std::string DescribeImageOpenFailure(const std::string& pathText) {
  if (pathText.empty()) return "no image file chosen";
  struct stat info {};
  if (stat(pathText.c_str(), &info) != 0) return "cannot open \"" + pathText + "\": " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "\"" + pathText + "\" is not a regular file";
  if (static_cast<std::uint64_t>(info.st_size) > kMaxImageLength)
    return "\"" + pathText + "\" is larger than the size word can announce";
  if (std::FILE* file = std::fopen(pathText.c_str(), "rb")) {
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
  const long position = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  const long end = std::ftell(file);
  std::fseek(file, position, SEEK_SET);
  return static_cast<std::int32_t>(end);
}

void ReadNextBlock(std::FILE* file, std::uint8_t* buffer) {
  // The count is not used: a short read leaves the rest of the block as it was.
  (void)std::fread(buffer, 1, kBlockSize, file);
}

}  // namespace corvane
